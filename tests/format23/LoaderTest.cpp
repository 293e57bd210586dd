/*
 * Checks how a data file or a string is loaded as XML or as format 2/3, and which error comes out
 * when neither works. Most tests write bytes into a temporary folder, often through Encode to get
 * a given code page, and then call Convert23FileToXml. Good results go through Expect23Xml or are
 * compared as serialised text; failures come back from LoadFailure as an error whose number and
 * description are compared. Permission and lock cases depend on which process and user does the
 * reading, so some loads run through RunUnprivileged.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "TestSupport.h"
#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "format23/Conv23XML.h"

namespace kavrinprt {
namespace {

using test::FailureOf;
using test::RunUnprivileged;
using test::TempDir;

// Two fragments, the second with two blocks; Expect23Xml looks up values at exactly these places,
// so the two must change together.
const std::u16string kData23 =
    u"ИдФайл:NO_NDS_1_2_3\r\nВерсПрог:Бухгалтерия\r\n@@@\r\nКНД:1151001\r\nВерФОтч:5.01\r\n"
    u"###\r\nИНН:7701234567\r\n===\r\n";

std::string Encode(const std::u16string& text, const char* charset) {
  iconv_t cd = iconv_open(charset, "UTF-8");
  std::string in = ToUtf8(text);
  // Room for the worst case used here: an ASCII byte doubles in UTF-16, Cyrillic letters do not
  // grow, and the 16 spare bytes hold a byte-order mark.
  std::string out(in.size() * 2 + 16, '\0');
  char* ip = in.data();
  char* op = out.data();
  size_t il = in.size(), ol = out.size();
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  EXPECT_NE(r, static_cast<size_t>(-1));
  // iconv lowers ol by what it writes, so the difference is the length used. "<a/>" in UTF-16 gets
  // 4 * 2 + 16 = 24 bytes, uses 2 + 8 and leaves 14, so 10 remain.
  out.resize(out.size() - ol);
  return out;
}

KavrinError LoadFailure(const std::u16string& path) {
  SCOPED_TRACE("loading " + ToUtf8(path));
  return FailureOf([&] { Convert23FileToXml(path); });
}

void Expect23Xml(const XmlDocument& doc) {
  EXPECT_EQ(GetAttribute(doc.Root(), u"sign23xml"), u"MORVA:KAVRINPrt.KAVRINPrint:23XML");
  EXPECT_EQ(NodeText(doc.SelectSingleNode(u"/File/Fragm[1]/Block/ВерсПрог/@v")), u"Бухгалтерия");
  EXPECT_EQ(NodeText(doc.SelectSingleNode(u"/File/Fragm[2]/Block[1]/КНД/@v")), u"1151001");
  EXPECT_EQ(NodeText(doc.SelectSingleNode(u"/File/Fragm[2]/Block[2]/ИНН/@v")), u"7701234567");
}

TEST(Convert23FileToXml, CodePage866FileConvertsAndWindows1251DoesNot) {
  TempDir dir;
  dir.Write("decl866.txt", Encode(kData23, "CP866"));
  Expect23Xml(*Convert23FileToXml(test::File16(dir, "decl866.txt")));

  // The same text in the wrong code page: И is C8 in windows-1251, which code page 866 reads as a
  // box-drawing character, so the signature is not found.
  dir.Write("decl1251.txt", Encode(kData23, "CP1251"));
  KavrinError e = LoadFailure(test::File16(dir, "decl1251.txt"));
  EXPECT_EQ(e.Number(), err::kNotFormat23);
  EXPECT_EQ(e.Description(), u"Не найдена сигнатура «ИдФайл:».");
}

TEST(Convert23FileToXml, XmlFilesLoadUnchangedInTheirOwnEncoding) {
  TempDir dir;
  dir.Write("f5.xml", Encode(u"<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
                             u"<Файл ВерсФорм=\"5.01\"><Документ КНД=\"1151001\"/></Файл>",
                             "CP1251"));
  auto doc = Convert23FileToXml(test::File16(dir, "f5.xml"));
  // Xml() gives the root element without the declaration and with a line feed at the end, so the
  // expected text differs from the file's bytes.
  EXPECT_EQ(doc->Xml(), u"<Файл ВерсФорм=\"5.01\"><Документ КНД=\"1151001\"/></Файл>\n");
  dir.Write("any.xml", "<anything/>");
  EXPECT_EQ(Convert23FileToXml(test::File16(dir, "any.xml"))->Xml(), u"<anything/>\n");
  // UTF-16 with its byte-order mark.
  dir.Write("wide.xml", Encode(u"<Файл ВерсФорм=\"5.01\"/>", "UTF-16"));
  EXPECT_EQ(Convert23FileToXml(test::File16(dir, "wide.xml"))->Xml(),
            u"<Файл ВерсФорм=\"5.01\"/>\n");
}

// Only text that can be XML is parsed as XML; the rest is read as format 2/3, and what
// begins as XML but does not parse is named with the parser's reason.
TEST(Convert23FileToXml, XmlIsTriedOnlyWhereTheTextMayBeXml) {
  // Heads with NUL bytes carry an explicit length, as a plain literal would stop at the first one.
  // White space and a byte-order mark may precede "<", but a form feed is not XML white space.
  // "Lo" has the same two bytes as the start of the EBCDIC head, which shows that two are not
  // enough.
  const std::pair<std::string_view, bool> heads[] = {
      {"<a/>", true},
      {" \t\r\n<", true},
      {"\xEF\xBB\xBF<", true},
      {std::string_view("\xFF\xFE<\0", 4), true},
      {std::string_view("\xFE\xFF\0<", 4), true},
      {std::string_view("\0\0\xFE\xFF\0\0\0<", 8), true},
      {std::string_view("\xFF\xFE\0\0<\0\0\0", 8), true},
      {"\x4C\x6F\xA7\x94\x40", true},  // "<?xm " in EBCDIC
      {"", false},
      {"\x88\xA4\x94\xA0\xA9\xAB:", false},  // "ИдФайл:" in code page 866
      {"Lo", false},
      {"\xEF\xBB\xBFx<", false},
      {"\f<", false},
  };
  for (const auto& [head, may] : heads)
    EXPECT_EQ(MayBeMarkup(head), may) << testing::PrintToString(std::string(head));

  TempDir dir;
  // The first visible character is "<", so the failure must be reported as bad XML and not as a
  // missing format 2/3 signature.
  dir.Write("broken.xml", "  <Файл><");
  KavrinError e = LoadFailure(test::File16(dir, "broken.xml"));
  EXPECT_EQ(e.Number(), err::kUnknownXml) << e.what();
  dir.Write("not.txt", "Файл");
  e = LoadFailure(test::File16(dir, "not.txt"));
  EXPECT_EQ(e.Number(), err::kNotFormat23) << e.what();
}

// A data file is opened at most three times, whatever it holds: the readability check, the
// XML load and the format-2/3 read. The opens are counted by the kernel (inotify).
TEST(Convert23FileToXml, OpensTheDataFileAtMostThreeTimes) {
  TempDir dir;
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"format 2/3", Encode(kData23, "CP866")},
      {"XML", "<a/>"},
      {"broken XML", "  <a><"},
      {"another kind", std::string(100000, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written before the watch exists, so the test's own open is not counted.
    dir.Write("data.txt", c.bytes);
    // Non-blocking, so the read loop below ends with an error once the queue is empty instead of
    // waiting for further events.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Closes too, so that no two events in a row are the same (those the kernel merges).
    ASSERT_GE(inotify_add_watch(watch, dir.File("data.txt").c_str(), IN_OPEN | IN_CLOSE), 0);
    try {
      Convert23FileToXml(test::File16(dir, "data.txt"));
    } catch (const KavrinError&) {  // the broken and the other kind fail: only the opens count
    }
    int opens = 0;
    // The buffer is read through inotify_event pointers and so needs that type's alignment.
    alignas(inotify_event) char events[4096];
    for (ssize_t got; (got = read(watch, events, sizeof events)) > 0;)
      for (char* at = events; at < events + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        opens += (event->mask & IN_OPEN) != 0;
        // Records vary in length: a fixed header followed by len bytes of name.
        at += sizeof(inotify_event) + event->len;
      }
    close(watch);
    // The lower limit shows that the watch works; with no events at all, the upper one alone would
    // pass.
    EXPECT_GE(opens, 2);
    EXPECT_LE(opens, 3);
  }
}

TEST(Convert23FileToXml, MissingUnreadableAndLockedFiles) {
  TempDir dir;
  std::u16string missing = test::File16(dir, "нет.txt");
  KavrinError e = LoadFailure(missing);
  EXPECT_EQ(e.Number(), err::kDataFileMissing);
  EXPECT_EQ(e.Description(), u"Отсутствует файл " + missing + u".");

  dir.Write("closed.txt", Encode(kData23, "CP866"), 0000);
  std::u16string closed = test::File16(dir, "closed.txt");
  // 0 is the expected error, 1 means that nothing was thrown and 2 that the number or the text was
  // wrong.
  EXPECT_EQ(RunUnprivileged([&] {
              try {
                Convert23FileToXml(closed);
                return 1;
              } catch (const KavrinError& e) {
                return e.Number() == err::kDataFileUnreadable &&
                               e.Description() == u"Нет доступа к файлу " + closed + u"."
                           ? 0
                           : 2;
              }
            }),
            0);

  std::string locked = dir.Write("locked.txt", Encode(kData23, "CP866"));
  int fd = open(locked.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // A flock lock belongs to the open file and not to the process, so the loader's own open
  // conflicts with it even within this process.
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  e = LoadFailure(FromUtf8(locked));
  EXPECT_EQ(e.Number(), err::kDataFileUnreadable);
  EXPECT_NE(e.Description().find(u"занят другим процессом"), std::u16string::npos) << e.what();
  close(fd);

  // An fcntl write lock from another process counts the same.
  fd = open(locked.c_str(), O_RDWR);
  // The zeroed start and length cover the whole file, however long it is. Such locks belong to a
  // process and do not conflict within it, so the load below has to run in another one.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(fd, F_SETLK, &lock), 0);
  EXPECT_EQ(RunUnprivileged([&] {
              try {
                Convert23FileToXml(FromUtf8(locked));
                return 1;
              } catch (const KavrinError& e) {
                return e.Number() == err::kDataFileUnreadable ? 0 : 2;
              }
            }),
            0);
  close(fd);
  // The same file loads once the lock is released, so the lock was the only reason for the
  // failures.
  Expect23Xml(*Convert23FileToXml(FromUtf8(locked)));
}

TEST(Convert23FileToXml, StreamFailureCarriesBothStepTexts) {
  TempDir dir;
  std::string big = dir.File("big.txt");
  int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // Makes a sparse file of 2147483648 bytes, one more than a signed 32-bit size can hold. The cast
  // comes before the addition, which would overflow in int.
  ASSERT_EQ(ftruncate(fd, off_t{INT32_MAX} + 1), 0);
  close(fd);
  KavrinError e = LoadFailure(FromUtf8(big));
  EXPECT_EQ(e.Number(), EFBIG);
  // The step texts stand in front of the reason, outermost first: binding the stream to the file,
  // then getting its size. Only this beginning is compared.
  EXPECT_EQ(e.Description().rfind(u"Связывание cls23Stream с файлом " + FromUtf8(big) +
                                      u" : Получение размера файла : ",
                                  0),
            0u)
      << e.what();
}

TEST(Convert23TextToXml, XmlFirstThenFormat23) {
  Expect23Xml(*Convert23TextToXml(kData23));
  // Already converted 23XML is taken as XML.
  std::u16string xml = Convert23TextToXml(kData23)->Xml();
  auto again = Convert23TextToXml(xml);
  EXPECT_EQ(again->Xml(), xml);
  // An encoding named in the declaration does not apply to a string.
  EXPECT_EQ(Convert23TextToXml(u"\uFEFF<?xml version='1.0' encoding='windows-1251'?><Ж/>")->Xml(),
            u"<Ж/>\n");
  // Text that looks like XML and fails as XML is named with the parser's reason.
  for (auto [bad, reason] : {std::pair{u"<Файл>", u"Premature end of data in tag Файл"},
                             std::pair{u"<a></b>", u"Opening and ending tag mismatch"},
                             std::pair{u"  <", u"StartTag: invalid element name"}}) {
    SCOPED_TRACE(ToUtf8(bad));
    // The init capture copies the value, as C++17 does not let a lambda capture a structured
    // binding by name.
    const KavrinError e = FailureOf([text = bad] { Convert23TextToXml(text); });
    EXPECT_EQ(e.Number(), err::kUnknownXml);
    EXPECT_EQ(e.Description().rfind(reason, 0), 0u) << ToUtf8(e.Description());
  }
  // Nothing here looks like markup, so the format 2/3 error is the one reported: the second line
  // is empty.
  const KavrinError e = FailureOf([] { Convert23TextToXml(u"ИдФайл:1\r\n\r\n"); });
  EXPECT_EQ(e.Number(), err::kNotFormat23);
  EXPECT_EQ(e.Description(), u"Встретилась пустая строка (строка 2).");
}

}  // namespace
}  // namespace kavrinprt
