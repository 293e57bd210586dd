// Cyrillic element and attribute names right after "/" in XPath selections and stylesheets
// (the names of the format-4/5 data: Файл, Документ, КНД, ИдФайл).
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "format23/ActiveXObjects.h"

namespace kavrinprt {
namespace {

constexpr char16_t kData[] =
    u"<Файл ИдФайл='Ф1' xmlns:p='urn:p'>"
    u"<Документ КНД='1151001' v='/Х'><Х n='1'/><Х n='2'/><p:Х n='3'/></Документ>"
    u"<Документ КНД='1152017'><Х n='4'/></Документ>"
    u"</Файл>";

std::unique_ptr<XmlDocument> Parse(std::u16string_view text) {
  auto doc = CreateXmlDocument();
  EXPECT_TRUE(doc->LoadXml(text)) << ToUtf8(doc->ParseError());
  return doc;
}

// The selected nodes, space-separated: an attribute as name=value, an element by its name
// and its n attribute.
std::string Describe(const std::vector<xmlNodePtr>& nodes) {
  std::string text;
  for (xmlNodePtr node : nodes) {
    if (!text.empty()) text += ' ';
    text += ToUtf8(NodeName(node));
    if (node->type == XML_ATTRIBUTE_NODE) {
      text += '=' + ToUtf8(NodeText(node));
    } else {
      bool found = false;
      std::u16string n = GetAttribute(node, u"n", &found);
      if (found) text += '#' + ToUtf8(n);
    }
  }
  return text;
}

TEST(XPathNames, SelectionsWithNonAsciiStepsAfterSlash) {
  auto doc = Parse(kData);
  doc->SetSelectionNamespaces(u"xmlns:p='urn:p' xmlns:ф='urn:p'");
  struct {
    const char16_t* xpath;
    const char* selected;
  } cases[] = {
      {u"/Файл/Документ", "Документ Документ"},
      {u"/Файл[1]/@ИдФайл", "ИдФайл=Ф1"},
      {u"/Файл/Документ[@КНД='1152017']/Х", "Х#4"},
      {u"//Документ/@КНД", "КНД=1151001 КНД=1152017"},
      {u"//Документ[Х/@n = 2]/@КНД", "КНД=1151001"},
      // an absolute path inside a predicate, and predicates on the descendant step
      {u"//Х[/Файл/@ИдФайл = 'Ф1'][@n > 1]", "Х#2 Х#4"},
      {u"/Файл/Документ[position() = count(/Файл/Документ)]/@КНД", "КНД=1152017"},
      {u"/Файл/@ИдФайл | //Документ[2]/@КНД", "ИдФайл=Ф1 КНД=1152017"},
      {u"(/Файл/Документ)[2]/Х", "Х#4"},
      {u"/ Файл / Документ [2] / Х", "Х#4"},
      {u"/Файл/Документ/Х/../@КНД", "КНД=1151001 КНД=1152017"},
      // names after "::" and "@" are no concern of the rewrite
      {u"/child::Файл/descendant::Х/@n", "n=1 n=2 n=4"},
      {u"//child::Документ[2]/attribute::КНД", "КНД=1152017"},
      // string literals holding "/Х" stay as they are, in either quotes
      {u"//Документ[@v = '/Х']/@КНД", "КНД=1151001"},
      {u"//Документ[@v = \"/Х\"]/@КНД", "КНД=1151001"},
      {u"//Документ[concat('/', 'Х') = @v]/@КНД", "КНД=1151001"},
      // prefixed names: an ASCII prefix as it was, a Cyrillic one spelled out
      {u"/Файл/Документ/p:Х", "p:Х#3"},
      {u"/p:Х", ""},
      {u"/Файл/Документ/ф:Х", "p:Х#3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.xpath));
    try {
      EXPECT_EQ(Describe(doc->SelectNodes(c.xpath)), c.selected);
    } catch (const KavrinError& e) {
      ADD_FAILURE() << ToUtf8(e.Description());
    }
  }
  xmlNodePtr knd = doc->SelectSingleNode(u"/Файл/Документ[2]/@КНД");
  ASSERT_NE(knd, nullptr);
  EXPECT_EQ(NodeText(knd), u"1152017");
}

TEST(XPathNames, MalformedExpressionIsReportedAsWritten) {
  auto doc = Parse(kData);
  for (const char16_t* xpath : {u"/Файл[", u"/Файл/Документ[@КНД = '1]"}) {
    SCOPED_TRACE(ToUtf8(xpath));
    const KavrinError e = test::FailureOf([&] { doc->SelectNodes(xpath); });
    EXPECT_EQ(e.Number(), err::kGeneral);
    std::u16string tail = u": " + std::u16string(xpath);
    EXPECT_TRUE(e.Description().ends_with(tail)) << ToUtf8(e.Description());
  }
}

// Expressions in select, test, use, value, patterns in match and count, attribute value
// templates on a literal result element and on xsl:attribute/@name, an included stylesheet.
TEST(XPathNames, StylesheetWithNonAsciiStepsAfterSlash) {
  test::TempDir folder;
  std::string included = folder.Write(
      "included.xsl",
      "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
      "<xsl:template name='ид'><xsl:value-of select=\"concat('|', /Файл[1]/@ИдФайл)\"/>"
      "</xsl:template></xsl:stylesheet>");
  const std::u16string text =
      u"<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
      u"<xsl:include href='file://" +
      FromUtf8(included) +
      u"'/>"
      u"<xsl:output method='xml' encoding='UTF-8' omit-xml-declaration='yes'/>"
      u"<xsl:key name='по-КНД' match='/Файл/Документ' use='@КНД'/>"
      u"<xsl:template match='/'>"
      u"<out v='{/Файл/@ИдФайл}' w='{{/Х}}' s=\"{'/Х'}\" k='{/Файл/Документ[2]/@КНД}'>"
      u"<xsl:attribute name='{name(/Файл/Документ[2]/Х)}'>a</xsl:attribute>"
      u"<xsl:value-of select='/Файл/Документ/@КНД'/>"
      u"<xsl:for-each select='//Документ[Х/@n = 2]'>|<xsl:value-of select='@КНД'/></xsl:for-each>"
      u"<xsl:if test='count(/Файл/Документ) = 2'>|2</xsl:if>"
      u"<xsl:value-of select=\"concat('|', key('по-КНД', '1152017')/Х/@n)\"/>"
      u"<xsl:apply-templates select='/Файл'/>"
      u"<xsl:call-template name='ид'/>"
      u"</out>"
      u"</xsl:template>"
      // "/Файл" outranks "Файл" whatever their order
      u"<xsl:template match='/Файл'>|корень<xsl:apply-templates select='Документ'/></xsl:template>"
      u"<xsl:template match='Файл'>|не-корень</xsl:template>"
      u"<xsl:template match=\"Документ[/Файл/@ИдФайл = 'Ф1']\">"
      u"|<xsl:number count='/Файл/Документ'/>"
      u":<xsl:number value='count(/Файл/Документ/Х)'/>"
      u"</xsl:template>"
      u"</xsl:stylesheet>";
  auto style = Parse(text);
  const std::u16string before = style->Xml();
  auto data = Parse(kData);
  try {
    EXPECT_EQ(TransformToString(*data, *style),
              u"<out v=\"Ф1\" w=\"{/Х}\" s=\"/Х\" k=\"1152017\" Х=\"a\">"
              u"1151001|1151001|2|4|корень|1:3|2:3|Ф1</out>\n");
    XmlDocument target;
    TransformToDocument(*data, *style, target);
    EXPECT_EQ(GetAttribute(target.Root(), u"v"), u"Ф1");
  } catch (const KavrinError& e) {
    ADD_FAILURE() << ToUtf8(e.Description());
  }
  // The caller's stylesheet is not rewritten: only the compiled copy is.
  EXPECT_EQ(style->Xml(), before);
}

// A literal result element at the top of the stylesheet (the simplified form) and a data
// element at the top level, which is not a template and is kept as written.
TEST(XPathNames, SimplifiedStylesheetAndTopLevelData) {
  auto data = Parse(kData);
  auto simplified = Parse(
      u"<out xsl:version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform' "
      u"k='{/Файл/Документ/@КНД}'><xsl:value-of select='/Файл/@ИдФайл'/></out>");
  try {
    EXPECT_EQ(TransformToString(*data, *simplified),
              u"<?xml version=\"1.0\"?>\n<out k=\"1151001\">Ф1</out>\n");
  } catch (const KavrinError& e) {
    ADD_FAILURE() << ToUtf8(e.Description());
  }

  auto style = Parse(
      u"<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform' "
      u"xmlns:д='urn:d'><xsl:output method='text'/><д:путь к='{/Файл}'/></xsl:stylesheet>");
  xmlDocPtr copy = xmlCopyDoc(style->Handle(), 1);
  ASSERT_NE(copy, nullptr);
  SpellOutChildAxes(copy);
  XmlDocument rewritten;
  rewritten.Adopt(copy);
  EXPECT_EQ(rewritten.Xml(), style->Xml());
}

}  // namespace
}  // namespace kavrinprt
