// The print document of the demonstration declaration, built with the committed sample
// template read through the rendering engine.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "PrtXmlFixtures.h"
#include "errors/OwnErrors.h"
#include "format23/Conv23XML.h"
#include "prtxml/ConvPrtXML.h"
#include "recognition/Identification.h"

namespace kavrinprt::test {
namespace {

// Converts the sample declaration from its text or XML form, turns it into a print document with
// the sample template, and compares the results as serialized text. BuildSample supplies the
// finished documents, and WithoutIdentifiers reduces each to comparable text by removing
// attributes from the document itself, so checks on a document come before that call. The same
// pair of helpers serves the comparison of formats and the run on several threads.
const std::u16string kSamples = FromUtf8(KAVRINPRT_SOURCE_DIR "/samples");
const std::u16string kTemplate = kSamples + u"/templates/1151001_5.01000_00.tif";
const std::u16string kRecipient = u"ИФНС России № 1 по г. Москве";

std::unique_ptr<XmlDocument> BuildSample(const std::u16string& dataFile) {
  auto document = Convert23FileToXml(kSamples + u"/" + dataFile);
  // Works in place: the converted data document becomes the print document that is returned.
  BuildPrtXml(kTemplate, *document, Recipient(kRecipient));
  return document;
}

// The document's text without its identifiers, which differ on every build.
std::string WithoutIdentifiers(XmlDocument& document) {
  xmlUnsetProp(document.Root(), reinterpret_cast<const xmlChar*>("md5"));
  for (xmlNodePtr sheet : document.SelectNodes(u"/DOCUMENT/SHEET"))
    xmlUnsetProp(sheet, reinterpret_cast<const xmlChar*>("guid"));
  return Utf8(document.Xml());
}

TEST(TemplateBuild, BothDataFormatsGiveTheSamePrintDocument) {
  auto fromText = BuildSample(u"demo.txt");
  auto fromXml = BuildSample(u"demo.xml");

  for (XmlDocument* document : {fromText.get(), fromXml.get()}) {
    DocumentIdentity identity = IdentifyDocument(*document);
    EXPECT_TRUE(identity.isPrtXml);
    EXPECT_EQ(Utf8(identity.knd), "1151001");
    EXPECT_EQ(Utf8(identity.formatVersion), "5.01000");
    EXPECT_EQ(Utf8(identity.printVersion), "00");

    const auto sheets = document->SelectNodes(u"/DOCUMENT/SHEET");
    ASSERT_EQ(sheets.size(), 2u);
    // Every printed field has received its print attributes from the page markup.
    for (xmlNodePtr field : document->SelectNodes(u"/DOCUMENT/SHEET/DOCFIELD[@print!='0']"))
      EXPECT_FALSE(GetAttribute(field, u"dataType").empty()) << Utf8(NodeXml(field));
    // In XPath @code='' matches only an attribute that is present and empty; a field with no code
    // attribute would not be found.
    xmlNodePtr recipient =
        document->SelectSingleNode(u"/DOCUMENT/SHEET/DOCFIELD[@code='' and @code2='Recipient']");
    ASSERT_NE(recipient, nullptr);
    EXPECT_EQ(Utf8(NodeText(recipient)), Utf8(kRecipient));
  }
  EXPECT_EQ(WithoutIdentifiers(*fromText), WithoutIdentifiers(*fromXml));
}

TEST(TemplateBuild, EightThreadsAtOnceBuildTheSameDocument) {
  // The template's kept texts and compiled forms serve all threads together.
  auto single = BuildSample(u"demo.txt");
  const std::string expected = WithoutIdentifiers(*single);
  // Sized before any thread starts, so the elements never move and each thread writes only its own
  // without a lock. The index t is captured by value because the loop goes on changing it.
  std::vector<std::string> results(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < results.size(); ++t)
    threads.emplace_back([&, t] {
      // An exception leaving a thread function would end the whole process, so its text goes into
      // the result and fails the comparison after the joins.
      try {
        for (int i = 0; i < 25; ++i) {
          // Even rounds read the XML and odd ones the text, so both conversions overlap across
          // threads.
          auto built = BuildSample(i % 2 ? u"demo.txt" : u"demo.xml");
          results[t] = WithoutIdentifiers(*built);
          // Stopping here keeps the differing text for the final check instead of letting a later
          // good round overwrite it.
          if (results[t] != expected) return;
        }
      } catch (const KavrinError& e) {
        results[t] = e.what();
      }
    });
  for (std::thread& t : threads) t.join();
  for (const std::string& r : results) EXPECT_EQ(r, expected);
}

TEST(TemplateBuild, FailuresOfTheTemplateAndTheParameter) {
  auto document = Convert23FileToXml(kSamples + u"/demo.xml");
  // The recipient is absent here, not empty. The expected description puts the names of the steps
  // being carried out before the error's own text.
  KavrinError e = FailureOf([&] { BuildPrtXml(kTemplate, *document, Recipient(std::nullopt)); });
  EXPECT_EQ(e.Number(), 5);
  EXPECT_EQ(Utf8(e.Description()),
            "Уточнение prtXML : Копирование полей специальных значений из шаблона : Элемент "
            "коллекции не найден.");

  const std::u16string missing = kSamples + u"/templates/1151001_5.01000_07.tif";
  // Loaded afresh because the failed build above worked on the document in place and may have left
  // it partly changed.
  document = Convert23FileToXml(kSamples + u"/demo.xml");
  e = FailureOf([&] { BuildPrtXml(missing, *document, Recipient(kRecipient)); });
  EXPECT_EQ(e.Number(), err::kTemplateMissing);
  EXPECT_EQ(Utf8(e.Description()), "Отсутствует файл шаблона печати (" + Utf8(missing) + ").");
}

}  // namespace
}  // namespace kavrinprt::test
