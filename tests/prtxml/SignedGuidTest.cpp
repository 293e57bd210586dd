// Signed identifiers: layout, check digit and the machine setting "GUIDSign".
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include "errors/Text.h"
#include "prtxml/ConvPrtXML.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace kavrinprt {
namespace {

// The sum of the digits weighted 7, 5, 3, 1 within each group of four, modulo 16.
int WeightedSum(const std::string& id) {
  // i % 4 runs through 0 to 3, which gives the weights 7, 5, 3 and 1. All are odd, so changing any
  // single digit changes the sum modulo 16.
  int sum = 0;
  for (size_t i = 0; i < id.size(); ++i)
    sum += (7 - 2 * static_cast<int>(i % 4)) * std::stoi(id.substr(i, 1), nullptr, 16);
  return sum % 16;
}

void ExpectSigned(const std::string& id, const std::string& sign) {
  // Stops here on a wrong length, because the fixed positions used below need all 32 digits.
  ASSERT_EQ(id.size(), 32u) << id;
  EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;
  // Digits 9 to 11 are the fixed "5" and the sign byte as two hexadecimal digits.
  EXPECT_EQ(id.substr(8, 3), "5" + sign) << id;
  EXPECT_EQ(WeightedSum(id), 0) << id;
  EXPECT_TRUE(IsSignedGuid(FromUtf8(id))) << id;
  // Character 12 is the one digit that makes the sum a multiple of 16.
  for (char c : std::string("0123456789ABCDEF")) {
    std::string other = id;
    // Index 11 has weight 1, so this digit adds its own value and exactly one of the sixteen fits.
    other[11] = c;
    if (c != id[11]) {
      EXPECT_NE(WeightedSum(other), 0) << other;
      EXPECT_FALSE(IsSignedGuid(FromUtf8(other))) << other;
    }
  }
}

TEST(SignedGuid, LayoutOfTheFourLittleEndianWords) {
  using Bytes = std::array<uint8_t, 16>;
  // Each group of four bytes is written in reverse, so bytes 4 to 7 of the first case would read
  // 07060504. The leading 0706 gives way to "5", the sign A7 and the check digit. The other digits
  // add up to 441, which is 9 modulo 16, so the check digit is 7. Bytes 6 and 7 of the GUID
  // therefore do not appear in the result.
  struct Case {
    Bytes guid;
    uint8_t sign;
    const char* expected;
  } cases[] = {
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
       0xA7,
       "030201005A7705040B0A09080F0E0D0C"},
      {{0xDE, 0xAD, 0xBE, 0xEF, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x01, 0x23, 0x45,
        0x67},
       0xFF,
       "EFBEADDE5FF73412F0DEBC9A67452301"},
      {{0xDE, 0xAD, 0xBE, 0xEF, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x01, 0x23, 0x45,
        0x67},
       0x01,
       "EFBEADDE501C3412F0DEBC9A67452301"},
      {Bytes{}, 0, "00000000500D00000000000000000000"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF},
       0,
       "FFFFFFFF500DFFFFFFFFFFFFFFFFFFFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToUtf8(FormatSignedGuid(c.guid, c.sign)), c.expected);
}

TEST(SignedGuid, CheckDigitHoldsForEverySignByte) {
  std::array<uint8_t, 16> guid{};
  for (int sign = 0; sign < 256; ++sign) {
    // The cast keeps the low byte, so every sign gets different, well spread bytes: for sign 0
    // they begin 0, 101, 202, 47.
    for (size_t i = 0; i < guid.size(); ++i) guid[i] = static_cast<uint8_t>(sign * 37 + i * 101);
    // Two digits and the terminating zero.
    char expected[3];
    std::snprintf(expected, sizeof expected, "%02X", sign);
    ExpectSigned(ToUtf8(FormatSignedGuid(guid, static_cast<uint8_t>(sign))), expected);
  }
}

TEST(SignedGuid, CheckRuleOfAReadIdentifier) {
  struct Row {
    const char* text;
    // The underscore is needed because `signed` is a keyword.
    bool signed_;
  } rows[] = {
      {"030201005A7705040B0A09080F0E0D0C", true},
      {"030201005a7705040b0a09080f0e0d0c", true},    // lower case reads the same
      {"030201004A7705040B0A09080F0E0D0C", false},   // the ninth is not "5"
      {"030201005A7705040B0A09080F0E0D0", false},    // 31 digits
      {"030201005A7705040B0A09080F0E0D0CC", false},  // 33
      {"030201005A7705040B0A09080F0E0D0G", false},   // not hexadecimal
      {"130201005A7705040B0A09080F0E0D0C", false},   // one digit changed
  };
  // In the last row the first digit rises from 0 to 1 and adds its weight 7, so the sum is no
  // longer a multiple of 16.
  for (const Row& row : rows) EXPECT_EQ(IsSignedGuid(FromUtf8(row.text)), row.signed_) << row.text;
}

TEST(SignedGuid, SignByteFromTheSettingText) {
  // At most two characters count, and reading ends at the first that is not hexadecimal: "A7FF"
  // gives A7, "7Z" gives 7. A leading space is not skipped, so " A7" gives 0.
  const std::pair<std::u16string, int> cases[] = {
      {u"", 0},   {u"00", 0}, {u"A7", 0xA7}, {u"a7", 0xA7}, {u"A7FF", 0xA7},
      {u"ZZ", 0}, {u"7Z", 7}, {u"FF", 255},  {u" A7", 0},   {u"5", 5},
  };
  for (const auto& [text, sign] : cases) EXPECT_EQ(GuidSignFromText(text), sign) << ToUtf8(text);
}

// A registry store of its own holding the machine-wide settings of the test.
class GuidSignSetting : public ::testing::Test {
 protected:
  // Has to stay before registry_, whose initialiser uses its path; members are destroyed in
  // reverse, so registry_ also goes first.
  test::TempDir folder_{"kvguidsign"};
  test::ScopedEnv registry_{"KAVRINPRT_REGISTRY", folder_.Path().string()};

  // Writes the machine-wide store; an empty optional leaves "GUIDSign" out.
  void Store(const std::optional<std::string>& sign) {
    // Truncation drops the earlier setting, so a call with an empty optional really leaves the
    // value out.
    std::ofstream file(folder_ / "HKEY_LOCAL_MACHINE.reg", std::ios::trunc);
    file << "REGEDIT4\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\VB and VBA Program Settings\\KAVRINPrt.KAVRINPrint\\"
            "Internal.Property]\n";
    if (sign) file << "\"GUIDSign\"=\"" << *sign << "\"\n";
  }

  // Runs `work` on a thread of its own: the sign byte is remembered per thread.
  template <class Work>
  static void OnFreshThread(Work&& work) {
    // Joining at once means that the work is finished before the caller changes the store again,
    // and that references captured by `work` stay valid.
    std::thread(std::forward<Work>(work)).join();
  }
};

TEST_F(GuidSignSetting, SignFromTheMachineSetting) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "00"}, {"A7", "A7"}, {"a7", "A7"}, {"A7FF", "A7"}, {"ZZ", "00"}};
  for (const auto& [setting, sign] : cases) {
    Store(setting);
    // The init-capture is used because `sign` is a structured binding, which could not be captured
    // by its plain name before C++20.
    OnFreshThread([&sign = sign] {
      std::set<std::u16string> seen;
      for (int i = 0; i < 200; ++i) {
        std::u16string id = NewSignedGuid();
        ExpectSigned(ToUtf8(id), sign);
        seen.insert(id);
      }
      // The sign and the "5" are fixed, so the other digits must make the 200 identifiers differ.
      EXPECT_EQ(seen.size(), 200u);
    });
  }
}

TEST_F(GuidSignSetting, ReadAgainWhileZeroThenRemembered) {
  // All three calls share one thread: a zero sign is not remembered, so B2 is picked up, but once
  // B2 is known the change to C3 is no longer seen.
  OnFreshThread([this] {
    Store("00");
    EXPECT_EQ(ToUtf8(NewSignedGuid()).substr(8, 3), "500");
    Store("B2");
    EXPECT_EQ(ToUtf8(NewSignedGuid()).substr(8, 3), "5B2");
    Store("C3");
    EXPECT_EQ(ToUtf8(NewSignedGuid()).substr(8, 3), "5B2");
  });
  // A new thread has nothing remembered and reads the C3 stored last.
  OnFreshThread([] { EXPECT_EQ(ToUtf8(NewSignedGuid()).substr(8, 3), "5C3"); });
}

TEST_F(GuidSignSetting, UnreadableStoreCountsAsZero) {
  std::ofstream(folder_ / "HKEY_LOCAL_MACHINE.reg") << "not a registry file\n[[[\n";
  // An exception leaving the thread would end the whole process, so NewSignedGuid has to swallow
  // the read failure and still return a valid identifier.
  OnFreshThread([] { ExpectSigned(ToUtf8(NewSignedGuid()), "00"); });
}

}  // namespace
}  // namespace kavrinprt
