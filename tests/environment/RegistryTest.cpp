/*
 * Exercises the registry emulation that keeps each root in a REGEDIT4 text file. Most tests write
 * a store file into a temporary folder, read it back through the value, enumeration or settings
 * calls, and compare results, error numbers and texts. The saving tests go the other way: they
 * store settings, then look at the file itself for its permissions, its identity and leftovers
 * beside it. The location tests remove the folder override to see where the user and machine
 * stores are found by default.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "environment/Registry.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "kavrinprt/Version.h"
#include "support/CupsServer.h"
#include "support/FailureOf.h"
#include "support/ScopedEnv.h"

namespace kavrinprt {
namespace {

using test::FailureOf;

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// A registry store of the test's own, named by KAVRINPRT_REGISTRY.
class RegistryTest : public ::testing::Test {
 protected:
  void Write(const char* file, const std::string& text) { WriteFile(dir / file, text); }

  TempDir dir{"kvreg"};
  test::ScopedEnv registry{"KAVRINPRT_REGISTRY", dir.Path().c_str()};
};

// One sample for several tests, with escaped quotes and backslashes, numbers, binary data
// continued over a line end, typed hex strings, a default value and a key without values. The
// order of the values under Test matters, because the enumeration test expects exactly that order.
const char* kMachine = R"(REGEDIT4

; comment line
[HKEY_LOCAL_MACHINE\Software\Test]
"Text"="Значение \"в кавычках\" C:\\path"
"Number"=dword:0000002a
"Negative"=dword:ffffffff
"Raw"=hex:01,02,\
  03,04
"Expand"=hex(2):25,00,50,00,00,00
"HexText"=hex(1):d0,90,42,00
@="default"

[HKLM\Software\Empty]

[HKEY_LOCAL_MACHINE\Software\VB and VBA Program Settings\KAVRINPrt.KAVRINPrint\Internal.Property]
"GUIDSign"="5A"
)";

// The part of the path after the last backslash names the value and the rest names the key. Plain
// strings, dwords and hex(1) strings can be read; raw binary and hex(2) values are refused with
// number 1000.
TEST_F(RegistryTest, ReadsStringsAndNumbersAndRefusesOtherTypes) {
  Write("HKEY_LOCAL_MACHINE.reg", kMachine);
  const auto root = RegistryRoot::LocalMachine;
  EXPECT_EQ(std::get<std::u16string>(ReadRegistryValue(root, u"Software\\Test\\Text", false)),
            u"Значение \"в кавычках\" C:\\path");
  EXPECT_EQ(std::get<int32_t>(ReadRegistryValue(root, u"Software\\Test\\Number", true)), 42);
  // The dword is taken as a signed 32-bit number, so ffffffff reads as -1.
  EXPECT_EQ(std::get<int32_t>(ReadRegistryValue(root, u"Software\\Test\\Negative", true)), -1);
  // The bytes are UTF-8: d0,90 is the Cyrillic letter А and 42 is the Latin B. The closing zero
  // byte is not part of the result.
  EXPECT_EQ(std::get<std::u16string>(ReadRegistryValue(root, u"Software\\Test\\HexText", false)),
            u"АB");
  // With a trailing backslash the value name is empty, which selects the default value written as
  // @.
  EXPECT_EQ(std::get<std::u16string>(ReadRegistryValue(root, u"Software\\Test\\", false)),
            u"default");
  // Key and value names ignore case, as in the registry.
  EXPECT_EQ(std::get<int32_t>(ReadRegistryValue(root, u"SOFTWARE\\test\\NUMBER", false)), 42);

  // A missing key and a missing value share number 2, but the step text differs: the first fails
  // while opening the key, the second while reading the value.
  struct Case {
    const char16_t* path;
    int32_t number;
    const char16_t* description;
  } cases[] = {
      {u"Software\\Test\\Raw", 1000, u"Не поддерживается чтение значений данного типа."},
      {u"Software\\Test\\Expand", 1000, u"Не поддерживается чтение значений данного типа."},
      {u"Software\\Missing\\Value", 2, u"Открытие ветки реестра : Ключ не найден в реестре."},
      {u"Software\\Test\\Missing", 2, u"Чтение [1] ключа реестра : Ключ не найден в реестре."},
  };
  for (const Case& c : cases) {
    KavrinError e = FailureOf([&] { ReadRegistryValue(root, c.path, false); });
    EXPECT_EQ(e.Number(), c.number) << ToUtf8(c.path);
    EXPECT_EQ(e.Description(), c.description) << ToUtf8(c.path);
  }
}

// The default value is listed under an empty name, in its stored place.
TEST_F(RegistryTest, EnumeratesValueNamesInStoredOrder) {
  Write("HKEY_LOCAL_MACHINE.reg", kMachine);
  EXPECT_EQ(EnumRegistryValues(RegistryRoot::LocalMachine, u"Software\\Test", true),
            (std::vector<std::u16string>{u"Text", u"Number", u"Negative", u"Raw", u"Expand",
                                         u"HexText", u""}));
  // The sample writes this key with the short root HKLM, so finding it also shows that the short
  // and long root names mean the same. A key without values gives an empty list, not an error.
  EXPECT_TRUE(EnumRegistryValues(RegistryRoot::LocalMachine, u"Software\\Empty", true).empty());
  // No file was written for this root, and an absent file is reported just like an absent key.
  KavrinError e =
      FailureOf([] { EnumRegistryValues(RegistryRoot::ClassesRoot, u"Nothing", true); });
  EXPECT_EQ(e.Number(), 2);
  EXPECT_EQ(e.Description(), u"Открытие ветки реестра : Ключ не найден в реестре.");
}

// The default stands in for an absent file or an absent section. A value that exists with an
// unsupported type still raises its error, so bad data is not hidden behind the default.
TEST_F(RegistryTest, MachineSettingFallsBackToDefaultOnlyWhenMissing) {
  EXPECT_EQ(GetMachineSetting(u"KAVRINPrt.KAVRINPrint", u"Internal.Property", u"GUIDSign", u"00"),
            u"00");  // no store file at all
  Write("HKEY_LOCAL_MACHINE.reg", kMachine);
  EXPECT_EQ(GetMachineSetting(u"KAVRINPrt.KAVRINPrint", u"Internal.Property", u"GUIDSign", u"00"),
            u"5A");
  EXPECT_EQ(GetMachineSetting(u"KAVRINPrt.KAVRINPrint", u"Other", u"GUIDSign", u"00"), u"00");
  Write("HKEY_LOCAL_MACHINE.reg",
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\VB and VBA Program Settings\\KAVRINPrt."
        "KAVRINPrint\\Internal.Property]\n\"GUIDSign\"=hex:5a\n");
  EXPECT_EQ(FailureOf([] {
              GetMachineSetting(u"KAVRINPrt.KAVRINPrint", u"Internal.Property", u"GUIDSign", u"00");
            }).Number(),
            1000);
}

// Settings are read anew on every call: a store rewritten in place, even to the same size
// at once, gives its new value; a missing file gives the default again.
TEST_F(RegistryTest, ChangedStoreFileIsReadAnew) {
  auto sign = [] {
    return GetMachineSetting(u"KAVRINPrt.KAVRINPrint", u"Internal.Property", u"GUIDSign", u"00");
  };
  std::string text = kMachine;
  Write("HKEY_LOCAL_MACHINE.reg", text);
  EXPECT_EQ(sign(), u"5A");
  // Both quoted texts are four characters long, so the file keeps its size; a cache that compared
  // only sizes would go on returning 5A.
  text.replace(text.find("\"5A\""), 4, "\"6B\"");
  Write("HKEY_LOCAL_MACHINE.reg", text);
  EXPECT_EQ(sign(), u"6B");
  EXPECT_EQ(std::get<std::u16string>(ReadRegistryValue(
                RegistryRoot::LocalMachine,
                u"Software\\VB and VBA Program Settings\\KAVRINPrt.KAVRINPrint\\Internal."
                u"Property\\GUIDSign",
                false)),
            u"6B");
  fs::remove(dir / "HKEY_LOCAL_MACHINE.reg");
  EXPECT_EQ(sign(), u"00");
}

TEST_F(RegistryTest, MalformedStoreFileIsAClearError) {
  struct Case {
    const char* text;
    const char* line;
  } cases[] = {
      {"[HKEY_LOCAL_MACHINE\\Software\\Test]\n\"A\"=\"1\"\n", "строка 1"},
      {"REGEDIT4\n\n\"A\"=\"1\"\n", "строка 3"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Test]\n\"A\"=dword:123456789\n", "строка 3"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Test]\n\"A\"=hex:01,zz\n", "строка 3"},
      {"REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Test]\n", "строка 2"},
      {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Test\n", "строка 2"},
  };
  for (const Case& c : cases) {
    Write("HKEY_LOCAL_MACHINE.reg", c.text);
    KavrinError e = FailureOf(
        [] { ReadRegistryValue(RegistryRoot::LocalMachine, u"Software\\Test\\A", false); });
    EXPECT_EQ(e.Number(), kRegStoreCorrupt) << c.text;
    const std::string d = ToUtf8(e.Description());
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(d.rfind("Открытие ветки реестра : Повреждён файл реестра", 0), 0u) << d;
    EXPECT_NE(d.find(c.line), std::string::npos) << d;
  }
}

// The values are chosen for what the file format has to escape or keep: an empty text, quotes,
// backslashes and a line break. All go to the same name, so each save also replaces the one
// before.
TEST_F(RegistryTest, SettingsRoundTripAndRewriteOnlyOnChange) {
  const fs::path file = dir / "HKEY_CURRENT_USER.reg";
  const std::u16string values[] = {u"100", u"", u"Принтер \"Бухгалтерия\" \\\\srv", u"две\nстроки",
                                   u"GetScaleByWidth"};
  for (const std::u16string& v : values) {
    SaveSetting(u"KAVRINPrt.KAVRINPrint", u"Interface.PreviewWindow", u"Printer", v);
    EXPECT_EQ(GetSetting(u"KAVRINPrt.KAVRINPrint", u"Interface.PreviewWindow", u"Printer", u"-"),
              v);
  }
  SaveSetting(u"KAVRINPrt.KAVRINPrint", u"Interface.PreviewWindow", u"Scale", u"75");
  // Left was never saved, so the section exists but the value does not, and the default comes
  // back.
  EXPECT_EQ(GetSetting(u"KAVRINPrt.KAVRINPrint", u"Interface.PreviewWindow", u"Left", u"-"), u"-");

  struct stat before {
  }, after{};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  // The same setting with its names in another case and its value unchanged: it must be recognised
  // as already stored.
  SaveSetting(u"kavrinprt.kavrinprint", u"interface.previewwindow", u"scale", u"75");
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  // A replacement file put in place of the old one would have another inode number, so equal
  // numbers show that the file was not swapped.
  EXPECT_EQ(before.st_ino, after.st_ino) << "an unchanged value must not rewrite the file";
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(before.st_mode & 0777, 0600u);

  // The file stays a store that the reader takes back, with no temporary files beside it.
  EXPECT_EQ(std::get<std::u16string>(
                ReadRegistryValue(RegistryRoot::CurrentUser,
                                  u"Software\\VB and VBA Program Settings\\KAVRINPrt.KAVRINPrint\\"
                                  u"Interface.PreviewWindow\\Scale",
                                  false)),
            u"75");
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir.Path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u);
}

// Saving into a store that cannot be parsed must fail before anything is written. Otherwise
// settings that could still be repaired by hand would be lost.
TEST_F(RegistryTest, UnreadableOrCorruptUserStoreIsNeverOverwritten) {
  const std::string corrupt = "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\X]\n\"A\"=oops\n";
  Write("HKEY_CURRENT_USER.reg", corrupt);
  EXPECT_EQ(FailureOf([] { SaveSetting(u"A", u"B", u"C", u"D"); }).Number(), kRegStoreCorrupt);
  // Compared byte for byte, so even a partial rewrite would show.
  EXPECT_EQ(ReadFile(dir / "HKEY_CURRENT_USER.reg"), corrupt);
  size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir.Path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1u);
}

// Four processes each save 25 names of their own into one section. If two of them read the same
// old file and then wrote it in turn, one name would vanish and the final count would fall below
// 100.
TEST_F(RegistryTest, ConcurrentWritersOfOtherProcessesLoseNothing) {
  constexpr int kWriters = 4, kKeys = 25;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child reports only through its exit status, since a failed expectation in its copy of
      // the process would not reach the parent. It leaves by _exit so that it does not run the
      // destructors of the fixture, which it shares with its parent.
      int status = 0;
      try {
        for (int k = 0; k < kKeys; ++k)
          SaveSetting(u"App", u"Section",
                      FromUtf8("w" + std::to_string(w) + "k" + std::to_string(k)), u"value");
      } catch (...) {
        status = 1;
      }
      ::_exit(status);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal has no exit status, so a normal exit is checked first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(EnumRegistryValues(RegistryRoot::CurrentUser,
                               u"Software\\VB and VBA Program Settings\\App\\Section", false)
                .size(),
            static_cast<size_t>(kWriters * kKeys));
}

// Without the override the user store goes into a kavrinprt folder under XDG_CONFIG_HOME. The
// first save creates that folder, open to its owner alone.
TEST(RegistryLocation, PerUserStoreLivesUnderXdgConfigHome) {
  TempDir config("kvxdg");
  test::ScopedEnv registry("KAVRINPRT_REGISTRY", nullptr);
  test::ScopedEnv xdg("XDG_CONFIG_HOME", config.Path().c_str());
  SaveSetting(u"KAVRINPrt.KAVRINPrint", u"Interface.PreviewWindow", u"State", u"2");
  const fs::path folder = config / "kavrinprt";
  EXPECT_TRUE(fs::exists(folder / "HKEY_CURRENT_USER.reg"));
  struct stat st {};
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(GetSetting(u"KAVRINPrt.KAVRINPrint", u"Interface.PreviewWindow", u"State", u""), u"2");

  // A settings folder that cannot be created fails clearly.
  test::ScopedEnv file("XDG_CONFIG_HOME", (config / "kavrinprt/HKEY_CURRENT_USER.reg").c_str());
  // The configuration path now names an ordinary file, so no folder can be made beneath it. Only a
  // nonzero number is required here, not a particular one.
  EXPECT_NE(FailureOf([] { SaveSetting(u"A", u"B", u"C", u"D"); }).Number(), 0);
}

TEST(RegistryLocation, MachineStoreIsFoundBesideTheComponent) {
  test::ScopedEnv buildStore("KAVRINPRT_REGISTRY", nullptr);
  // Both paths are normalised first, so that dot segments in either one do not make equal places
  // look different.
  EXPECT_EQ(fs::path(RegistryFilePath(RegistryRoot::ClassesRoot)).lexically_normal(),
            (fs::path(KV_BUILD_REGISTRY) / "HKEY_CLASSES_ROOT.reg").lexically_normal());
  // The value names under the upgrade code are the product codes, and the one found here leads to
  // the product's own key.
  const auto codes =
      EnumRegistryValues(RegistryRoot::ClassesRoot,
                         u"Installer\\UpgradeCodes\\" + FromUtf8(KAVRINPRT_UPGRADE_CODE), true);
  // An assertion that stops the test, because codes[0] is used next.
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(
      std::get<std::u16string>(ReadRegistryValue(
          RegistryRoot::ClassesRoot, u"Installer\\Products\\" + codes[0] + u"\\ProductName", true)),
      FromUtf8(KAVRINPRT_PRODUCT_WORD " " KAVRINPRT_VERSION_TEXT));
}

}  // namespace
}  // namespace kavrinprt
