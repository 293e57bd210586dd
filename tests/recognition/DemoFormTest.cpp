// The demonstration form and its sample data, through the real loaders and template.
#include <gtest/gtest.h>

#include <set>

#include "Fixtures.h"
#include "errors/OwnErrors.h"
#include "format23/Conv23XML.h"
#include "recognition/Identification.h"
#include "recognition/TiffRoutines.h"
#include "recognition/Validation.h"

namespace kavrinprt {
namespace {

using test::FailureOf;
using test::TempDir;
using test::Utf8;

// Takes the sample declarations through loading, identification, template choice, validation and
// transformation, then holds the result against the template's own markup. LoadSample yields the
// data, ChooseDemoTemplate derives a template path from it, and that one path feeds validation,
// the transform and the markup, so all three come from the same template. Failing samples are
// expected to stop at different stages: loading, template choice or validation.
std::u16string Sample(const std::string& name) {
  return test::U16Of(test::SamplesFolder() + "/" + name);
}

std::unique_ptr<XmlDocument> LoadSample(const std::string& name) {
  return Convert23FileToXml(Sample(name));
}

// The choice rests on the identity read from the data; when no template fits, the KavrinError
// passes through to the caller.
std::u16string ChooseDemoTemplate(const XmlDocument& data) {
  Steps s;
  return ChooseTemplateFile(s, test::U16Of(test::DemoTemplates()), IdentifyDocument(data));
}

std::unique_ptr<XmlDocument> Transform(const std::u16string& templatePath,
                                       const XmlDocument& data) {
  auto transform = LoadTemplateXml(templatePath, kTagTransform);
  auto result = CreateXmlDocument();
  TransformToDocument(data, *transform, *result);
  return result;
}

// Boxes are compared as text, so equal positions must be written alike in markup and transform.
// Left 10, top 20, width 30 and height 5 give "10,20,30,5"; the commas keep 1,23 apart from 12,3.
std::u16string Box(xmlNodePtr field) {
  return GetAttribute(field, u"left") + u"," + GetAttribute(field, u"top") + u"," +
         GetAttribute(field, u"width") + u"," + GetAttribute(field, u"height");
}

TEST(DemoForm, BothSampleFormatsGiveTheSameDeclaration) {
  auto text = LoadSample("demo.txt");
  auto xml = LoadSample("demo.xml");
  DocumentIdentity id = IdentifyDocument(*text);
  EXPECT_FALSE(id.isPrtXml);
  EXPECT_EQ(Utf8(id.knd + u" " + id.formatVersion), "1151001 5.01000");
  EXPECT_EQ(Utf8(IdentifyDocument(*xml).formatVersion), "5.01000");

  const std::u16string path = ChooseDemoTemplate(*text);
  EXPECT_EQ(Utf8(path), test::DemoTemplates() + "/1151001_5.01000_00.tif");
  EXPECT_EQ(Utf8(ChooseDemoTemplate(*xml)), Utf8(path));
  for (const XmlDocument* data : {text.get(), xml.get()})
    EXPECT_FALSE(ReportHasErrors(*ValidateData(path, *data)));

  auto fromText = Transform(path, *text);
  auto fromXml = Transform(path, *xml);
  EXPECT_EQ(Utf8(fromText->Xml()), Utf8(fromXml->Xml()));
  EXPECT_EQ(fromText->SelectNodes(u"/DOCUMENT/SHEET").size(), 2u);
  // The expected text starts in the middle of a word, so a shift in where the name is split
  // between fields shows up here.
  EXPECT_EQ(Utf8(NodeText(fromText->SelectSingleNode(u"//DOCFIELD[@code='НаимОрг2']"))),
            "стью \"Ромашка-Демо\"");
  EXPECT_EQ(Utf8(NodeText(fromText->SelectSingleNode(u"//DOCFIELD[@code='СумДоплата']"))), "5000");
}

// Every printed field the transform writes has its box on the page of its sheet, and no two
// share one: the markup and the transform are written apart and must agree.
TEST(DemoForm, TransformWritesOnlyBoxesOfTheMarkup) {
  auto data = LoadSample("demo.txt");
  const std::u16string path = ChooseDemoTemplate(*data);
  auto markup = LoadTemplateXml(path, kTagMarkup);
  auto document = Transform(path, *data);
  for (xmlNodePtr sheet : document->SelectNodes(u"/DOCUMENT/SHEET")) {
    const std::u16string code = GetAttribute(sheet, u"code");
    // Sheets are paired with markup pages by code, not by position.
    xmlNodePtr page = markup->SelectSingleNode(u"/*/SHEET[@code='" + code + u"']");
    // Stops the test before a null page becomes the context of the relative query below.
    ASSERT_NE(page, nullptr) << Utf8(code);
    std::set<std::u16string> pageBoxes, used;
    // An XPath != is false for a missing attribute, so fields lacking print or code are left out,
    // as are those with an empty code.
    for (xmlNodePtr f : markup->SelectNodes(u"DOCFIELD[@print!='0' and @code!='']", page))
      pageBoxes.insert(Box(f));
    for (xmlNodePtr f : document->SelectNodes(u"DOCFIELD[@print!='0']", sheet)) {
      EXPECT_TRUE(pageBoxes.count(Box(f))) << Utf8(code + u" " + GetAttribute(f, u"code"));
      // The insertion reports false when an earlier field of this sheet already took the box.
      EXPECT_TRUE(used.insert(Box(f)).second) << Utf8(code + u" " + Box(f));
    }
    // Catches the opposite gap, a markup box that no field fills: with 12 boxes on the page and 11
    // used, the checks above pass and this one fails.
    EXPECT_EQ(used.size(), pageBoxes.size()) << Utf8(code);
  }
}

TEST(DemoForm, FailingSamples) {
  auto errors = LoadSample("demo-errors.txt");
  auto report = ValidateData(ChooseDemoTemplate(*errors), *errors);
  EXPECT_EQ(report->SelectNodes(u"//Error").size(), 2u);

  auto unknown = LoadSample("unknown-knd.txt");
  // Loading stays outside the lambda, so the expected failure can come only from identification or
  // the choice of template.
  KavrinError f = FailureOf([&] { ChooseDemoTemplate(*unknown); });
  EXPECT_EQ(f.Number(), err::kTemplateMissing);
  EXPECT_EQ(Utf8(f.Description()),
            Utf8(u"Отсутствует файл шаблона печати (" + test::U16Of(test::DemoTemplates()) +
                 u"/1151999_5.01000_??.tif)"));

  // These two are refused while loading, before any template is looked for.
  for (const char* bad : {"bad-character.txt", "bad-signature.txt"})
    EXPECT_EQ(FailureOf([&] { LoadSample(bad); }).Number(), err::kNotFormat23) << bad;
}

}  // namespace
}  // namespace kavrinprt
