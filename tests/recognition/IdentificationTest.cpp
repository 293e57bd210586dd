// Recognition of prtXML, 23XML and the XML formats 4 and 5.
#include <gtest/gtest.h>

#include "Fixtures.h"
#include "errors/OwnErrors.h"
#include "format23/Transform.h"
#include "recognition/Identification.h"

namespace kavrinprt {
namespace {

using test::FailureOf;
using test::ParseXml;
using test::Utf8;

// The cases that expect this text add the closing full stop themselves.
const std::u16string kNoPair = u"Не удалось выделить КНД и версию формата";

// A prtXML document: `root` attributes and `body` inside DOCUMENT.
std::u16string PrtXml(std::u16string attrs, std::u16string body) {
  // Both arguments go in verbatim, so they must already be escaped and well formed; otherwise
  // ParseXml throws before anything is identified.
  return u"<DOCUMENT " + attrs + u">" + body + u"</DOCUMENT>";
}
// These attributes satisfy the prtXML check: seven digits of KND, a version that splits at the
// underscore into format version 5.01000 and print version 03, and 32 hexadecimal digits of md5 in
// mixed letter case.
const std::u16string kGoodAttrs =
    u"knd='1151001' version='5.01000_03' md5='0123456789abcdefABCDEF0123456789'";
// Sheets are plain strings, so a case can join several of them with + to make a document of more
// than one page.
std::u16string Sheet(std::u16string attrs, std::u16string body) {
  return u"<SHEET " + attrs + u">" + body + u"</SHEET>";
}
// The sheet code has eight digits, the KND and one more; the case with a code of seven digits is
// refused.
const std::u16string kSheetAttrs = u"code='11510011' pageNumber='1' width='210' height='297'";
// A field with a `print` attribute needs all four of left, top, width and height.
const std::u16string kField =
    u"<DOCFIELD print='1' left='1' top='2' width='3' height='4'>x</DOCFIELD>";

// 23XML whose second fragment holds `blocks`.
std::u16string Xml23(std::u16string first, std::u16string blocks) {
  // `first` lands in the first fragment, where a КНД must not be found, and `blocks` in the
  // second, where the search takes place. The caller supplies the Block elements of the second
  // fragment, so a case can leave them empty or give several.
  return u"<File sign23xml='MORVA:KAVRINPrt.KAVRINPrint:23XML'><Fragm><Block>" + first +
         u"</Block></Fragm><Fragm>" + blocks + u"</Fragm></File>";
}

// One row of the table. With `number` 0 the identity fields are compared and `description` is
// ignored; with any other number only the number and the description are compared, so the identity
// fields of a failing row are left empty.
struct Case {
  const char* name;
  std::u16string xml;
  bool isPrtXml;
  std::u16string knd, formatVersion, printVersion;
  int32_t number;  // expected failure, 0 for success
  std::u16string description;
};
// Test names and failure reports show the case by its name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Runs every row of both tables below through the same steps: parse the text, identify the
// document, then compare either the failure or the identity.
class IdentifyDocumentTest : public ::testing::TestWithParam<Case> {};

TEST_P(IdentifyDocumentTest, GivesKindKndAndVersions) {
  const Case& c = GetParam();
  auto doc = ParseXml(c.xml);
  DocumentIdentity id;
  if (c.number != 0) {
    // The number's message carries the description too, so a wrong failure shows its cause at
    // once.
    KavrinError f = FailureOf([&] { IdentifyDocument(*doc); });
    EXPECT_EQ(f.Number(), c.number) << Utf8(f.Description());
    EXPECT_EQ(Utf8(f.Description()), Utf8(c.description));
    // A failed identification gives no identity to compare, so the row ends here.
    return;
  }
  // The macro takes a whole statement, so `id` is declared outside it to stay visible for the
  // checks below. An unexpected failure stops the row here, before an empty identity adds four
  // misleading mismatches.
  ASSERT_NO_THROW(id = IdentifyDocument(*doc));
  EXPECT_EQ(id.isPrtXml, c.isPrtXml);
  // Texts are compared as UTF-8 so that a failure report shows readable Cyrillic.
  EXPECT_EQ(Utf8(id.knd), Utf8(c.knd));
  EXPECT_EQ(Utf8(id.formatVersion), Utf8(c.formatVersion));
  EXPECT_EQ(Utf8(id.printVersion), Utf8(c.printVersion));
}

// A prtXML document that breaks a rule is not prtXML; as other XML it has no KND.
Case NotPrtXml(const char* name, std::u16string xml) {
  // The expected failure is that of unknown XML, not a special prtXML error: once the check
  // refuses the document, it goes on as ordinary data, and a DOCUMENT root offers no pair there.
  return {name, std::move(xml), false, u"", u"", u"", err::kUnknownXml, kNoPair + u"."};
}
// The expected values repeat those in kGoodAttrs, so `xml` must be built from these attributes;
// only the sheets may vary.
Case PrtXmlOk(const char* name, std::u16string xml) {
  return {name, std::move(xml), true, u"1151001", u"5.01000", u"03", 0, u""};
}

// The two characters before the last digit are letters O, not zeros. The value has the right
// length but fails the digits rule, and the message quotes it unchanged.
const std::u16string kBadKnd = u"некоррекный КНД (1151OO1) - должен состоять из 7 десятичных цифр.";
// `v` is the version as the message quotes it, which may differ from the attribute: 12.5 in a
// format 5 document is quoted as 12.50000, while 5,01 is not a number and is quoted as written.
std::u16string BadVersion(std::u16string v) {
  return u"некоррекная версия формата (" + v +
         u") - должна состоять из шести или трёх десятичных цифр с точкой после первой цифры.";
}

// The presence of `print` matters, not its value: print='0' without a height is refused, while a
// field with incBarCode='0' and no `print` needs no box. Empty page numbers and sizes pass, but
// '1a' does not. Comments and text between fields are ignored, and a QR code element may hold one
// child but not two. The broken second sheet shows that the check goes past the first. The last
// argument names each test by its row, so names must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    PrtXml, IdentifyDocumentTest,
    ::testing::Values(
        PrtXmlOk("valid", PrtXml(kGoodAttrs, Sheet(kSheetAttrs, kField))),
        PrtXmlOk("no_sheets", PrtXml(kGoodAttrs, u"")),
        PrtXmlOk("empty_page_number_and_sizes",
                 PrtXml(kGoodAttrs,
                        Sheet(u"code='11510011' pageNumber='' width='' height=''", u""))),
        PrtXmlOk("barcode_only_field_and_qr_code",
                 PrtXml(kGoodAttrs, Sheet(kSheetAttrs,
                                          u"<DOCFIELD incBarCode='0'/>"
                                          u"<QR-CODE-XML incBarCode='1'><a/></QR-CODE-XML>"
                                          u"<!-- comment -->text"))),
        NotPrtXml("md5_31_chars", PrtXml(u"knd='1151001' version='5.01000_03' "
                                         u"md5='0123456789abcdef0123456789abcde'",
                                         u"")),
        NotPrtXml("md5_not_hex", PrtXml(u"knd='1151001' version='5.01000_03' "
                                        u"md5='0123456789abcdef0123456789abcdeg'",
                                        u"")),
        NotPrtXml("knd_6_digits", PrtXml(u"knd='115100' version='5.01000_03' "
                                         u"md5='0123456789abcdef0123456789abcdef'",
                                         u"")),
        NotPrtXml(
            "version_without_underscore",
            PrtXml(u"knd='1151001' version='5.01000-03' md5='0123456789abcdef0123456789abcdef'",
                   u"")),
        NotPrtXml("version_letter", PrtXml(u"knd='1151001' version='5.0100a_03' "
                                           u"md5='0123456789abcdef0123456789abcdef'",
                                           u"")),
        NotPrtXml("no_md5", PrtXml(u"knd='1151001' version='5.01000_03'", u"")),
        NotPrtXml("child_not_sheet", PrtXml(kGoodAttrs, u"<PAGE/>")),
        NotPrtXml("sheet_code_7_digits",
                  PrtXml(kGoodAttrs,
                         Sheet(u"code='1151001' pageNumber='1' width='1' height='1'", u""))),
        NotPrtXml("sheet_without_height",
                  PrtXml(kGoodAttrs, Sheet(u"code='11510011' pageNumber='1' width='1'", u""))),
        NotPrtXml("page_number_not_digits",
                  PrtXml(kGoodAttrs,
                         Sheet(u"code='11510011' pageNumber='1a' width='1' height='1'", u""))),
        NotPrtXml("unknown_child", PrtXml(kGoodAttrs, Sheet(kSheetAttrs, u"<FIELD print='1'/>"))),
        NotPrtXml("printed_without_box",
                  PrtXml(kGoodAttrs,
                         Sheet(kSheetAttrs, u"<DOCFIELD print='0' left='1' top='2' width='3'/>"))),
        NotPrtXml("neither_print_nor_barcode",
                  PrtXml(kGoodAttrs, Sheet(kSheetAttrs, u"<CONSTANT/>"))),
        NotPrtXml("field_with_child",
                  PrtXml(kGoodAttrs,
                         Sheet(kSheetAttrs, u"<CONSTANT incBarCode='1'><b/></CONSTANT>"))),
        NotPrtXml("qr_code_two_children",
                  PrtXml(kGoodAttrs, Sheet(kSheetAttrs,
                                           u"<QR-CODE-XML incBarCode='1'><a/><b/></QR-CODE-XML>"))),
        NotPrtXml("second_sheet_broken",
                  PrtXml(kGoodAttrs, Sheet(kSheetAttrs, kField) + Sheet(kSheetAttrs, u"<X/>"))),
        NotPrtXml("document_in_namespace", u"<DOCUMENT xmlns='urn:x' " + kGoodAttrs + u"/>")),
    [](const auto& info) { return std::string(info.param.name); });

// A 23XML version is kept as written, so 5.01 stays 5.01, while a plain number in formats 4 and 5
// is brought to five decimals: 5 becomes 5.00000. Without a version, a Документ that has a КНД
// gets 5.01000, but a description alone gives no pair. With the right signature a missing pair
// fails as kNotFormat23, with a wrong one as kUnknownXml. A КНД with a leading space counts as
// missing, whereas one with letters is found and then refused as bad.
INSTANTIATE_TEST_SUITE_P(
    Data, IdentifyDocumentTest,
    ::testing::Values(
        Case{"xml23",
             Xml23(u"<ИдФайл v='x'/>",
                   u"<Block><КНД v='1151001'/></Block><Block><ВерФОтч v='5.01'/></Block>"),
             false, u"1151001", u"5.01", u"", 0, u""},
        Case{"xml23_first_of_several",
             Xml23(u"",
                   u"<Block><КНД/><КНД v='1151001'/><ВерФОтч v='5.01000'/></Block>"
                   u"<Block><КНД v='9999999'/><ВерФОтч v='9.99'/></Block>"),
             false, u"1151001", u"5.01000", u"", 0, u""},
        Case{"xml23_knd_in_first_fragment_only",
             Xml23(u"<КНД v='1151001'/><ВерФОтч v='5.01'/>", u"<Block/>"), false, u"", u"", u"",
             err::kNotFormat23, kNoPair + u"."},
        Case{"xml23_knd_with_leading_space",
             Xml23(u"", u"<Block><КНД v=' 1151001'/><ВерФОтч v='5.01'/></Block>"), false, u"", u"",
             u"", err::kNotFormat23, kNoPair + u"."},
        Case{"xml23_knd_latin_o",
             Xml23(u"", u"<Block><КНД v='1151OO1'/><ВерФОтч v='5.01'/></Block>"), false, u"", u"",
             u"", err::kBadKnd, kBadKnd},
        Case{"xml23_knd_cyrillic_and_cjk",
             Xml23(u"", u"<Block><КНД v='115ОО中1'/><ВерФОтч v='5.01'/></Block>"), false, u"", u"",
             u"", err::kBadKnd,
             u"некоррекный КНД (115ОО中1) - должен состоять из 7 десятичных цифр."},
        Case{"xml23_version_d_d",
             Xml23(u"", u"<Block><КНД v='1151001'/><ВерФОтч v='5.1'/></Block>"), false, u"", u"",
             u"", err::kBadVersion, BadVersion(u"5.1")},
        Case{"xml23_wrong_signature",
             u"<File sign23xml='other'><Fragm/><Fragm><Block><КНД v='1151001'/><ВерФОтч "
             u"v='5.01'/></Block></Fragm></File>",
             false, u"", u"", u"", err::kUnknownXml, kNoPair + u"."},
        Case{"format5", u"<Файл ВерсФорм='5.01'><Документ КНД='1151001'/></Файл>", false,
             u"1151001", u"5.01000", u"", 0, u""},
        Case{"format5_version_5", u"<Файл ВерсФорм='5'><Документ КНД='1151001'/></Файл>", false,
             u"1151001", u"5.00000", u"", 0, u""},
        Case{"format5_without_version", u"<Файл><Документ КНД='1151001'/></Файл>", false,
             u"1151001", u"5.01000", u"", 0, u""},
        Case{"format5_version_12_5", u"<Файл ВерсФорм='12.5'><Документ КНД='1151001'/></Файл>",
             false, u"", u"", u"", err::kBadVersion, BadVersion(u"12.50000")},
        Case{"format5_version_not_a_number",
             u"<Файл ВерсФорм='5,01'><Документ КНД='1151001'/></Файл>", false, u"", u"", u"",
             err::kBadVersion, BadVersion(u"5,01")},
        // A version in another notation stays as written: no exponent, no sign.
        Case{"format5_version_with_exponent",
             u"<Файл ВерсФорм='5.01e0'><Документ КНД='1151001'/></Файл>", false, u"", u"", u"",
             err::kBadVersion, BadVersion(u"5.01e0")},
        Case{"format5_version_exponent_only",
             u"<Файл ВерсФорм='501E-2'><Документ КНД='1151001'/></Файл>", false, u"", u"", u"",
             err::kBadVersion, BadVersion(u"501E-2")},
        Case{"format5_version_cut_exponent",
             u"<Файл ВерсФорм='5.01e'><Документ КНД='1151001'/></Файл>", false, u"", u"", u"",
             err::kBadVersion, BadVersion(u"5.01e")},
        Case{"format5_version_with_sign",
             u"<Файл ВерсФорм='+5.01'><Документ КНД='1151001'/></Файл>", false, u"", u"", u"",
             err::kBadVersion, BadVersion(u"+5.01")},
        Case{"format5_version_negative",
             u"<Файл ВерсФорм='-5.01'><Документ КНД='1151001'/></Файл>", false, u"", u"", u"",
             err::kBadVersion, BadVersion(u"-5.01")},
        Case{"format5_version_two_points",
             u"<Файл ВерсФорм='5.0.1'><Документ КНД='1151001'/></Файл>", false, u"", u"", u"",
             err::kBadVersion, BadVersion(u"5.0.1")},
        Case{"format5_first_document_counts",
             u"<Файл ВерсФорм='5.01'><Документ/><Документ КНД='1151001'/><Документ "
             u"КНД='1152002'/></Файл>",
             false, u"1151001", u"5.01000", u"", 0, u""},
        Case{"format4_document_knd_wins",
             u"<Файл ВерсФорм='5.01'><Документ КНД='1151001'><ОписПерСвед "
             u"КНД='1152002'/></Документ></Файл>",
             false, u"1151001", u"5.01000", u"", 0, u""},
        Case{"format4_description_under_root",
             u"<Файл ВерсФорм='4.02'><ОписПерСвед КНД='1152002'/><Документ/></Файл>", false,
             u"1152002", u"4.02000", u"", 0, u""},
        Case{"format4_description_under_document",
             u"<Файл ВерсФорм='4.02'><Документ><ОписПерСвед КНД='1152002'/></Документ></Файл>",
             false, u"1152002", u"4.02000", u"", 0, u""},
        Case{"format4_without_version_has_no_pair", u"<Файл><ОписПерСвед КНД='1152002'/></Файл>",
             false, u"", u"", u"", err::kUnknownXml, kNoPair + u"."},
        Case{"unknown_root", u"<Декларация КНД='1151001'/>", false, u"", u"", u"", err::kUnknownXml,
             kNoPair + u"."}),
    [](const auto& info) { return std::string(info.param.name); });

// 23XML and other roots are identified off the tree; the text must be the stylesheet's own
// for every shape of data, the awkward ones included.
TEST(IdentifyTextFromTree, GivesTheStylesheetsText) {
  // Used by the rows that write the File element by hand, because Xml23 always makes exactly two
  // fragments without namespaces.
  const std::u16string sign = u"sign23xml='MORVA:KAVRINPrt.KAVRINPrint:23XML'";
  // The rows hold no expected text, since only agreement with the stylesheet counts; values such
  // as '1' need not be valid. They cover what a tree walk could easily get wrong: a prefixed
  // attribute or element, a КНД nested one level too deep, a single fragment, a third fragment,
  // other elements between fragments, and character references. In one signature &#x32; stands for
  // the digit 2, so it must compare equal after parsing, while the one cut short by a letter must
  // not.
  const std::u16string cases[] = {
      Xml23(u"", u"<Block><КНД v='1151001'/><ВерФОтч v='5.01'/></Block>"),
      Xml23(u"", u"<Block><x/><ВерФОтч v='5.01'/></Block><Block/><Block><КНД v='1'/></Block>"),
      Xml23(u"", u"<Block><КНД v=''/><ВерФОтч v=''/></Block>"),
      Xml23(u"", u"<Block><КНД/><ВерФОтч v='5.01'/></Block>"),
      Xml23(u"", u"<Block><КНД/><ВерФОтч v='5.01'/></Block><Block><КНД v='2'/></Block>"),
      Xml23(u"", u"<Block><КНД x:v='1' xmlns:x='urn:x'/><ВерФОтч v='5.01'/></Block>"),
      Xml23(u"", u"<Block><x:КНД v='1' xmlns:x='urn:x'/><ВерФОтч v='5.01'/></Block>"),
      Xml23(u"", u"<Block><a><КНД v='1'/></a><ВерФОтч v='5.01'/></Block>"),
      Xml23(u"", u"<Блок><КНД v='1'/><ВерФОтч v='5.01'/></Блок>"),
      Xml23(u"", u"<Block><КНД v='a&amp;b &#x41;'/><ВерФОтч v=' 5 '/></Block>"),
      Xml23(u"", u"<Block>text<!-- c --><КНД v='1'/><?p?><ВерФОтч v='2'/></Block>"),
      u"<File " + sign + u"><Fragm/><x/><Fragm><Block><КНД v='1'/><ВерФОтч v='2'/></Block>"
          u"</Fragm><Fragm><Block><КНД v='3'/><ВерФОтч v='4'/></Block></Fragm></File>",
      u"<File " + sign + u"><Fragm/><x:Fragm xmlns:x='urn:x'><Block><КНД v='1'/><ВерФОтч "
          u"v='2'/></Block></x:Fragm></File>",
      u"<File " + sign + u"><Fragm><Block><КНД v='1'/><ВерФОтч v='2'/></Block></Fragm></File>",
      u"<File xmlns='urn:x' " + sign + u"><Fragm/><Fragm><Block><КНД v='1'/><ВерФОтч "
          u"v='2'/></Block></Fragm></File>",
      u"<File x:sign23xml='MORVA:KAVRINPrt.KAVRINPrint:23XML' xmlns:x='urn:x'><Fragm/><Fragm>"
          u"<Block><КНД v='1'/><ВерФОтч v='2'/></Block></Fragm></File>",
      u"<File sign23xml='MORVA:KAVRINPrt.KAVRINPrint:23XM'><Fragm/><Fragm><Block><КНД v='1'/>"
          u"<ВерФОтч v='2'/></Block></Fragm></File>",
      u"<File sign23xml='MORVA:KAVRINPrt.KAVRINPrint:&#x32;3XML'><Fragm/><Fragm><Block>"
          u"<КНД v='1'/><ВерФОтч v='2'/></Block></Fragm></File>",
      u"<DOCUMENT knd='1151001'/>",
      u"<Декларация КНД='1151001'/>",
  };
  // Parsed once and applied to every row as the reference result.
  const std::unique_ptr<XmlDocument> stylesheet = ParseXml(IdentifyTransform());
  for (const std::u16string& xml : cases) {
    // Adds the row's XML to any failure report, as the rows have no names.
    SCOPED_TRACE(Utf8(xml));
    const std::unique_ptr<XmlDocument> doc = ParseXml(xml);
    const std::optional<std::u16string> read = IdentifyTextFromTree(*doc);
    // An empty optional means the tree walk declines the root, which differs from an empty text as
    // an answer. The assertion must stop the test, because the next check dereferences the value.
    ASSERT_TRUE(read.has_value());
    // The stylesheet runs on the same parsed document, so both ways see an identical tree.
    EXPECT_EQ(Utf8(*read), Utf8(TransformToString(*doc, *stylesheet)));
  }
  // A root Файл is left to the stylesheet.
  EXPECT_FALSE(IdentifyTextFromTree(*ParseXml(u"<Файл ВерсФорм='5.01'/>")).has_value());
}

// Loads both built-in stylesheets as plain XML and looks at the root name. It does not compile
// them, so an error in an XPath expression inside would pass here.
TEST(IdentificationResources, StylesheetsAreWellFormedXslt) {
  // The list holds addresses, so both functions must return references to strings that outlive the
  // loop.
  for (const std::u16string* text : {&PrtXmlCheckTransform(), &IdentifyTransform()}) {
    auto doc = CreateXmlDocument();
    // The parser's message is added so that a broken stylesheet shows its fault; the root is
    // looked at only after a good load.
    ASSERT_TRUE(doc->LoadXml(*text)) << Utf8(doc->ParseError());
    EXPECT_EQ(Utf8(NodeName(doc->Root())), "xsl:stylesheet");
  }
}

}  // namespace
}  // namespace kavrinprt
