/*
 * Takes XML documents through loading, selecting, saving and transforming, and pins the resulting
 * text, error numbers and Russian messages. Loading reports failure by its return value, with the
 * reason kept in the document, whereas selections and transformations throw KavrinError, which
 * FailureOf hands back for inspection. Parse and ParseStylesheet supply loaded documents, and
 * TransformFailure runs a stylesheet that is expected to fail. A transformation reads a source and
 * a style document and gives either a string or a new content for a target document.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "TestSupport.h"
#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "format23/ActiveXObjects.h"
#include "format23/PlatformFailures.h"
#include "kavrinprt/Version.h"

namespace kavrinprt {
namespace {

using test::FailureOf;
using test::TempDir;

// Serves both as part of stylesheet text and as the argument of SetSelectionNamespaces, so it must
// stay a plain namespace declaration that is valid in both places.
constexpr char16_t kXslNs[] = u"xmlns:xsl='http://www.w3.org/1999/XSL/Transform'";

// A failed parse is recorded as a test failure, but the document is returned all the same and the
// test goes on with it.
std::unique_ptr<XmlDocument> Parse(std::u16string_view text) {
  auto doc = CreateXmlDocument();
  EXPECT_TRUE(doc->LoadXml(text)) << ToUtf8(doc->ParseError());
  return doc;
}

// A template's stylesheet text, loaded as the template store loads it.
std::unique_ptr<XmlDocument> ParseStylesheet(std::u16string_view text) {
  // Unlike the loading of data, this replaces a stylesheet's internal entities by their text, and
  // it refuses external ones.
  auto doc = CreateXmlDocument();
  EXPECT_TRUE(doc->LoadStylesheet(text)) << ToUtf8(doc->ParseError());
  return doc;
}

// The probable «Windows Script» message for a stylesheet failure, up to the detail.
std::u16string ProbableScriptHead() {
  // Ends with a space after a fixed number. The detail follows directly, so callers compare this
  // text as a prefix and its length as a lower bound.
  return u"Скорее всего, отсутствует или повреждён пакет «Windows Script», установите или "
         u"восстановите его, воспользовавшись программой установки с сайта " +
         FromUtf8(KAVRINPRT_DOWNLOAD_SITE) + u"  Дополнительная информация: -2147467259 ";
}

// The stylesheet has to be well-formed XML, since Parse expects to load it. The failure under test
// comes from compiling or running it, and both happen inside TransformToString.
KavrinError TransformFailure(std::u16string_view stylesheet) {
  auto source = Parse(u"<a><b>1</b></a>");
  auto style = Parse(stylesheet);
  SCOPED_TRACE("the transformation");
  return FailureOf([&] { TransformToString(*source, *style); });
}

TEST(PlatformFailures, DefiniteAndProbableMessages) {
  const std::u16string site = FromUtf8(KAVRINPRT_DOWNLOAD_SITE);
  const std::u16string xmlDefinite =
      u"Отсутствует или повреждён пакет «Microsoft XML 4.0», установите или восстановите его, "
      u"воспользовавшись программой установки с сайта " +
      site;
  const std::u16string xmlProbable =
      u"Скорее всего, отсутствует или повреждён пакет «Microsoft "
      u"XML 4.0», установите или восстановите его, "
      u"воспользовавшись программой установки с сайта " +
      site;
  const std::u16string scriptDefinite =
      u"Отсутствует или повреждён пакет «Windows Script», установите или восстановите его, "
      u"воспользовавшись программой установки с сайта " +
      site;
  const std::u16string scriptProbable =
      u"Скорее всего, отсутствует или повреждён пакет «Windows "
      u"Script», установите или восстановите его, "
      u"воспользовавшись программой установки с сайта " +
      site;
  const std::u16string tail = u"  Дополнительная информация: ";
  // The number is unsigned so that codes can be written in hexadecimal; the message shows it as
  // signed 32-bit, so 0x8007007E appears as -2147024770. The same code is judged by operation: 429
  // is definite for creating an XML document but only probable for a transformation, and
  // 0x80040154 is the reverse.
  struct {
    bool transform;
    uint32_t n;
    int32_t number;
    std::u16string text;
  } cases[] = {
      {false, 429, err::kXmlServiceMissing, xmlDefinite + tail + u"429 Нет объекта"},
      {false, 70, err::kXmlServiceMissing, xmlDefinite + tail + u"70 Нет объекта"},
      {false, 0x8007007E, err::kXmlServiceMissing, xmlDefinite + tail + u"-2147024770 Нет объекта"},
      {false, 7, err::kPlatformServiceBroken, xmlProbable + tail + u"7 Нет объекта"},
      {false, 0x80040154, err::kPlatformServiceBroken,
       xmlProbable + tail + u"-2147221164 Нет объекта"},
      {true, 0x80040154, err::kPlatformServiceBroken,
       scriptDefinite + tail + u"-2147221164 Нет объекта"},
      {true, 0x80070005, err::kPlatformServiceBroken,
       scriptDefinite + tail + u"-2147024891 Нет объекта"},
      {true, 429, err::kPlatformServiceBroken, scriptProbable + tail + u"429 Нет объекта"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    const KavrinError e = FailureOf([&] {
      if (c.transform)
        RaiseTransformFailure(static_cast<int32_t>(c.n), u"Нет объекта");
      else
        RaiseXmlCreationFailure(static_cast<int32_t>(c.n), u"Нет объекта");
    });
    EXPECT_EQ(e.Number(), c.number);
    EXPECT_EQ(e.Description(), c.text);
  }
}

TEST(XmlDocument, ParsesTextAndGivesItBackWithoutDeclaration) {
  auto doc = Parse(
      u"<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
      u"<Файл Ид='Ж&amp;1'>\n  <Документ КНД=\"1151001\"/>\n</Файл>");
  // Whitespace between elements is dropped, quotes become double and a line feed ends the text.
  // The ampersand stays escaped here, while GetAttribute below returns it decoded.
  EXPECT_EQ(doc->Xml(), u"<Файл Ид=\"Ж&amp;1\"><Документ КНД=\"1151001\"/></Файл>\n");
  EXPECT_EQ(NodeName(doc->Root()), u"Файл");
  bool found = false;
  EXPECT_EQ(GetAttribute(doc->Root(), u"Ид", &found), u"Ж&1");
  EXPECT_TRUE(found);
  // The flag is still true from the previous call, so this also shows that a missing attribute
  // resets it.
  GetAttribute(doc->Root(), u"Нет", &found);
  EXPECT_FALSE(found);
}

// The text is written out in blocks: characters of two, three and four bytes in UTF-8 cut
// by a block's end come out whole.
TEST(XmlDocument, LongTextComesBackWholeAcrossWriteBlocks) {
  std::u16string text = u"<a>";
  // A round of four characters takes 1+2+3+4 bytes in UTF-8, so 5000 characters make 12,500 bytes.
  // The last of the four is a surrogate pair in UTF-16, which must not be split either.
  for (int i = 0; i < 5000; ++i)
    text += i % 4 == 0 ? u"x" : i % 4 == 1 ? u"Ж" : i % 4 == 2 ? u"€" : u"😀";
  text += u"</a>";
  EXPECT_EQ(Parse(text)->Xml(), text + u"\n");
}

TEST(XmlDocument, AttributesByQualifiedName) {
  auto doc = Parse(u"<a xmlns:x='urn:x' x:t='1' t='2'/>");
  xmlNodePtr a = doc->Root();
  EXPECT_EQ(GetAttribute(a, u"x:t"), u"1");
  EXPECT_EQ(GetAttribute(a, u"t"), u"2");
  // The prefix is resolved through the declaration on the element. A new attribute is added at the
  // end, while setting an existing one, as with t below, keeps its place.
  SetAttribute(a, u"x:n", u"3");
  SetAttribute(a, u"t", u"4");
  EXPECT_EQ(doc->Xml(), u"<a xmlns:x=\"urn:x\" x:t=\"1\" t=\"4\" x:n=\"3\"/>\n");
  // The prefix y is declared nowhere, so the call throws and does not create an attribute with an
  // unresolved name.
  EXPECT_THROW(SetAttribute(a, u"y:n", u"5"), KavrinError);
}

TEST(XmlDocument, FailedParseLeavesAnEmptyDocumentAndTheReason) {
  auto doc = Parse(u"<a/>");
  // The document already holds an element, so being empty afterwards shows that a failed load
  // discards the earlier content too.
  EXPECT_FALSE(doc->LoadXml(u"ИдФайл:1\r\n"));
  EXPECT_TRUE(doc->Empty());
  EXPECT_NE(doc->ParseError().find(u"строка 1"), std::u16string::npos) << ToUtf8(doc->ParseError());
  // A successful load must clear the reason and the code left by the failed one.
  EXPECT_TRUE(doc->LoadXml(u"<b/>"));
  EXPECT_EQ(doc->ParseError(), u"");
  EXPECT_EQ(doc->ParseErrorCode(), 0);
}

TEST(XmlDocument, ExternalEntityIsNotRead) {
  TempDir dir;
  std::string secret = dir.Write("secret.txt", "TOP-SECRET-CONTENT");
  std::u16string data = u"<?xml version=\"1.0\"?>\n<!DOCTYPE Файл [<!ENTITY s SYSTEM \"file://" +
                        FromUtf8(secret) + u"\">]>\n<Файл a=\"1\">&s;</Файл>";
  // Text and file loading are separate entry points and must refuse the same data with the same
  // message.
  for (bool fromFile : {false, true}) {
    auto doc = CreateXmlDocument();
    // Data declaring an entity is refused outright; a stylesheet's external entity is
    // not read either.
    if (fromFile) {
      dir.Write("data.xml", ToUtf8(data));
      EXPECT_FALSE(doc->Load(test::File16(dir, "data.xml")));
    } else {
      EXPECT_FALSE(doc->LoadXml(data));
    }
    EXPECT_EQ(doc->ParseError(), u"Объявление сущности «s» в DTD документа не допускается");
  }
  auto style = CreateXmlDocument();
  EXPECT_FALSE(style->LoadStylesheet(
      u"<!DOCTYPE xsl:stylesheet [<!ENTITY s SYSTEM \"file://" + FromUtf8(secret) +
      u"\">]><xsl:stylesheet version='1.0' " + kXslNs +
      u"><xsl:output method='text'/><xsl:template match='/'>&s;<xsl:value-of select='.'/>"
      u"</xsl:template></xsl:stylesheet>"));
  // The message objects to the entity being external, not to its being declared: internal entities
  // are accepted in stylesheets.
  EXPECT_EQ(style->ParseError(), u"Внешняя сущность «s» в таблице стилей не допускается");
}

TEST(XmlDocument, EntityExpansionBombIsRefusedOrStaysSmall) {
  std::u16string bomb = u"<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\">";
  char16_t prev = u'a';
  // The previous letter trails by one, so each entity holds ten references to the one before it.
  // From ten characters in a, ten levels up to k would expand to 10^11 characters.
  for (char16_t e = u'b'; e <= u'k'; ++e, ++prev) {
    bomb += u"<!ENTITY ";
    bomb += e;
    bomb += u" \"";
    for (int i = 0; i < 10; ++i) bomb += std::u16string(u"&") + prev + u";";
    bomb += u"\">";
  }
  bomb += u"]><l>&k;</l>";
  auto doc = CreateXmlDocument();
  // Either outcome is accepted: a refusal with a reason, or a document whose text stays short
  // because nothing was expanded.
  if (doc->LoadXml(bomb)) {
    EXPECT_LT(doc->Xml().size(), 10000u);  // the reference stays a reference
  } else {
    EXPECT_FALSE(doc->ParseError().empty());
  }
}

TEST(XmlDocument, SelectsWithPrefixBindingsAndReportsBadExpressions) {
  auto doc = Parse(
      u"<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
      u"<xsl:template match='Файл' mode='v3.0.30'/><xsl:template match='Файл'/>"
      u"</xsl:stylesheet>");
  doc->SetSelectionNamespaces(kXslNs);
  EXPECT_EQ(doc->SelectNodes(u"/*/xsl:template").size(), 2u);
  xmlNodePtr t = doc->SelectSingleNode(u"/*/xsl:template[@mode='v3.0.30']");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(NodeName(t), u"xsl:template");
  // The second argument is the context node, so the relative path reads the attribute of the
  // template just found.
  EXPECT_EQ(NodeText(doc->SelectSingleNode(u"@match", t)), u"Файл");
  // Finding nothing is an ordinary result and gives a null pointer; only a bad expression throws.
  EXPECT_EQ(doc->SelectSingleNode(u"/nothing"), nullptr);
  // These fail for different reasons: broken syntax, a number where nodes are required, and a
  // prefix without a binding. The message must quote the expression in each case.
  for (std::u16string_view bad : {u"/*[", u"count(/*)", u"/p:x"}) {
    SCOPED_TRACE(ToUtf8(bad));
    const KavrinError e = FailureOf([&] { doc->SelectNodes(bad); });
    EXPECT_EQ(e.Number(), err::kGeneral);
    EXPECT_NE(e.Description().find(bad), std::u16string::npos) << e.what();
  }
}

// Selections are kept compiled between calls: the same expression must still follow each
// document, its own prefix binding, and fail again wherever it fails.
TEST(XmlDocument, RepeatedExpressionFollowsEachDocumentAndBinding) {
  auto one = Parse(u"<r xmlns:a='urn:one'><a:x/><a:x/></r>");
  auto two = Parse(u"<r xmlns:b='urn:two'><b:x/></r>");
  // The same prefix stands for a different namespace in each document, so an expression reused
  // with the wrong binding would miscount: 2 nodes are due in the first and 1 in the second.
  one->SetSelectionNamespaces(u"xmlns:p='urn:one'");
  two->SetSelectionNamespaces(u"xmlns:p='urn:two'");
  // Holds matching elements but gets no binding for p, so the selection must fail even after the
  // same expression has worked for the other documents.
  auto unbound = Parse(u"<r xmlns:a='urn:one'><a:x/></r>");
  // The second round meets expressions that have already been used, both those that succeeded and
  // those that failed.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(one->SelectNodes(u"/r/p:x").size(), 2u);
    EXPECT_EQ(two->SelectNodes(u"/r/p:x").size(), 1u);
    // Checks that the node belongs to this document's own tree and not to the one searched just
    // before.
    EXPECT_EQ(two->SelectSingleNode(u"/r/p:x")->doc, two->Handle());
    for (auto* bad : {u"/r/p:x", u"/*["}) {
      SCOPED_TRACE(ToUtf8(bad));
      const KavrinError e = FailureOf([&] { unbound->SelectNodes(bad); });
      EXPECT_NE(e.Description().find(bad), std::u16string::npos) << e.what();
    }
  }
}

TEST(XmlDocument, SavesInItsDeclaredEncodingAsAPrivateFile) {
  TempDir dir;
  auto doc = Parse(u"<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<File v='Ёж'/>");
  std::u16string path = test::File16(dir, "out.xml");
  doc->Save(path);
  // The raw bytes are examined first, because loading the file back would succeed with any
  // encoding that matches its declaration.
  std::string bytes = test::ReadFile(dir.File("out.xml"));
  EXPECT_NE(bytes.find("encoding=\"windows-1251\""), std::string::npos);
  EXPECT_NE(bytes.find("\xA8\xE6"), std::string::npos);  // Ёж in windows-1251
  struct stat st;
  ASSERT_EQ(stat(dir.File("out.xml").c_str(), &st), 0);
  // Compares all permission bits: the owner may read and write, and nobody else has access.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  auto back = CreateXmlDocument();
  ASSERT_TRUE(back->Load(path));
  EXPECT_EQ(GetAttribute(back->Root(), u"v"), u"Ёж");
}

TEST(XmlDocument, LockedFileIsASharingViolation) {
  TempDir dir;
  std::string path = dir.Write("locked.xml", "<a/>");
  int fd = open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  // The lock belongs to another open file description: the loader's own open is refused.
  auto doc = CreateXmlDocument();
  EXPECT_FALSE(doc->Load(FromUtf8(path)));
  EXPECT_EQ(doc->ParseErrorCode(), kSharingViolation);
  flock(fd, LOCK_UN);
  // The same document object loads once the lock is released, so the refusal leaves no lasting
  // state.
  EXPECT_TRUE(doc->Load(FromUtf8(path)));
  close(fd);
  EXPECT_FALSE(doc->Load(test::File16(dir, "missing.xml")));
  // Ordinary open failures keep their errno value, which lets a caller tell a missing file from a
  // locked one.
  EXPECT_EQ(doc->ParseErrorCode(), ENOENT);
}

TEST(Transform, TextOutputWithMicrosoftNodeSet) {
  auto source = Parse(u"<File><Fragm><Block><КНД v='1151001'/></Block></Fragm></File>");
  // The variable holds a result tree fragment, which XSLT 1.0 does not let a path enter; node-set
  // turns it into nodes. The count gives 2 and the first x gives Ж, hence 2Ж after the colon. The
  // declared output encoding does not affect the returned string.
  auto style =
      Parse(std::u16string(u"<xsl:stylesheet version='1.0' ") + kXslNs +
            u" xmlns:msxsl='urn:schemas-microsoft-com:xslt'>"
            u"<xsl:output method='text' encoding='windows-1251'/>"
            u"<xsl:variable name='t'><x>Ж</x><x>2</x></xsl:variable>"
            u"<xsl:template match='/'><xsl:value-of select='//КНД/@v'/>:"
            u"<xsl:value-of select='count(msxsl:node-set($t)/x)'/>"
            u"<xsl:value-of select='msxsl:node-set($t)/x[1]'/></xsl:template></xsl:stylesheet>");
  EXPECT_EQ(TransformToString(*source, *style), u"1151001:2Ж");
}

TEST(Transform, StylesheetEntitiesAreSubstitutedWithinABudget) {
  auto source = Parse(u"<r>1</r>");
  auto style = ParseStylesheet(
      u"<!DOCTYPE xsl:stylesheet [<!ENTITY nb \"[&#160;]\"><!ENTITY two \"&nb;&nb;\">]>"
      u"<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
      u"<xsl:output method='text'/><xsl:template match='/'>a&two;b"
      u"<xsl:value-of select='/r'/></xsl:template></xsl:stylesheet>");
  // The entity two expands to nb twice, and each nb to a bracketed no-break space, so nested
  // references are resolved before the template runs.
  EXPECT_EQ(TransformToString(*source, *style), u"a[\u00A0][\u00A0]b1");

  // Ten levels of ten references each would make 10^10 nodes.
  std::u16string bomb = u"<!DOCTYPE xsl:stylesheet [<!ENTITY a \"x\">";
  for (char16_t e = u'b'; e <= u'k'; ++e) {
    bomb += std::u16string(u"<!ENTITY ") + e + u" \"";
    for (int i = 0; i < 10; ++i) bomb += std::u16string(u"&") + static_cast<char16_t>(e - 1) + u";";
    bomb += u"\">";
  }
  bomb +=
      u"]><xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
      u"<xsl:template match='/'>&k;</xsl:template></xsl:stylesheet>";
  auto parsed = CreateXmlDocument();
  EXPECT_FALSE(parsed->LoadStylesheet(bomb));
  // Within libxml2's amplification limits, the substituted text is bounded in bytes: 64
  // references to a 50 000-byte entity pass, 64 to a 1 MB one do not.
  for (auto [size, fits] : {std::pair{50'000, true}, std::pair{1'000'000, false}}) {
    std::u16string big = u"<!DOCTYPE xsl:stylesheet [<!ENTITY e \"" +
                         std::u16string(static_cast<size_t>(size), u'x') +
                         u"\">]><xsl:stylesheet version='1.0' " + kXslNs +
                         u"><xsl:template match='/'>";
    for (int i = 0; i < 64; ++i) big += u"&e;";
    big += u"</xsl:template></xsl:stylesheet>";
    EXPECT_EQ(parsed->LoadStylesheet(big), fits) << size << ToUtf8(parsed->ParseError());
  }
}

TEST(Transform, IntoTheSameDocumentAndFromASubtree) {
  auto doc = Parse(u"<a><b n='1'/><b n='2'/></a>");
  auto style = Parse(std::u16string(u"<xsl:stylesheet version='1.0' ") + kXslNs +
                     u"><xsl:template match='/*'><DOCUMENT c='{count(b)}'>"
                     u"<xsl:copy-of select='b[2]'/></DOCUMENT></xsl:template></xsl:stylesheet>");
  // This node belongs to the document's present tree, so it has to be used before the second
  // transformation replaces that tree.
  xmlNodePtr second = doc->SelectSingleNode(u"/a/b[2]");
  auto part = CreateXmlDocument();
  // With a start node given, that element takes the place of the root: the template matches b,
  // which has no b children, so the count is 0.
  TransformToDocument(*doc, *style, *part, second);
  EXPECT_EQ(part->Xml(), u"<DOCUMENT c=\"0\"/>\n");
  // Source and target are one object, so the result must be complete before the old tree is given
  // up: both the count of 2 and the copied second b come from it.
  TransformToDocument(*doc, *style, *doc);
  EXPECT_EQ(doc->Xml(), u"<DOCUMENT c=\"2\"><b n=\"2\"/></DOCUMENT>\n");
}

TEST(Transform, TextResultIsParsedIntoTheTarget) {
  auto source = Parse(u"<a/>");
  auto target = Parse(u"<old/>");
  auto style = Parse(std::u16string(u"<xsl:stylesheet version='1.0' ") + kXslNs +
                     u"><xsl:output method='text'/><xsl:template match='/'>"
                     u"&lt;r&gt;Ю&lt;/r&gt;</xsl:template></xsl:stylesheet>");
  // The escaped markup leaves the stylesheet as plain characters and is then parsed as XML,
  // replacing the earlier content of the target.
  TransformToDocument(*source, *style, *target);
  EXPECT_EQ(target->Xml(), u"<r>Ю</r>\n");
}

TEST(Transform, FailuresAreProbableWindowsScriptMessages) {
  struct Case {
    const char* what;
    std::u16string stylesheet;
    std::u16string detail;  // a part of the detail
  } cases[] = {
      {"not a stylesheet", u"<a/>", u""},
      {"bad XPath",
       std::u16string(u"<xsl:stylesheet version='1.0' ") + kXslNs +
           u"><xsl:template match='/'><xsl:value-of select='(('/></xsl:template>"
           u"</xsl:stylesheet>",
       u""},
      {"terminating message",
       std::u16string(u"<xsl:stylesheet version='1.0' ") + kXslNs +
           u"><xsl:template match='/'><xsl:message terminate='yes'>Стоп</xsl:message>"
           u"</xsl:template></xsl:stylesheet>",
       u"Стоп"},
      {"network document",
       std::u16string(u"<xsl:stylesheet version='1.0' ") + kXslNs +
           u"><xsl:template match='/'><xsl:copy-of "
           u"select=\"document('http://127.0.0.1:9/x.xml')\"/>"
           u"</xsl:template></xsl:stylesheet>",
       u"Чтение из сети"},
  };
  for (const Case& c : cases) {
    KavrinError e = TransformFailure(c.stylesheet);
    EXPECT_EQ(e.Number(), err::kPlatformServiceBroken) << c.what;
    EXPECT_EQ(e.Description().rfind(ProbableScriptHead(), 0), 0u) << c.what << ": " << e.what();
    // Requires some detail after the fixed head. This matters for the cases with an empty expected
    // part, since searching for an empty string always succeeds.
    EXPECT_GT(e.Description().size(), ProbableScriptHead().size()) << c.what;
    EXPECT_NE(e.Description().find(c.detail), std::u16string::npos) << c.what << ": " << e.what();
  }
}

TEST(Transform, WritingFilesIsRefused) {
  TempDir dir;
  std::u16string target = test::File16(dir, "written.xml");
  // No element that writes files is available, and the security preferences would refuse
  // one (the network case above shows them at work).
  for (std::u16string element : {u"lx:document", u"xsl:document", u"exsl:document"}) {
    KavrinError e = TransformFailure(
        std::u16string(u"<xsl:stylesheet version='1.1' ") + kXslNs +
        u" xmlns:exsl='http://exslt.org/common' xmlns:lx='http://xmlsoft.org/XSLT/namespace'"
        u" extension-element-prefixes='exsl lx'><xsl:template match='/'><" +
        element + u" href='" + target + u"'><x/></" + element +
        u"></xsl:template></xsl:stylesheet>");
    EXPECT_EQ(e.Number(), err::kPlatformServiceBroken) << ToUtf8(element);
    // The error alone does not show that nothing was written, so the absence of the file is
    // checked as well.
    EXPECT_NE(access(dir.File("written.xml").c_str(), F_OK), 0) << ToUtf8(element);
  }
}

TEST(Transform, ErrorsAreCapturedPerThread) {
  const std::u16string good = std::u16string(u"<xsl:stylesheet version='1.0' ") + kXslNs +
                              u"><xsl:output method='text'/><xsl:template match='/'>ok"
                              u"</xsl:template></xsl:stylesheet>";
  const std::u16string bad = std::u16string(u"<xsl:stylesheet version='1.0' ") + kXslNs +
                             u"><xsl:template match='/'><xsl:message terminate='yes'>Т"
                             u"</xsl:message></xsl:template></xsl:stylesheet>";
  std::vector<std::thread> threads;
  // Sized before the threads start, and each thread touches only its own element, so no lock is
  // needed.
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    // The index is captured by value because the loop goes on changing it. Everything else is
    // shared by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      // One set of objects per thread, as the component is used.
      auto source = CreateXmlDocument();
      auto style = CreateXmlDocument();
      if (!source->LoadXml(u"<a/>") || !style->LoadXml(t % 2 == 0 ? good : bad)) ++wrong[t];
      for (int i = 0; i < 50; ++i) {
        try {
          // Even threads must get the text, while for odd ones returning at all is wrong, because
          // their stylesheet terminates.
          if (TransformToString(*source, *style) != u"ok" || t % 2 != 0) ++wrong[t];
        } catch (const KavrinError& e) {
          // An even thread must not see an error, and an odd one must find its own message at the
          // end. Errors leaking between threads would break one or the other.
          if (t % 2 == 0 || !e.Description().ends_with(u" Т")) ++wrong[t];
        }
      }
    });
  }
  // The counters may be read only after all threads have finished.
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace kavrinprt
