// Validation of data against the check carried by its template.
#include <gtest/gtest.h>

#include "Fixtures.h"
#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "recognition/TiffRoutines.h"
#include "recognition/Validation.h"

namespace kavrinprt {
namespace {

using test::FailureOf;
using test::ParseXml;
using test::Utf8;

// Path of the same demonstration template, in the UTF-16 form that ValidateData takes.
std::u16string DemoTemplate() {
  return test::U16Of(test::DemoTemplates() + "/1151001_5.01000_00.tif");
}

// The demonstration declaration as 23XML, as the format-2/3 loader makes it.
std::u16string Demo23Xml(const std::u16string& inn, const std::u16string& year) {
  // Both parameters go into the attributes unescaped, so they must not hold an apostrophe, "&" or
  // "<". The other values are fixed, which leaves the two parameters as the only source of
  // differences between the tests.
  return u"<File sign23xml='MORVA:KAVRINPrt.KAVRINPrint:23XML'>"
         u"<Fragm><Block><ИдФайл v='NO_DEMO'/></Block></Fragm><Fragm><Block>"
         u"<КНД v='1151001'/><ВерФОтч v='5.01000'/><ДатаДок v='05.03.2024'/><НомКорр v='0'/>"
         u"<ОтчетГод v='" +
         year + u"'/><КодНО v='7701'/><ИННЮЛ v='" + inn +
         u"'/>"
         u"<КПП v='770101001'/><НаимОрг v='ООО Ромашка'/><ПрПодп v='1'/><Фамилия v='Иванов'/>"
         u"<Имя v='Иван'/><Отчество v='Иванович'/></Block><Block><ОКТМО v='45382000'/>"
         u"<КБК v='18210101011011000110'/><СумИсч v='125000'/><СумУпл v='120000'/></Block>"
         u"</Fragm></File>";
}

// Codes in document order, so a comparison with a list also checks the order in which the check
// reports its errors.
std::vector<std::string> ErrorCodes(const XmlDocument& report) {
  std::vector<std::string> codes;
  for (xmlNodePtr e : report.SelectNodes(u"//Error"))
    codes.push_back(Utf8(GetAttribute(e, u"code")));
  return codes;
}

// The same check must accept both shapes of data: the sample file and the 23XML built above.
TEST(ValidateData, DemoTemplateAcceptsTheSampleDeclarations) {
  auto xml5 = CreateXmlDocument();
  ASSERT_TRUE(xml5->Load(test::U16Of(test::SamplesFolder() + "/demo.xml")));
  auto xml23 = ParseXml(Demo23Xml(u"7701234567", u"2023"));
  for (const XmlDocument* data : {xml5.get(), xml23.get()}) {
    auto report = ValidateData(DemoTemplate(), *data);
    // An empty report has no errors either, so this line is what shows that the template's check
    // really ran.
    ASSERT_FALSE(report->Empty());
    EXPECT_FALSE(ReportHasErrors(*report)) << Utf8(report->Xml());
  }
}

// An empty ИННЮЛ stands for the missing value and the two-digit year "23" for the malformed one.
TEST(ValidateData, DemoTemplateReportsMissingAndMalformedValues) {
  auto data = ParseXml(Demo23Xml(u"", u"23"));
  auto report = ValidateData(DemoTemplate(), *data);
  EXPECT_TRUE(ReportHasErrors(*report));
  // The data has ОтчетГод before ИННЮЛ, but the report is expected the other way round: the order
  // comes from the check, not from the data.
  EXPECT_EQ(ErrorCodes(*report), (std::vector<std::string>{"ИННЮЛ", "ОтчетГод"}));
  xmlNodePtr inn = report->SelectSingleNode(u"//Error[@code='ИННЮЛ']");
  EXPECT_EQ(Utf8(NodeText(inn)), "Не заполнено обязательное поле «ИНН организации» (ИННЮЛ)");
}

// Makes one-sheet templates with a check of the test's choosing, so that the report's content is
// known beforehand.
class ValidationWithCheck : public ::testing::Test {
 protected:
  // A template whose check writes `reportBody` whatever the data.
  std::u16string TemplateWithCheck(const std::u16string* reportBody) {
    std::map<int32_t, std::vector<std::string>> texts;
    // A null body leaves the tag out of the file altogether, which is not the same as a check that
    // writes nothing.
    if (reportBody)
      texts[kTagCheck] = {
          Utf8(u"<xsl:stylesheet version='1.0' "
               u"xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
               u"<xsl:template match='/'>" +
               *reportBody + u"</xsl:template></xsl:stylesheet>")};
    // Each call writes the same file again, so a template has to be used before the next one is
    // made.
    std::string path = folder.File("t.tif");
    test::WriteRawTemplate(path, {"11510011"}, texts);
    return test::U16Of(path);
  }
  // Holds the template file, so a returned path is good only as long as the fixture lives.
  test::TempDir folder;
};

// An error is an element named exactly Error, in no namespace, at any depth including the root.
// Case, similar names and a default or prefixed namespace each rule it out.
TEST_F(ValidationWithCheck, ErrorElementTest) {
  struct {
    const char* name;
    std::u16string body;
    bool errors;
  } cases[] = {
      {"error deep inside", u"<r><a><b><Error>bad</Error></b></a></r>", true},
      {"error as root", u"<Error/>", true},
      {"other names", u"<r><error/><Errors/><Ошибка/></r>", false},
      {"error in a namespace", u"<r xmlns='urn:report'><Error/></r>", false},
      {"prefixed error", u"<r xmlns:e='urn:report'><e:Error/></r>", false},
  };
  auto data = ParseXml(u"<Файл/>");
  for (const auto& c : cases) {
    auto report = ValidateData(TemplateWithCheck(&c.body), *data);
    EXPECT_EQ(ReportHasErrors(*report), c.errors) << c.name;
  }
}

TEST_F(ValidationWithCheck, TemplateWithoutCheckGivesAnEmptyReport) {
  auto report = ValidateData(TemplateWithCheck(nullptr), *ParseXml(u"<Файл/>"));
  EXPECT_TRUE(report->Empty());
  EXPECT_FALSE(ReportHasErrors(*report));
}

// The terminating message aborts the transformation. That must surface as an exception with this
// number, not as a report without errors.
TEST_F(ValidationWithCheck, FailingCheckKeepsItsNumber) {
  std::u16string body = u"<xsl:message terminate='yes'>stop</xsl:message>";
  KavrinError f = FailureOf([&] { ValidateData(TemplateWithCheck(&body), *ParseXml(u"<Файл/>")); });
  EXPECT_EQ(f.Number(), err::kPlatformServiceBroken);
}

// Covers three calls: a report without errors, one with errors and a caller's document, and one
// with errors and no document to fill.
TEST(CheckValidationReport, FillsTheCallersReportOnlyOnErrors) {
  auto withErrors = ParseXml(u"<r><Error code='x'>bad</Error></r>");
  auto clean = ParseXml(u"<r><Note/></r>");
  const std::string untouched = "<caller><keep/></caller>";

  auto caller = ParseXml(FromUtf8(untouched));
  Steps s;
  EXPECT_NO_THROW(CheckValidationReport(s, *clean, caller.get()));
  // Searched for as a part, since the serialised document may have an XML declaration in front of
  // its root.
  EXPECT_NE(Utf8(caller->Xml()).find(untouched), std::string::npos);

  KavrinError f = FailureOf([&] { CheckValidationReport(s, *withErrors, caller.get()); });
  EXPECT_EQ(f.Number(), err::kDataErrors);
  EXPECT_EQ(Utf8(f.Description()), "Обнаружены ошибки в данных");
  EXPECT_EQ(Utf8(s.step), "");
  // The root changed from "caller" to "r": the report replaces the caller's content and is not
  // added to it.
  EXPECT_EQ(Utf8(NodeName(caller->Root())), "r");
  EXPECT_EQ(caller->SelectNodes(u"//Error").size(), 1u);

  // Without a document to fill, the error is still raised.
  f = FailureOf([&] { CheckValidationReport(s, *withErrors, nullptr); });
  EXPECT_EQ(f.Number(), err::kDataErrors);
}

}  // namespace
}  // namespace kavrinprt
