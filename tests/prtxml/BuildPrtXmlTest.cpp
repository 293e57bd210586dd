// The template's transform into prtXML: version variants, the checks of its result and the
// identifiers stamped on the document.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "PrtXmlFixtures.h"
#include "errors/OwnErrors.h"
#include "prtxml/ConvPrtXML.h"

namespace kavrinprt::test {
namespace {

// Runs BuildPrtXml on a small in-memory document with stylesheets put together from text, then
// checks the rewritten document or the error raised. Rule and RootRule write template rules,
// Stylesheet wraps them, and Build passes the result on under tag 50200, beside page markup under
// tag 50100. The call changes the passed document in place, so each run starts from a newly parsed
// kData. Failures are caught with FailureOf and judged by number and by text.
const std::u16string kTemplatePath = u"/templates/1151001_5.01000_00.tif";
const std::u16string kData = u"<Файл ВерсФорм=\"5.01\"><Документ КНД=\"1151001\"/></Файл>";
// One page without fields: a sheet of code 00000001 finds its page here, a sheet of another code
// does not.
const std::u16string kMarkup = u"<PAGES><SHEET code=\"00000001\"/></PAGES>";

// A template rule writing one sheet that names the rule.
std::u16string Rule(const std::u16string& match, const std::u16string& mode,
                    const std::u16string& name) {
  // An empty `mode` leaves the attribute out, which makes a rule of the default mode. The literal
  // rule attribute travels into the result, so the first sheet tells which rule ran.
  return u"<xsl:template match=\"" + match + u"\"" +
         (mode.empty() ? u"" : u" mode=\"" + mode + u"\"") +
         u"><DOCUMENT knd=\"1151001\" version=\"5.01000_00\"><SHEET code=\"00000001\" rule=\"" +
         name + u"\"/></DOCUMENT></xsl:template>";
}

// A rule of the root writing `content` into the DOCUMENT element.
std::u16string RootRule(const std::u16string& content) {
  // `content` goes in as raw markup, so it has to be well-formed.
  return u"<xsl:template match=\"/\"><DOCUMENT knd=\"1151001\" version=\"5.01000_00\">" + content +
         u"</DOCUMENT></xsl:template>";
}

std::u16string Stylesheet(const std::u16string& rules) {
  // The rules keep the order they are passed in; that matters where two rules of equal priority
  // match and the last one applies.
  return u"<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">" +
         rules + u"</xsl:stylesheet>";
}

std::u16string Build(const std::u16string& transform, XmlDocument& data) {
  // Recipient(std::nullopt) raises number 5 when the recipient is looked up, so this works only
  // because kMarkup has no recipient field.
  BuildPrtXml(kTemplatePath, data, Recipient(std::nullopt),
              Template({{50200, transform}, {50100, kMarkup}}));
  xmlNodePtr sheet = data.SelectSingleNode(u"/DOCUMENT/SHEET");
  // The fallback text equals no rule name, so a missing sheet shows up as a failed comparison
  // instead of a null node being read.
  return sheet ? GetAttribute(sheet, u"rule") : u"(no sheet)";
}

struct VariantCase {
  const char* what;
  std::u16string rules;
  // The rule attribute expected on the first sheet of the result.
  std::u16string applied;
};

TEST(BuildPrtXml, VersionVariantsReplaceTheRulesOfTheSameMatch) {
  // The built-in root rule reaches Файл in the default mode, so a rule left in a mode of its own
  // is not run. That is why v9.9.99 loses to "general", while v3.0.30 is applied only if it has
  // taken over the default mode. In the fifth case the plain "last rule applies" order would give
  // v3.0.32, so the expected v3.0.30 shows that the names have a precedence of their own.
  const VariantCase cases[] = {
      {"a known variant replaces the general rule",
       Rule(u"Файл", u"", u"general") + Rule(u"Файл", u"v3.0.30", u"v3.0.30"), u"v3.0.30"},
      {"the last known name also applies",
       Rule(u"Файл", u"", u"general") + Rule(u"Файл", u"v3.0.32", u"v3.0.32"), u"v3.0.32"},
      {"an unknown version name keeps its mode",
       Rule(u"Файл", u"", u"general") + Rule(u"Файл", u"v9.9.99", u"v9.9.99"), u"general"},
      {"an earlier name wins over a later one",
       Rule(u"Файл", u"", u"general") + Rule(u"Файл", u"v2.3.30", u"v2.3.30") +
           Rule(u"Файл", u"v3.0.30", u"v3.0.30"),
       u"v2.3.30"},
      {"v3.0.30 wins over v3.0.32 whatever their order",
       Rule(u"Файл", u"v3.0.30", u"v3.0.30") + Rule(u"Файл", u"v3.0.32", u"v3.0.32"), u"v3.0.30"},
      // Both rules stay: of two rules of equal priority the last one applies.
      {"match texts differing in spacing do not replace each other",
       Rule(u" Файл", u"v3.0.30", u"v3.0.30") + Rule(u"Файл", u"", u"general"), u"general"},
  };
  for (const auto& c : cases) {
    // Build overwrites its document, so sharing one between cases would feed a result back in as
    // data.
    auto data = Parse(kData);
    EXPECT_EQ(Utf8(Build(Stylesheet(c.rules), *data)), Utf8(c.applied)) << c.what;
  }
}

TEST(BuildPrtXml, VariantRulesStillCallableInTheirModeWhenUnknown) {
  // A rule of an unknown version name runs only where the stylesheet calls its mode.
  const std::u16string rules =
      u"<xsl:template match=\"Файл\"><DOCUMENT><xsl:apply-templates select=\".\" "
      u"mode=\"v9.9.99\"/></DOCUMENT></xsl:template>"
      u"<xsl:template match=\"Файл\" mode=\"v9.9.99\"><SHEET code=\"00000001\" "
      u"rule=\"v9.9.99\"/></xsl:template>";
  auto data = Parse(kData);
  // The default rule writes no rule attribute itself; the value can come only from the rule
  // reached through its mode.
  EXPECT_EQ(Utf8(Build(Stylesheet(rules), *data)), "v9.9.99");
}

TEST(BuildPrtXml, TemplateWithoutTransformFailsBeforeTouchingTheData) {
  auto data = Parse(kData);
  KavrinError e = FailureOf([&] {
    BuildPrtXml(kTemplatePath, *data, Recipient(std::nullopt), Template({{50100, kMarkup}}));
  });
  // Tag 50200 is absent, so the loader returns an empty document for it, and that has to be
  // reported as a missing transform.
  EXPECT_EQ(e.Number(), err::kPrintDocumentFault);
  EXPECT_EQ(Utf8(e.Description()),
            "Ошибка подготовки страниц документа. Отсутствует преобразование. Необходимо "
            "обновить шаблон печати /templates/1151001_5.01000_00.tif.");
  // Both sides are serialised by the same code, so the comparison does not depend on how kData
  // itself is spelled.
  EXPECT_EQ(Utf8(data->Xml()), Utf8(Parse(kData)->Xml()));
}

TEST(BuildPrtXml, TransformWithoutSheetsFails) {
  auto data = Parse(kData);
  // The transform runs without error but writes a PAGE, not a SHEET, so the failure comes from the
  // check of the result.
  KavrinError e = FailureOf([&] { Build(Stylesheet(RootRule(u"<PAGE/>")), *data); });
  EXPECT_EQ(e.Number(), err::kPrintDocumentFault);
  EXPECT_EQ(Utf8(e.Description()),
            "Ошибка подготовки страниц документа. Не корректные данные документа. Убедитесь, "
            "что данные соответствуют утверждённой схеме.");
  // The document keeps what the transform made of it, for the diagnostic copy.
  EXPECT_NE(data->SelectSingleNode(u"/DOCUMENT/PAGE"), nullptr);
}

TEST(BuildPrtXml, DocumentAndEverySheetGetTheirOwnIdentifier) {
  // The three sheets are identical, so their identifiers cannot differ because of their content.
  const std::u16string rules =
      RootRule(u"<SHEET code=\"00000001\"/><SHEET code=\"00000001\"/><SHEET code=\"00000001\"/>");
  auto data = Parse(kData);
  Build(Stylesheet(rules), *data);

  std::set<std::string> identifiers;
  // Eight digits, the fixed "5" and 23 more make the 32 digits of an identifier.
  const std::regex signedGuid("[0-9A-F]{8}5[0-9A-F]{23}");
  // The root carries its identifier in md5, the sheets carry theirs in guid.
  std::vector<std::u16string> values = {GetAttribute(data->Root(), u"md5")};
  for (xmlNodePtr sheet : data->SelectNodes(u"/DOCUMENT/SHEET"))
    values.push_back(GetAttribute(sheet, u"guid"));
  ASSERT_EQ(values.size(), 4u);
  for (const auto& v : values) {
    EXPECT_TRUE(std::regex_match(Utf8(v), signedGuid)) << Utf8(v);
    identifiers.insert(Utf8(v));
  }
  // The set drops duplicates, so four entries mean that the document and its three sheets all
  // differ.
  EXPECT_EQ(identifiers.size(), 4u);
  EXPECT_EQ(Utf8(GetAttribute(data->Root(), u"knd")), "1151001");
}

TEST(BuildPrtXml, SheetFaultsCarryThePagesPrefix) {
  const std::u16string rules = RootRule(u"<SHEET code=\"99999999\"/>");
  auto data = Parse(kData);
  KavrinError e = FailureOf([&] { Build(Stylesheet(rules), *data); });
  EXPECT_EQ(e.Number(), err::kPrintDocumentFault);
  // The second sentence is the text BuildSheets raises alone for an unknown code; BuildPrtXml puts
  // the first in front and keeps the number.
  EXPECT_EQ(Utf8(e.Description()),
            "Ошибка подготовки страниц документа. Неизвестный код формы страницы.");
}

TEST(BuildPrtXml, ForeignFailuresCarryTheStepTexts) {
  // The recipient field of the page with the parameter unset: the collection's number 5.
  const std::u16string rules = RootRule(u"<SHEET code=\"00000001\"/>");
  const std::u16string markup =
      u"<PAGES><SHEET code=\"00000001\"><DOCFIELD code=\"\" code2=\"Recipient\" print=\"1\" "
      u"left=\"1\" top=\"2\" width=\"3\" height=\"4\"/></SHEET></PAGES>";
  auto data = Parse(kData);
  KavrinError e = FailureOf([&] {
    BuildPrtXml(kTemplatePath, *data, Recipient(std::nullopt),
                Template({{50200, Stylesheet(rules)}, {50100, markup}}));
  });
  // The number of the failed lookup is passed on unchanged. Only the description grows, with the
  // outer step first, then the inner step, then the original text.
  EXPECT_EQ(e.Number(), 5);
  EXPECT_EQ(Utf8(e.Description()),
            "Уточнение prtXML : Копирование полей специальных значений из шаблона : Элемент "
            "коллекции не найден.");
}

TEST(BuildPrtXml, TransformThatFailsToRunKeepsTheServiceFailure) {
  // The stylesheet is valid and loads; terminate="yes" stops it only while it runs.
  const std::u16string rules =
      u"<xsl:template match=\"/\"><xsl:message terminate=\"yes\">стоп</xsl:message>"
      u"</xsl:template>";
  auto data = Parse(kData);
  KavrinError e = FailureOf([&] { Build(Stylesheet(rules), *data); });
  EXPECT_EQ(e.Number(), err::kPlatformServiceBroken);
  // rfind with position 0 can match only at the start, so npos means that the text does not begin
  // with the pages prefix.
  EXPECT_EQ(Utf8(e.Description()).rfind("Ошибка подготовки", 0), std::string::npos);
}

}  // namespace
}  // namespace kavrinprt::test
