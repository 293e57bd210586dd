// Completing the sheets of a prtXML document from the template's page markup.
#include <gtest/gtest.h>

#include <set>

#include "PrtXmlFixtures.h"
#include "errors/OwnErrors.h"
#include "prtxml/cPrintableFields.h"

namespace kavrinprt::test {
namespace {

// Feeds BuildSheets a prtXML document and page markup, both written as text, and checks the
// completed sheets or the error raised. Sheets, Sheet and the field helpers nest into one another
// to write either side, and Complete parses the data, runs the completion on it in place and
// returns it. Data fields and page fields are paired by the text of their box, so most tests give
// both sides the same box and vary the other attributes. CopiedAttributes and Separators reduce a
// completed sheet to a short text for table cases. The last test calls the field and key functions
// directly.
const std::u16string kTemplatePath = u"/templates/1151001_5.01000_00.tif";

std::u16string Sheets(const std::u16string& root, const std::u16string& sheets) {
  // The root name is a parameter because the same shape serves as data (DOCUMENT) and as markup
  // (PAGES).
  return u"<" + root + u">" + sheets + u"</" + root + u">";
}

std::u16string Sheet(const std::u16string& code, const std::u16string& fields) {
  return u"<SHEET code=\"" + code + u"\">" + fields + u"</SHEET>";
}

// A field in box `box` ("left top width height") with further attributes and a value.
std::u16string Field(const char16_t* element, const std::u16string& box,
                     const std::u16string& attributes, const std::u16string& value = u"") {
  // `rest` holds what is still to be read; each call of `next` cuts one piece off its front.
  std::u16string left, top, width, height, rest = box;
  auto next = [&rest] {
    size_t space = rest.find(u' ');
    std::u16string piece = rest.substr(0, space);
    // Without a further space the piece is the whole remainder and `rest` becomes empty, so a box
    // with too few numbers gives empty attributes.
    rest = space == std::u16string::npos ? u"" : rest.substr(space + 1);
    return piece;
  };
  // The comma operator evaluates from left to right, so "10 20 30 5" gives left 10, top 20, width
  // 30 and height 5.
  left = next(), top = next(), width = next(), height = next();
  // The box attributes come first and in this order; the expected texts that compare whole sheets
  // rely on it. `attributes` and `value` are pasted in unescaped, so a value with & or < would
  // have to be escaped by the caller.
  return u"<" + std::u16string(element) + u" left=\"" + left + u"\" top=\"" + top + u"\" width=\"" +
         width + u"\" height=\"" + height + u"\" " + attributes + u">" + value + u"</" + element +
         u">";
}

std::u16string DocField(const std::u16string& box, const std::u16string& attributes,
                        const std::u16string& value = u"") {
  return Field(u"DOCFIELD", box, attributes, value);
}

std::u16string Constant(const std::u16string& box, const std::u16string& value) {
  return Field(u"CONSTANT", box, u"print=\"1\"", value);
}

// The text "шаблон" is only a filler: the copy placed on a sheet holds the recipient parameter
// instead.
const std::u16string kRecipientField =
    DocField(u"5 5 100 8", u"code=\"\" code2=\"Recipient\" print=\"1\"", u"шаблон");

// Completes `data` (prtXML) with the page markup `markup`.
std::unique_ptr<XmlDocument> Complete(const std::u16string& data, const std::u16string& markup,
                                      const PrintParameters& parameters = Recipient(u"ИФНС")) {
  auto doc = Parse(data);
  // BuildSheets works on finished prtXML, so the template needs only the markup tag 50100 and no
  // transform.
  BuildSheets(kTemplatePath, *doc, parameters, Template({{50100, markup}}));
  return doc;
}

std::string SheetXml(const XmlDocument& doc, int n = 1) {
  // `n` counts from 1, the node list from 0. The sheet has to exist, as the index is not checked.
  return Utf8(NodeXml(doc.SelectNodes(u"/*/SHEET")[static_cast<size_t>(n - 1)]));
}

KavrinError CompletionFailure(const std::u16string& data, const std::u16string& markup) {
  return FailureOf([&] { Complete(data, markup); });
}

TEST(BuildSheets, SpecialFieldsAndConstantsComeFromThePage) {
  // The constant stands before the recipient field here, while the completed sheet has them the
  // other way round.
  const std::u16string markup = Sheets(
      u"PAGES",
      Sheet(u"00000001", Constant(u"0 0 50 5", u"Форма") + kRecipientField +
                             DocField(u"10 20 30 5", u"code=\"INN\" print=\"1\" digits=\"12\"")));
  // The first sheet brings an outdated constant and recipient field of its own, the second brings
  // neither; both have to end up with the same page part.
  const std::u16string data = Sheets(
      u"DOCUMENT",
      Sheet(u"00000001",
            Constant(u"0 0 50 5", u"старая") +
                DocField(u"5 5 100 8", u"code=\"\" code2=\"Recipient\" print=\"1\"", u"старый") +
                DocField(u"10 20 30 5", u"code=\"INN\" print=\"1\"", u"7701")) +
          Sheet(u"00000001", DocField(u"10 20 30 5", u"code=\"INN\" print=\"1\"", u"7702")));
  // The recipient contains & and <, which must arrive as text and be escaped on output, not be
  // read as markup.
  auto doc = Complete(data, markup, Recipient(u"ИФНС № 1 & <Центр>"));

  // The data's own constants and special fields are gone; the page's follow the data fields,
  // each sheet with its own copies.
  const std::string fieldPart =
      "<DOCFIELD left=\"10\" top=\"20\" width=\"30\" height=\"5\" code=\"INN\" print=\"1\" "
      "digits=\"12\">";
  // The page's special fields come first, then its constants.
  const std::string pagePart =
      "<DOCFIELD left=\"5\" top=\"5\" width=\"100\" height=\"8\" code=\"\" code2=\"Recipient\" "
      "print=\"1\">ИФНС № 1 &amp; &lt;Центр&gt;</DOCFIELD>"
      "<CONSTANT left=\"0\" top=\"0\" width=\"50\" height=\"5\" "
      "print=\"1\">Форма</CONSTANT></SHEET>";
  // The digits attribute stands only on the page field; finding it here shows that it was copied
  // to the data field, behind the attributes already there.
  EXPECT_EQ(SheetXml(*doc, 1),
            "<SHEET code=\"00000001\">" + fieldPart + "7701</DOCFIELD>" + pagePart);
  // The same page part again: the page's nodes are copied for each sheet, not moved to the first
  // one.
  EXPECT_EQ(SheetXml(*doc, 2),
            "<SHEET code=\"00000001\">" + fieldPart + "7702</DOCFIELD>" + pagePart);
}

TEST(BuildSheets, RecipientFieldWithoutTheParameterFails) {
  const std::u16string markup = Sheets(u"PAGES", Sheet(u"00000001", kRecipientField));
  KavrinError e = FailureOf([&] {
    // The sheet is empty, so the lookup is caused by the page's recipient field alone.
    Complete(Sheets(u"DOCUMENT", Sheet(u"00000001", u"")), markup, Recipient(std::nullopt));
  });
  EXPECT_EQ(e.Number(), 5);
  EXPECT_EQ(Utf8(e.Description()),
            "Копирование полей специальных значений из шаблона : Элемент коллекции не найден.");
}

TEST(BuildSheets, FieldsInTheBoxOfAPageSpecialFieldStayAsWritten) {
  // The recipient field has alignmentH and dataType, which would appear on field B if it were
  // taken for B's page field.
  const std::u16string markup =
      Sheets(u"PAGES", Sheet(u"00000001", Constant(u"0 0 50 5", u"Форма") +
                                              DocField(u"10 20 30 5",
                                                       u"code=\"\" code2=\"Recipient\" print=\"1\" "
                                                       u"alignmentH=\"C\" dataType=\"2\"")));
  // Neither field has a page field of its own; both stay, unchanged, before the copies.
  const std::u16string fields = DocField(u"0 0 50 5", u"code=\"A\" print=\"1\"", u"a") +
                                DocField(u"10 20 30 5", u"code=\"B\" print=\"1\"", u"b");
  auto doc = Complete(Sheets(u"DOCUMENT", Sheet(u"00000001", fields)), markup);
  // A match at position 0 means that the sheet starts with both fields exactly as they were
  // written.
  EXPECT_EQ(SheetXml(*doc).rfind("<SHEET code=\"00000001\">" + Utf8(fields), 0), 0u)
      << SheetXml(*doc);
  // Two data fields plus the copies of the page's constant and recipient field.
  EXPECT_EQ(doc->SelectNodes(u"/*/SHEET/*").size(), 4u);
}

TEST(BuildSheets, TwoPrintedFieldsInOneBoxAreRefused) {
  // One ordinary field, so in the first case only the data has two fields in a box.
  const std::u16string page =
      Sheets(u"PAGES", Sheet(u"00000001", DocField(u"10 20 30 5", u"code=\"A\" print=\"1\"")));
  struct Case {
    const char* what;
    std::u16string data;
    std::u16string markup;
  } cases[] = {
      {"two data fields",
       Sheets(u"DOCUMENT",
              Sheet(u"00000001", DocField(u"10 20 30 5", u"code=\"A\" print=\"1\"") +
                                     DocField(u"10 20 30 5", u"code=\"B\" print=\"1\""))),
       page},
      {"two page fields", Sheets(u"DOCUMENT", Sheet(u"00000001", u"")),
       Sheets(u"PAGES",
              Sheet(u"00000001", DocField(u"10 20 30 5", u"code=\"A\" print=\"1\"") +
                                     DocField(u"10 20 30 5", u"code=\"B\" print=\"1\"")))},
  };
  // In the second case the data sheet is empty, so the clash is found among the page's own fields.
  // The text is the same for both sources: sheet code, left and top, then width and height.
  for (const auto& c : cases) {
    KavrinError e = CompletionFailure(c.data, c.markup);
    EXPECT_EQ(e.Number(), err::kPrintDocumentFault) << c.what;
    EXPECT_EQ(Utf8(e.Description()),
              "Разная информация печатается на листе 00000001 на одном и том же месте 10 и 20 "
              "мм размером 30 х 5 мм.")
        << c.what;
  }

  // Letter case of the attribute texts does not tell boxes apart.
  KavrinError e = CompletionFailure(
      Sheets(u"DOCUMENT",
             Sheet(u"00000001", DocField(u"1e1 20 30 5", u"code=\"A\" print=\"1\"") +
                                    DocField(u"1E1 20 30 5", u"code=\"B\" print=\"1\""))),
      page);
  // The message quotes the box as the second field writes it, 1E1, and not as a folded key.
  EXPECT_EQ(Utf8(e.Description()),
            "Разная информация печатается на листе 00000001 на одном и том же месте 1E1 и 20 "
            "мм размером 30 х 5 мм.");
}

TEST(BuildSheets, FieldsSharingABoxPassWhenOnlyOneIsAnOrdinaryPrintedField) {
  // The page has a field for the box 10 and another for 10.0, so the last case finds a page field
  // for both of its data fields.
  const std::u16string markup = Sheets(
      u"PAGES", Sheet(u"00000001", DocField(u"10 20 30 5", u"code=\"A\" print=\"1\"") +
                                       DocField(u"10.0 20 30 5", u"code=\"B\" print=\"1\"")));
  // The first field stays the same in all cases; only its neighbour changes.
  const std::u16string a = DocField(u"10 20 30 5", u"code=\"A\" print=\"1\"");
  struct Case {
    const char* what;
    std::u16string second;
  } cases[] = {
      {"print 0", DocField(u"10 20 30 5", u"code=\"B\" print=\"0\"")},
      {"no print, only in the barcode", DocField(u"10 20 30 5", u"code=\"B\" incBarCode=\"1\"")},
      {"a constant", Constant(u"10 20 30 5", u"Текст")},
      {"a special field", DocField(u"10 20 30 5", u"code=\"\" code2=\"Recipient\" print=\"1\"")},
      {"10 and 10.0 are different boxes", DocField(u"10.0 20 30 5", u"code=\"B\" print=\"1\"")},
  };
  for (const auto& c : cases) {
    // The clash rule counts ordinary fields marked for printing. Constants and special fields of
    // the data are replaced by the page's, and "10" and "10.0" differ because boxes are compared
    // as text, not as numbers.
    EXPECT_NO_THROW(Complete(Sheets(u"DOCUMENT", Sheet(u"00000001", a + c.second)), markup))
        << c.what;
  }
}

TEST(BuildSheets, SheetsWithoutTheirPageAreRefused) {
  // The page exists but has no fields, so the last case gets past the code check and fails at its
  // field.
  const std::u16string markup = Sheets(u"PAGES", Sheet(u"00000001", u""));
  struct Case {
    const char* what;
    std::u16string data;
    std::u16string markup;
    const char* description;
  } cases[] = {
      {"no code", Sheets(u"DOCUMENT", u"<SHEET/>"), markup, "Отсутствует код формы страницы."},
      {"unknown code", Sheets(u"DOCUMENT", Sheet(u"00000002", u"")), markup,
       "Неизвестный код формы страницы."},
      {"codes compare exactly", Sheets(u"DOCUMENT", Sheet(u" 00000001", u"")), markup,
       "Неизвестный код формы страницы."},
      {"no markup", Sheets(u"DOCUMENT", Sheet(u"00000001", u"")), u"",
       "Неизвестный код формы страницы."},
      {"a printed field without a page field",
       Sheets(u"DOCUMENT", Sheet(u"00000001", DocField(u"1 2 3 4", u"code=\"A\" print=\"1\""))),
       markup, "Отсутствует информация о печатаемом поле."},
  };
  // The code is matched without trimming, so " 00000001" is unknown. An empty markup text gives a
  // document without pages, which reads as an unknown code too.
  for (const auto& c : cases) {
    KavrinError e = CompletionFailure(c.data, c.markup);
    EXPECT_EQ(e.Number(), err::kPrintDocumentFault) << c.what;
    EXPECT_EQ(Utf8(e.Description()), c.description) << c.what;
  }
}

TEST(BuildSheets, PageChosenByTheFirstSheetOfItsCode) {
  // The OTHER element has the right code but is not a SHEET, and the root is not named PAGES: the
  // element name SHEET and its code decide, and of two equal codes the first is taken.
  const std::u16string markup = Sheets(
      u"ANY", u"<OTHER code=\"00000001\"/>" + Sheet(u"00000001", Constant(u"0 0 1 1", u"первый")) +
                  Sheet(u"00000001", Constant(u"0 0 1 1", u"второй")));
  auto doc = Complete(Sheets(u"DOCUMENT", Sheet(u"00000001", u"")), markup);
  EXPECT_EQ(Utf8(NodeText(doc->SelectSingleNode(u"/*/SHEET/CONSTANT"))), "первый");
}

// The attributes, box aside, that a data field has after its page field's were copied.
std::string CopiedAttributes(const std::u16string& pageAttributes,
                             const std::u16string& dataAttributes) {
  // Both fields are in the box 1 2 3 4, which is what pairs them.
  auto doc =
      Complete(Sheets(u"DOCUMENT", Sheet(u"00000001", DocField(u"1 2 3 4", dataAttributes, u"v"))),
               Sheets(u"PAGES", Sheet(u"00000001", DocField(u"1 2 3 4", pageAttributes))));
  xmlNodePtr field = doc->SelectSingleNode(u"/*/SHEET/DOCFIELD");
  // The set sorts the pairs, so the expected texts are alphabetical and do not depend on the order
  // in which attributes were added.
  std::set<std::string> attributes;
  for (xmlAttrPtr a = field->properties; a; a = a->next) {
    const std::string name = reinterpret_cast<const char*>(a->name);
    // The box is the same in every case and would only lengthen the expected texts.
    if (name != "left" && name != "top" && name != "width" && name != "height")
      attributes.insert(name + "=" + Utf8(GetAttribute(field, FromUtf8(name))));
  }
  std::string text;
  for (const auto& a : attributes) text += (text.empty() ? "" : " ") + a;
  return text;
}

TEST(CopyFieldAttributes, CopiesThePrintAttributesOfThePageField) {
  // In the first case print="1" of the page replaces "yes", while code stays "D" and code2 is not
  // taken over. Alignment is copied only beside a dataType other than 10, and the values L and 0
  // do not overwrite what the data has.
  struct Case {
    const char* what;
    std::u16string page, data;
    const char* expected;
  } cases[] = {
      {"every print attribute",
       u"print=\"1\" dataType=\"2\" digits=\"12\" alignmentH=\"R\" rotate=\"90\" "
       u"incBarCode=\"1\" code=\"P\" code2=\"Q\"",
       u"print=\"yes\" code=\"D\"",
       "alignmentH=R code=D dataType=2 digits=12 incBarCode=1 print=1 rotate=90"},
      {"no alignment for dataType 10", u"print=\"1\" dataType=\"10\" alignmentH=\"R\"",
       u"print=\"1\"", "dataType=10 print=1"},
      {"no alignment without dataType", u"print=\"1\" alignmentH=\"R\"",
       u"print=\"1\" alignmentH=\"C\"", "alignmentH=C print=1"},
      {"defaults of the page leave the data's values",
       u"print=\"1\" dataType=\"2\" alignmentH=\"L\" rotate=\"0\" incBarCode=\"0\"",
       u"print=\"1\" alignmentH=\"C\" rotate=\"180\" incBarCode=\"1\"",
       "alignmentH=C dataType=2 incBarCode=1 print=1 rotate=180"},
      {"alignment 0 is not copied", u"print=\"1\" dataType=\"2\" alignmentH=\"0\"", u"print=\"1\"",
       "dataType=2 print=1"},
  };
  for (const auto& c : cases) EXPECT_EQ(CopiedAttributes(c.page, c.data), c.expected) << c.what;
}

// The separators the data fields in the boxes of the page fields receive, one letter per
// field ("-" for none). Page fields are `code2` + separator pairs ("A4", "A0", "A-" for no
// separator, "-4" for no code2); data fields fill the same boxes.
std::string Separators(const std::vector<std::u16string>& pageFields) {
  // Both sides are built in step, so page field i and data field i always share a box.
  std::u16string page, data;
  for (size_t i = 0; i < pageFields.size(); ++i) {
    // The index serves as the left edge: field 2 gets the box "2 0 1 1", so no two fields clash.
    const std::u16string box = DecimalText(static_cast<long long>(i)) + u" 0 1 1";
    std::u16string attributes = u"print=\"1\"";
    // Each entry needs at least two characters. "A4" becomes code2="A" separator="4"; a "-" leaves
    // its attribute out.
    if (pageFields[i][0] != u'-') attributes += u" code2=\"" + pageFields[i].substr(0, 1) + u"\"";
    if (pageFields[i][1] != u'-') attributes += u" separator=\"" + pageFields[i].substr(1) + u"\"";
    page += DocField(box, attributes);
    // Data fields start without a separator, so one found later was copied.
    data += DocField(box, u"print=\"1\"");
  }
  auto doc = Complete(Sheets(u"DOCUMENT", Sheet(u"00000001", data)),
                      Sheets(u"PAGES", Sheet(u"00000001", page)));
  std::string marks;
  // The page fields have no code attribute and so are not special fields; no copies join the
  // sheet, and the result has one mark for each entry.
  for (xmlNodePtr field : doc->SelectNodes(u"/*/SHEET/DOCFIELD")) {
    bool found = false;
    // `found` tells a missing attribute from an empty one.
    std::u16string separator = GetAttribute(field, u"separator", &found);
    marks += found ? Utf8(separator) : "-";
  }
  return marks;
}

// A run is a row of page fields with one code2 and one separator, closed by a part with separator
// 0. In A4 B4 B0 the A part has no closing part and gets nothing, while the B run is complete,
// hence "-40". A closing part alone is no run.
TEST(CopySeparators, CopiesTheMarksOfCompleteRuns) {
  struct Case {
    const char* what;
    std::vector<std::u16string> page;
    const char* expected;
  } cases[] = {
      {"one run", {u"A4", u"A4", u"A0"}, "440"},
      {"a lone last part", {u"A0"}, "-"},
      {"a part without separator spoils the run", {u"A4", u"A-", u"A0"}, "---"},
      {"a part with another separator spoils the run", {u"A4", u"A5", u"A0"}, "---"},
      {"a part without code2 spoils the run", {u"A4", u"-4", u"A0"}, "---"},
      {"two runs of one code2", {u"A4", u"A0", u"A4", u"A0"}, "4040"},
      {"another code2 starts a new run", {u"A4", u"B4", u"B0"}, "-40"},
      {"an unfinished run", {u"A4", u"A4"}, "--"},
      {"a broken run then a sound one", {u"A4", u"A-", u"A0", u"B4", u"B0"}, "---40"},
  };
  for (const auto& c : cases) EXPECT_EQ(Separators(c.page), c.expected) << c.what;
}

TEST(CopySeparators, SkipsPageFieldsWithoutADataField) {
  // The page run 4, 4, 0 is complete, but its middle part has no data field. The run is judged by
  // the page fields, so the gap does not spoil it.
  const std::u16string page = DocField(u"0 0 1 1", u"print=\"1\" code2=\"A\" separator=\"4\"") +
                              DocField(u"1 0 1 1", u"print=\"1\" code2=\"A\" separator=\"4\"") +
                              DocField(u"2 0 1 1", u"print=\"1\" code2=\"A\" separator=\"0\"");
  const std::u16string data =
      DocField(u"0 0 1 1", u"print=\"1\"") + DocField(u"2 0 1 1", u"print=\"1\"");
  auto doc = Complete(Sheets(u"DOCUMENT", Sheet(u"00000001", data)),
                      Sheets(u"PAGES", Sheet(u"00000001", page)));
  auto fields = doc->SelectNodes(u"/*/SHEET/DOCFIELD");
  // The indexing below needs both fields, so the test stops here if the count is wrong.
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(Utf8(GetAttribute(fields[0], u"separator")), "4");
  EXPECT_EQ(Utf8(GetAttribute(fields[1], u"separator")), "0");
}

TEST(SheetFields, SpecialFieldsAndPositionKeys) {
  auto doc = Parse(
      u"<SHEET code=\"1\">"
      u"<DOCFIELD code=\"\" code2=\"Recipient\"/>"
      u"<DOCFIELD code=\"\" code2=\"Recipient\" incBarCode=\"0\"/>"
      u"<DOCFIELD code=\"\" code2=\"Recipient\" incBarCode=\"1\"/>"
      u"<DOCFIELD code2=\"Recipient\"/>"
      u"<DOCFIELD code=\"\" code2=\"O'Neil &quot;X&quot;\" left=\"10\" width=\"30\" height=\"5\"/>"
      u"</SHEET>");
  // The nodes belong to `doc`, which has to outlive them and the key tables that hold them.
  auto f = doc->SelectNodes(u"/SHEET/DOCFIELD");
  EXPECT_TRUE(IsSpecialField(f[0], u""));
  EXPECT_TRUE(IsSpecialField(f[0], u"Recipient"));
  // incBarCode="0" has the same effect as no incBarCode.
  EXPECT_TRUE(IsSpecialField(f[1], u""));
  EXPECT_FALSE(IsSpecialField(f[2], u"")) << "in the barcode";
  EXPECT_FALSE(IsSpecialField(f[3], u"")) << "no code attribute";
  // An empty name is not a wildcard: the Recipient field passes with it, this one only with its
  // own name.
  EXPECT_FALSE(IsSpecialField(f[4], u""));
  // The name has both kinds of quote, so it must be compared as text and not pasted into a quoted
  // query. The next check shows that a leading part of it is not enough.
  EXPECT_TRUE(IsSpecialField(f[4], u"O'Neil \"X\""));
  EXPECT_FALSE(IsSpecialField(f[4], u"O'Neil"));

  // The field has no top, so nothing follows the T; the letters keep the remaining numbers apart.
  // The same gap leaves two spaces in the place text.
  EXPECT_EQ(Utf8(PositionKey(f[4])), "L10TW30H5");
  EXPECT_EQ(Utf8(PlaceText(f[4])), "10 и  мм размером 30 х 5 мм");
  cKeyedFields keys;
  EXPECT_TRUE(keys.Add(u"L1e1T", f[0]));
  // A key that differs only in letter case is refused, and the entry added first stays, as the
  // lookup below shows.
  EXPECT_FALSE(keys.Add(u"l1E1t", f[1]));
  EXPECT_EQ(FindByKey(keys, u"L1E1T"), f[0]);
  EXPECT_EQ(FindByKey(keys, u"L1T"), nullptr);
  // Cyrillic capitals of every range fold to their small letters, and nothing else does.
  cKeyedFields cyrillic;
  // Keys may hold any attribute text, so folding has to cover Cyrillic too, including letters
  // outside the range А to Я such as Ё, Ѐ and Џ.
  EXPECT_TRUE(cyrillic.Add(u"LАПРЯЁЀЏT", f[0]));
  EXPECT_EQ(FindByKey(cyrillic, u"lапряёѐџt"), f[0]);
  EXPECT_EQ(FindByKey(cyrillic, u"LаПрЯёЀџT"), f[0]);
  // Four near misses: Е for Ё, a missing last letter, a trailing space and a Latin A in place of
  // the Cyrillic one.
  for (const char16_t* other : {u"LАПРЯЕЀЏT", u"LАПРЯЁЀЏ", u"LАПРЯЁЀЏT ", u"LAПРЯЁЀЏT"})
    EXPECT_EQ(FindByKey(cyrillic, other), nullptr) << Utf8(other);
}

}  // namespace
}  // namespace kavrinprt::test
