// What is kept of templates and stylesheets between requests: a template changed on disk
// is read anew, a kept document is never shared with a caller, and several threads may
// use the kept forms at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Fixtures.h"
#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "recognition/Identification.h"
#include "recognition/TiffRoutines.h"
#include "recognition/Validation.h"

namespace kavrinprt {
namespace {

using test::FailureOf;
using test::ParseXml;
using test::Utf8;

// A check stylesheet that reports `word` whatever the data.
std::string CheckWriting(const std::string& word) {
  return "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
         "<xsl:template match='/'><report>" +
         word + "</report></xsl:template></xsl:stylesheet>";
}

// Files are kept only once their times have settled: wait past that.
void LetSettle() {
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
}

class KeptTemplates : public ::testing::Test {
 protected:
  // Writes the template in place: same path, texts of the same length.
  void Write(const std::string& word, const std::string& markupValue) {
    test::WriteRawTemplate(
        path, {"11510011"},
        {{kTagCheck, {CheckWriting(word)}}, {kTagMarkup, {"<m a='" + markupValue + "'/>"}}});
  }
  std::string Reported() {
    auto data = ParseXml(u"<data/>");
    return Utf8(NodeText(ValidateData(U16(), *data)->Root()));
  }
  std::string MarkupValue() {
    return Utf8(GetAttribute(LoadTemplateXml(U16(), kTagMarkup)->Root(), u"a"));
  }
  std::u16string U16() const { return test::U16Of(path); }

  test::TempDir folder;
  std::string path = folder.File("1151001_5.01000_00.tif");
};

TEST_F(KeptTemplates, TemplateChangedOnDiskIsReadAnew) {
  Write("one", "1");
  LetSettle();
  EXPECT_EQ(Reported(), "one");
  EXPECT_EQ(Reported(), "one");
  EXPECT_EQ(MarkupValue(), "1");

  Write("two", "2");  // a fresh change, seen at once
  EXPECT_EQ(Reported(), "two");
  EXPECT_EQ(MarkupValue(), "2");
  LetSettle();
  EXPECT_EQ(Reported(), "two");
  EXPECT_EQ(Reported(), "two");
  EXPECT_EQ(MarkupValue(), "2");

  // A kept template that disappeared fails as any missing one.
  std::filesystem::remove(path);
  KavrinError f = FailureOf([&] { LoadTemplateXml(U16(), kTagMarkup); });
  EXPECT_EQ(f.Number(), err::kTemplateMissing);
  EXPECT_EQ(Utf8(f.Description()), "Отсутствует файл шаблона печати (" + path + ").");
}

TEST_F(KeptTemplates, CallersEditOnlyTheirOwnCopy) {
  Write("one", "1");
  LetSettle();
  for (int i = 0; i < 2; ++i) {
    auto markup = LoadTemplateXml(U16(), kTagMarkup);
    EXPECT_EQ(Utf8(GetAttribute(markup->Root(), u"a")), "1");
    SetAttribute(markup->Root(), u"a", u"edited");
    auto check = LoadTemplateXml(U16(), kTagCheck);
    xmlNodePtr report = check->SelectSingleNode(u"//report");
    ASSERT_NE(report, nullptr);
    xmlNodeSetContent(report, BAD_CAST "edited");
    // The edited copy runs as edited, the next load as stored.
    auto data = ParseXml(u"<data/>");
    auto target = CreateXmlDocument();
    TransformToDocument(*data, *check, *target);
    EXPECT_EQ(Utf8(NodeText(target->Root())), "edited");
  }
  EXPECT_EQ(Reported(), "one");
}

TEST(KeptFolderSearch, EditionsAppearingLaterAreFound) {
  test::TempDir folder, elsewhere;
  auto editions = [&] {
    std::string found;
    for (const std::u16string& p :
         FindTemplateFile(test::U16Of(folder.Path()), u"1151001", u"5.01000"))
      found += Utf8(p.substr(p.size() - 6, 2)) + " ";
    return found;
  };
  test::WriteFile(folder.File("1151001_5.01000_00.tif"), "");
  // A link whose target appears later, outside the folder, leaves the folder as it is.
  ASSERT_EQ(symlink((elsewhere.File("target.tif")).c_str(),
                    (folder.File("1151001_5.01000_05.tif")).c_str()),
            0);
  LetSettle();
  EXPECT_EQ(editions(), "00 ");
  EXPECT_EQ(editions(), "00 ");
  test::WriteFile(elsewhere.File("target.tif"), "");
  EXPECT_EQ(editions(), "00 05 ");

  LetSettle();
  EXPECT_EQ(editions(), "00 05 ");
  test::WriteFile(folder.File("1151001_5.01000_02.tif"), "");
  EXPECT_EQ(editions(), "00 02 05 ");
  LetSettle();
  EXPECT_EQ(editions(), "00 02 05 ");
  std::filesystem::remove(folder.File("1151001_5.01000_00.tif"));
  EXPECT_EQ(editions(), "02 05 ");
}

TEST(KeptStylesheets, EightThreadsAtOnceGiveTheSingleThreadResults) {
  const std::u16string demo = test::U16Of(test::DemoTemplates() + "/1151001_5.01000_00.tif");
  const std::u16string prtXml =
      u"<DOCUMENT knd='1151001' version='5.01000_03' md5='0123456789abcdef0123456789ABCDEF'>"
      u"<SHEET code='11510011' pageNumber='1' width='' height=''/></DOCUMENT>";
  const std::u16string xml23 =
      u"<File sign23xml='MORVA:KAVRINPrt.KAVRINPrint:23XML'><Fragm><Block/></Fragm>"
      u"<Fragm><Block><КНД v='1151001'/><ВерФОтч v='5.01000'/><ИННЮЛ v=''/></Block></Fragm>"
      u"</File>";

  // One round: recognition of both kinds, validation and the markup of the demo template.
  auto round = [&] {
    std::string out;
    for (const std::u16string* text : {&prtXml, &xml23}) {
      DocumentIdentity id = IdentifyDocument(*ParseXml(*text));
      out += Utf8(id.knd + u" " + id.formatVersion + u" " + id.printVersion) +
             (id.isPrtXml ? " prt;" : ";");
    }
    auto report = ValidateData(demo, *ParseXml(xml23));
    for (xmlNodePtr e : report->SelectNodes(u"//Error")) out += Utf8(GetAttribute(e, u"code"));
    out += ";" + std::to_string(LoadTemplateXml(demo, kTagMarkup)->SelectNodes(u"//*").size());
    return out;
  };
  const std::string expected = round();
  ASSERT_NE(expected.find("1151001 5.01000 03 prt;1151001 5.01000 ;"), std::string::npos)
      << expected;
  ASSERT_NE(expected.find("ИННЮЛ"), std::string::npos) << expected;

  std::vector<std::string> results(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < results.size(); ++t)
    threads.emplace_back([&, t] {
      try {
        for (int i = 0; i < 40; ++i) {
          std::string got = round();
          if (got != expected) {
            results[t] = got;
            return;
          }
        }
        results[t] = expected;
      } catch (const KavrinError& e) {
        results[t] = e.what();
      }
    });
  for (std::thread& t : threads) t.join();
  for (const std::string& r : results) EXPECT_EQ(r, expected);
}

}  // namespace
}  // namespace kavrinprt
