/*
 * Exercises Stream23 as a cursor over text: it is bound to a string or to a file in code page 866,
 * then read by lines or by characters while the position moves. A binding must come before any
 * reading member, so the tests bind first or check for the refusal. AllLines drains a stream, and
 * BindFailure wraps a file binding that is expected to throw and confirms that the stream is left
 * unbound. Errors are compared by number and by Russian text, so both are part of the contract.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "format23/Stream23.h"

namespace kavrinprt {
namespace {

using test::FailureOf;
using test::TempDir;

// Starts from the current position and depends on ReadLine moving forward until EOS; a ReadLine
// that stood still before the end would loop forever. Each line is stored as a string of its own.
std::vector<std::u16string> AllLines(Stream23& s) {
  std::vector<std::u16string> lines;
  while (!s.EOS()) lines.emplace_back(s.ReadLine());
  return lines;
}

// CR LF and LF CR each count as one line end, while a repeated character counts as two:
// "A\r\n\n\rB" is two pairs, so one empty line lies between A and B. A final line end opens no
// further line, so "A\r\n" gives one line, but "A\r\n\r" gives A and an empty one.
TEST(Stream23, LineEnds) {
  struct {
    std::u16string text;
    std::vector<std::u16string> lines;
  } cases[] = {
      {u"A\r\nB", {u"A", u"B"}},
      {u"A\n\rB", {u"A", u"B"}},
      {u"A\rB\nC", {u"A", u"B", u"C"}},
      {u"A\r\rB", {u"A", u"", u"B"}},
      {u"A\n\nB", {u"A", u"", u"B"}},
      {u"A\r\n\n\rB", {u"A", u"", u"B"}},
      {u"A\r\n", {u"A"}},
      {u"A\r", {u"A"}},
      {u"A\r\n\r\n", {u"A", u""}},
      {u"A\r\n\r", {u"A", u""}},
      {u"\r\nA", {u"", u"A"}},
      {u"A", {u"A"}},
      {u"", {}},
  };
  for (const auto& c : cases) {
    Stream23 s;
    // The stream borrows this text, so it must outlive the reading; here the table owns it.
    s.Assign23Text(c.text);
    EXPECT_EQ(AllLines(s), c.lines) << ToUtf8(c.text);
    EXPECT_EQ(s.Position(), s.Size());
    EXPECT_EQ(s.ReadLine(), u"");  // at the end: empty, position stays
    EXPECT_EQ(s.Position(), s.Size());
  }
  // Lines are sought in blocks: every length around a block, ended each way, and other low
  // characters (a tab, a form feed) inside a line.
  for (size_t length = 0; length <= 25; ++length) {
    for (std::u16string end : {u"\r\n", u"\n", u"\r", u"\n\r"}) {
      std::u16string line(length, u'ж');
      // Length 4 gets a form feed at index 2, length 5 a tab at the same index. Their codes lie
      // next to those of LF and CR, so a search that stopped at these would split the line.
      if (length > 3) line[length / 2] = length % 2 ? u'\t' : u'\f';
      Stream23 s;
      // The second line begins at a different offset from the first. The closing z shows that a
      // line end was consumed whole: half a pair left over would show up as an extra empty line.
      const std::u16string text = line + end + line + end + u"z";
      s.Assign23Text(text);
      EXPECT_EQ(AllLines(s), (std::vector<std::u16string>{line, line, u"z"})) << length;
    }
  }
}

TEST(Stream23, BorrowsTheCallersTextAndReadsCharacters) {
  std::u16string text = u"Абв";
  Stream23 s;
  s.Assign23Text(text);
  EXPECT_EQ(s.Size(), 3);
  // A count larger than what is left is cut to the remainder, without an error.
  std::u16string_view seven = s.ReadChars(7);
  EXPECT_EQ(seven, u"Абв");
  EXPECT_EQ(seven.data(), text.data());  // no copy
  EXPECT_EQ(s.Position(), 3);
  EXPECT_TRUE(s.EOS());
  s.SetPosition(1);
  // Zero and negative counts yield nothing and leave the position alone, which is why the next
  // read still returns the character at index 1.
  EXPECT_EQ(s.ReadChars(0), u"");
  EXPECT_EQ(s.ReadChars(-5), u"");
  EXPECT_EQ(s.ReadChars(1), u"б");
  EXPECT_EQ(s.Position(), 2);
}

TEST(Stream23, PositionOutsideTheStreamIsRefused) {
  std::u16string text = u"abc";
  Stream23 s;
  s.Assign23Text(text);
  // A known position in the middle lets the loop show that a refused move changes nothing.
  s.SetPosition(2);
  for (int32_t bad : {4, -1, INT32_MAX}) {
    SCOPED_TRACE(bad);
    const KavrinError e = FailureOf([&] { s.SetPosition(bad); });
    EXPECT_EQ(e.Number(), 87);
    EXPECT_EQ(e.Description(), u"Задано положение вне потока");
    EXPECT_EQ(s.Position(), 2);
  }
  // The end itself is a valid position: for three characters the range is 0 to 3, and 4 is the
  // first value refused.
  s.SetPosition(3);
  EXPECT_TRUE(s.EOS());
}

TEST(Stream23, UnboundStreamRefusesEveryReadingMember) {
  Stream23 s;
  std::function<void()> members[] = {
      [&] { s.EOS(); },  [&] { s.Position(); }, [&] { s.SetPosition(0); },
      [&] { s.Size(); }, [&] { s.ReadLine(); }, [&] { s.ReadChars(1); },
  };
  for (auto& member : members) {
    // The pointer difference is the index of the member in the table, which identifies the failing
    // one.
    SCOPED_TRACE(&member - members);
    const KavrinError e = FailureOf(member);
    EXPECT_EQ(e.Number(), err::kGeneral);
    EXPECT_EQ(e.Description(), u"Поток не привязан к файлу или строке");
  }
}

TEST(Stream23, FileIsDecodedFromCodePage866AsIconvDoes) {
  TempDir dir;
  std::string bytes(256, '\0');
  // Each byte value sits at its own index, so text[b] below is the decoding of byte b.
  for (int b = 0; b < 256; ++b) bytes[b] = static_cast<char>(b);
  dir.Write("all.txt", bytes);
  Stream23 s;
  s.Assign23File(test::File16(dir, "all.txt"));
  // Fatal on mismatch, because the loop below indexes 256 characters.
  ASSERT_EQ(s.Size(), 256);
  std::u16string_view text = s.ReadChars(256);
  EXPECT_EQ(s.Position(), 256);

  // Naming the byte order keeps iconv from writing a byte order mark, which would take the place
  // of the single character expected.
  iconv_t cd = iconv_open("UTF-16LE", "CP866");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b);
    char16_t out = 0;
    char* ip = &in;
    char* op = reinterpret_cast<char*>(&out);
    // iconv advances the pointers and lowers the counts, so all four are set afresh for each byte.
    size_t il = 1, ol = 2;
    ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1)) << b;
    EXPECT_EQ(text[b], out) << "byte " << b;
  }
  iconv_close(cd);
  EXPECT_EQ(text[0x8E], u'О');
  EXPECT_EQ(text[0xF1], u'ё');
  EXPECT_EQ(text[0xFC], u'№');
}

TEST(Stream23, EmptyFileBindsWithSizeZero) {
  TempDir dir;
  dir.Write("empty.txt", "");
  Stream23 s;
  s.Assign23File(test::File16(dir, "empty.txt"));
  // An empty file counts as bound: Size answers 0 where an unbound stream would throw.
  EXPECT_EQ(s.Size(), 0);
  EXPECT_TRUE(s.EOS());
  EXPECT_EQ(s.ReadChars(7), u"");
}

// A file is bound only when it begins with the head asked for; one that does not is read no
// further than the head.
TEST(Stream23, FileBindsOnlyWithTheHeadAskedFor) {
  TempDir dir;
  const std::string head = "\x88\xA4\x94\xA0\xA9\xAB:";  // "ИдФайл:" in code page 866
  const struct {
    const char* name;
    std::string bytes;
    bool bound;
  } cases[] = {
      {"signed", head + "2.3\r\nКНД:1", true},
      {"exactly the head", head, true},
      {"another kind", "<?xml version='1.0'?>", false},
      {"shorter than the head", head.substr(0, 3), false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("data.txt", c.bytes);
    Stream23 s;
    // A file with another head is an ordinary outcome, reported by the return value and not by an
    // exception.
    ASSERT_EQ(s.Assign23File(test::File16(dir, "data.txt"), u"ИдФайл:"), c.bound);
    if (!c.bound) {
      EXPECT_THROW(s.Size(), KavrinError) << "the stream stays unbound";
      continue;
    }
    ASSERT_EQ(s.Size(), static_cast<int32_t>(c.bytes.size()));
    // Matching the head does not consume it: reading still starts at position 0 and returns the
    // seven characters of the head.
    EXPECT_EQ(s.ReadChars(7), u"ИдФайл:");
    EXPECT_EQ(s.Position(), 7);
  }
  // A kernel attribute file announces a page and gives less: reading it whole fails, so its
  // refusal shows that only the head was read.
  for (const char* path : {"/sys/kernel/mm/transparent_hugepage/enabled", "/sys/power/state"}) {
    struct stat st;
    std::ifstream in(path);
    const std::string given((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Uses a path only if it gives at least the seven bytes of the head and announces more bytes
    // than it gives.
    if (stat(path, &st) != 0 || given.size() < 7 || st.st_size <= off_t(given.size())) continue;
    Stream23 s;
    EXPECT_FALSE(s.Assign23File(FromUtf8(path), u"ИдФайл:")) << path;
    EXPECT_THROW(s.Size(), KavrinError);
  }
}

// Takes the stream by reference so that a caller can pass one that is already bound, and returns
// the error for checks of its number and text.
KavrinError BindFailure(Stream23& s, const std::u16string& path) {
  SCOPED_TRACE("binding " + ToUtf8(path));
  const KavrinError e = FailureOf([&] { s.Assign23File(path); });
  EXPECT_THROW(s.Size(), KavrinError) << "the stream stays unbound";
  return e;
}

TEST(Stream23, FileFailuresLeaveTheStreamUnbound) {
  TempDir dir;
  Stream23 s;
  KavrinError missing = BindFailure(s, test::File16(dir, "missing.txt"));
  EXPECT_EQ(missing.Number(), ENOENT);
  // Only the beginning, which names the failed step, is compared; rfind with position 0 is a
  // prefix test.
  EXPECT_EQ(missing.Description().rfind(u"Открытие файла для чтения : ", 0), 0u) << missing.what();

  // Above the signed 32-bit size: refused, not read by the low bits of its length.
  std::string big = dir.File("big.txt");
  int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // The sum is 2147483649, computed in off_t because it would overflow a 32-bit int.
  ASSERT_EQ(ftruncate(fd, off_t{INT32_MAX} + 2), 0);  // sparse
  close(fd);
  KavrinError tooBig = BindFailure(s, FromUtf8(big));
  EXPECT_EQ(tooBig.Number(), EFBIG);
  EXPECT_EQ(tooBig.Description().rfind(u"Получение размера файла : ", 0), 0u) << tooBig.what();

  // A bound stream that fails to rebind is unbound too.
  dir.Write("ok.txt", "abc");
  s.Assign23File(test::File16(dir, "ok.txt"));
  // The returned error is not needed: the check inside BindFailure shows that the binding to
  // ok.txt made just before is gone.
  BindFailure(s, test::File16(dir, "missing.txt"));
}

TEST(Stream23, FileShorterThanItsLengthFails) {
  // Kernel attribute files announce a page and give less.
  const char* candidates[] = {"/sys/kernel/mm/transparent_hugepage/enabled",
                              "/sys/kernel/profiling", "/sys/power/state"};
  for (const char* path : candidates) {
    struct stat st;
    // A candidate must exist, be readable and announce a positive size. The first one that fits
    // decides the test, and the skip is reached only when none does.
    if (stat(path, &st) != 0 || st.st_size <= 0 || access(path, R_OK) != 0) continue;
    Stream23 s;
    KavrinError e = BindFailure(s, FromUtf8(path));
    EXPECT_EQ(e.Number(), 62);
    EXPECT_EQ(e.Description().rfind(u"Чтение блока из файла : ", 0), 0u) << e.what();
    return;
  }
  GTEST_SKIP() << "no file here announces more bytes than it gives";
}

}  // namespace
}  // namespace kavrinprt
