/*
 * Checks how format 2/3 text becomes a 23XML document: the tree that is built, the message for
 * each kind of syntax error, and the saved bytes. Text usually goes through Convert, which binds
 * it to a Stream23 and calls the converter, so no file or code page takes part. Results are
 * compared as whole serialised strings made with File23, or by XPath where the document is large.
 * Failures are caught as KavrinError and compared by number and description.
 */
#include <gtest/gtest.h>

#include <libxml/tree.h>

#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "format23/Conv23XML.h"
#include "format23/Stream23.h"
#include "support/FailureOf.h"

namespace kavrinprt {
namespace {

// The body has to be given as the serialiser writes it: empty elements as <Fragm/>, special
// characters escaped, no white space between elements. The line feed after the root belongs to the
// expected text.
std::u16string File23(std::u16string_view body) {
  return u"<File sign23xml=\"MORVA:KAVRINPrt.KAVRINPrint:23XML\">" + std::u16string(body) +
         u"</File>\n";
}

std::unique_ptr<XmlDocument> Convert(const std::u16string& text) {
  Stream23 s;
  s.Assign23Text(text);
  return Convert23StreamToXml(s);
}

// A separator counts only when data follows it: "@@@" twice before КНД gives an empty <Fragm/>
// between two full ones, while "###" and "@@@" at the end give nothing. A name ends at the first
// colon, so "Адрес:ул. Мира: д. 1 " keeps its second colon and its last space in the value. "\n\r"
// is one line end and leaves no empty line between Б and В.
TEST(Convert23StreamToXml, BuildsFragmentsBlocksAndDataElements) {
  struct {
    const char* what;
    std::u16string text;
    std::u16string xml;
  } cases[] = {
      {"the two-fragment example",
       u"ИдФайл:ABC\r\n@@@\r\nКНД:1151001\r\n###\r\nВерФОтч:5.01\r\n===",
       File23(u"<Fragm><Block><ИдФайл v=\"ABC\"/></Block></Fragm>"
              u"<Fragm><Block><КНД v=\"1151001\"/></Block><Block><ВерФОтч v=\"5.01\"/></Block>"
              u"</Fragm>")},
      {"three fragments, the second empty", u"ИдФайл:1\r\n@@@\r\n@@@\r\nКНД:2",
       File23(u"<Fragm><Block><ИдФайл v=\"1\"/></Block></Fragm><Fragm/>"
              u"<Fragm><Block><КНД v=\"2\"/></Block></Fragm>")},
      {"doubled block separator", u"ИдФайл:1\r\n###\r\n###\r\nА:2",
       File23(u"<Fragm><Block><ИдФайл v=\"1\"/></Block><Block/><Block><А v=\"2\"/></Block>"
              u"</Fragm>")},
      {"block separator after a fragment separator", u"ИдФайл:1\r\n@@@\r\n###\r\nА:2",
       File23(u"<Fragm><Block><ИдФайл v=\"1\"/></Block></Fragm>"
              u"<Fragm><Block/><Block><А v=\"2\"/></Block></Fragm>")},
      {"separators at the end add nothing", u"ИдФайл:1\r\n###\r\n@@@\r\n",
       File23(u"<Fragm><Block><ИдФайл v=\"1\"/></Block></Fragm>")},
      {"separators before the end marker add nothing", u"ИдФайл:1\r\n@@@\r\n===\r\n@@@",
       File23(u"<Fragm><Block><ИдФайл v=\"1\"/></Block></Fragm>")},
      {"values kept exactly", u"ИдФайл:1\r\nКНД:\r\nАдрес:ул. Мира: д. 1 \r\nА:<&\"'>",
       File23(u"<Fragm><Block><ИдФайл v=\"1\"/><КНД v=\"\"/><Адрес v=\"ул. Мира: д. 1 \"/>"
              u"<А v=\"&lt;&amp;&quot;'&gt;\"/></Block></Fragm>")},
      {"nothing after the end marker is examined", u"ИдФайл:1\r\n===\r\n\tплохо\r\n\r\n5КНД:1\x1A",
       File23(u"<Fragm><Block><ИдФайл v=\"1\"/></Block></Fragm>")},
      {"every line end", u"ИдФайл:1\nА:2\rБ:3\n\rВ:4\r\nГ:5",
       File23(u"<Fragm><Block><ИдФайл v=\"1\"/><А v=\"2\"/><Б v=\"3\"/><В v=\"4\"/><Г v=\"5\"/>"
              u"</Block></Fragm>")},
      {"name characters", u"ИдФайл:1\r\n_x:1\r\nА1.б-в_г·:2",
       File23(u"<Fragm><Block><ИдФайл v=\"1\"/><_x v=\"1\"/><А1.б-в_г· v=\"2\"/></Block>"
              u"</Fragm>")},
  };
  for (const auto& c : cases) {
    std::unique_ptr<XmlDocument> doc;
    try {
      doc = Convert(c.text);
    } catch (const KavrinError& e) {
      ADD_FAILURE() << c.what << ": " << e.what();
      // There is no document to compare after a failure, but the remaining cases still run.
      continue;
    }
    EXPECT_EQ(doc->Xml(), c.xml) << c.what;
  }
}

// Data of thousands of distinct tag names (more than the document's dictionary takes): every
// element keeps its name and value through selection, copying and serialising.
TEST(Convert23StreamToXml, ThousandsOfDistinctNamesAreAllKept) {
  // Each round adds one new name and one more КНД, so unique and repeated names alternate in the
  // same block.
  constexpr int kNames = 5000;
  std::u16string text = u"ИдФайл:1\r\n";
  for (int k = 0; k < kNames; ++k)
    text += u"Имя" + DecimalText(k) + u":" + DecimalText(k * 7) + u"\r\nКНД:" + DecimalText(k) +
            u"\r\n";
  auto doc = Convert(text);
  // Both ends of the range and the two sides of a power of two. The value is seven times the
  // number in the name, so 2048 must give 14336 and a mix-up between neighbours would show.
  for (int k : {0, 1, 2047, 2048, 4999}) {
    const std::u16string name = u"Имя" + DecimalText(k);
    EXPECT_EQ(NodeText(doc->SelectSingleNode(u"/File/Fragm/Block/" + name + u"/@v")),
              DecimalText(k * 7))
        << k;
  }
  EXPECT_EQ(doc->SelectNodes(u"/File/Fragm/Block/КНД").size(), size_t(kNames));
  // One ИдФайл plus two elements a round: 2 * 5000 + 1 = 10001.
  EXPECT_EQ(doc->SelectNodes(u"/File/Fragm/Block/*").size(), size_t(2 * kNames + 1));
  // A copy and a reparse of the text are the same document.
  std::unique_ptr<XmlDocument> copy = CreateXmlDocument();
  copy->CopyFrom(*doc);
  EXPECT_EQ(copy->Xml(), doc->Xml());
  auto back = CreateXmlDocument();
  ASSERT_TRUE(back->LoadXml(doc->Xml()));
  EXPECT_EQ(back->Xml(), doc->Xml());
}

// Lines and columns count from 1: in "Б:1234567" the tab comes after nine characters, so it is
// reported in column 10. Character codes are printed as signed 16-bit numbers, so U+9000 gives
// 36864 - 65536 = -28672. The signature is checked first and is case-sensitive, so a byte-order
// mark or a space before it gives the signature message and not one about a character.
TEST(Convert23StreamToXml, SyntaxErrorsGiveTheirExactMessages) {
  struct {
    // A string object and not a pointer, because one case contains a NUL; it is built with its
    // length, 8, or it would end before that character.
    std::u16string text;
    std::u16string message;
  } cases[] = {
      {u"\uFEFFИдФайл:1", u"Не найдена сигнатура «ИдФайл:»."},
      {u" ИдФайл:1", u"Не найдена сигнатура «ИдФайл:»."},
      {u"идфайл:1", u"Не найдена сигнатура «ИдФайл:»."},
      {u"ИдФайл", u"Не найдена сигнатура «ИдФайл:»."},
      {u"", u"Не найдена сигнатура «ИдФайл:»."},
      {u"<Файл/>", u"Не найдена сигнатура «ИдФайл:»."},
      {u"ИдФайл:1\r\nА:2\r\nБ:1234567\t9",
       u"Встретился недопустимый символ с ASCII кодом 9 (строка 3, столбец 10)."},
      {u"ИдФайл:1\r\nА:2\r\n\x1A",
       u"Встретился недопустимый символ с ASCII кодом 26 (строка 3, столбец 1)."},
      {std::u16string(u"ИдФайл:\0", 8),
       u"Встретился недопустимый символ с ASCII кодом 0 (строка 1, столбец 8)."},
      {u"ИдФайл:1\r\nА:\u8000",
       u"Встретился недопустимый символ с ASCII кодом -32768 (строка 2, столбец 3)."},
      {u"ИдФайл:1\r\nА:\uFFFF",
       u"Встретился недопустимый символ с ASCII кодом -1 (строка 2, столбец 3)."},
      // Past the first blocks of a line, and in the last unit of a block.
      {u"ИдФайл:1\r\nА:12345678901234567890\x1F" u"1",
       u"Встретился недопустимый символ с ASCII кодом 31 (строка 2, столбец 23)."},
      {u"ИдФайл:1\r\nА:1234567890123\u9000",
       u"Встретился недопустимый символ с ASCII кодом -28672 (строка 2, столбец 16)."},
      {u"ИдФайл:1\r\n###\t",
       u"Встретился недопустимый символ с ASCII кодом 9 (строка 2, столбец 4)."},
      {u"ИдФайл:1\r\nА:2\r\n\r\n", u"Встретилась пустая строка (строка 3)."},
      {u"ИдФайл:1\n\nА:2", u"Встретилась пустая строка (строка 2)."},
      {u"ИдФайл:1\r\n5КНД:1", u"Некорректное имя тэга «5КНД» (строка 2)."},
      {u"ИдФайл:1\r\nКНД", u"Некорректное имя тэга «» (строка 2)."},
      {u"ИдФайл:1\r\n### ", u"Некорректное имя тэга «» (строка 2)."},
      {u"ИдФайл:1\r\n:1", u"Некорректное имя тэга «» (строка 2)."},
      {u"ИдФайл:1\r\nК Н Д:1", u"Некорректное имя тэга «К Н Д» (строка 2)."},
      {u"ИдФайл:1\r\n-А:1", u"Некорректное имя тэга «-А» (строка 2)."},
      {u"ИдФайл:1\r\nА№:1", u"Некорректное имя тэга «А№» (строка 2)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    const KavrinError e = test::FailureOf([&] { Convert(c.text); });
    // The number is the same for every case, so only the description tells the errors apart.
    EXPECT_EQ(e.Number(), err::kNotFormat23);
    EXPECT_EQ(e.Description(), c.message);
  }
}

TEST(Convert23StreamToXml, ResultIsA23XmlDocumentThatSavesInWindows1251) {
  auto doc = Convert(u"ИдФайл:Ёж\r\n@@@\r\nКНД:1151001");
  xmlNodePtr root = doc->Root();
  // Without a namespace on the root, plain paths such as /File/Fragm find the elements.
  EXPECT_EQ(root->ns, nullptr);
  EXPECT_EQ(GetAttribute(root, u"sign23xml"), u"MORVA:KAVRINPrt.KAVRINPrint:23XML");
  EXPECT_EQ(NodeText(doc->SelectSingleNode(u"/File/Fragm[2]/Block/КНД/@v")), u"1151001");
  std::string bytes = doc->SaveToBytes();
  // rfind with position 0 is a prefix test: the declaration must be the very first bytes.
  EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"windows-1251\"?>", 0), 0u) << bytes;
  // Ё and ж are one byte each in windows-1251, A8 and E6; in UTF-8 they would take two bytes each.
  EXPECT_NE(bytes.find("v=\"\xA8\xE6\""), std::string::npos) << bytes;
  // The text round-trips through the XML loader unchanged.
  auto back = CreateXmlDocument();
  ASSERT_TRUE(back->LoadXml(doc->Xml()));
  EXPECT_EQ(back->Xml(), doc->Xml());
}

TEST(Convert23StreamToXml, StreamFailuresPassThroughUnchanged) {
  // Neither a file nor a string has been assigned. The stream's own number must arrive, not the
  // converter's kNotFormat23.
  Stream23 unbound;
  const KavrinError e = test::FailureOf([&] { Convert23StreamToXml(unbound); });
  EXPECT_EQ(e.Number(), err::kGeneral);
  EXPECT_EQ(e.Description(), u"Поток не привязан к файлу или строке.");
}

}  // namespace
}  // namespace kavrinprt
