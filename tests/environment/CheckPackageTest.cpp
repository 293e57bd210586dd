/*
 * Runs the package check against installer records that the tests write into a temporary registry
 * store, which is found through the KAVRINPRT_REGISTRY variable. VerifyPackage is given a
 * component version and a callback for the engine version, and either returns the package name or
 * raises a failure whose full text is compared. The store file has to be on disk before the call
 * that reads it. The last test, built only with an engine library at hand, goes through
 * CheckPackage instead and shows that a name once found outlives a change of store.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "environment/CheckPackage.h"
#include "environment/Constants.h"
#include "environment/Registry.h"
#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "kavrinprt/Version.h"
#include "support/CupsServer.h"
#include "support/FailureOf.h"
#include "support/ScopedEnv.h"

namespace kavrinprt {
namespace {

using test::TempDir;
using test::WriteFile;

// The installer's records of one product under the package's upgrade code.
std::string Records(const std::string& productName, uint32_t version) {
  // Eight hex digits and the terminator fit with room to spare; version 2.1.15 is written as
  // 0201000f.
  char dword[16];
  std::snprintf(dword, sizeof dword, "%08x", version);
  // The one code is both a value name under the upgrade code and a key name under Products; that
  // shared text is the link from the package to its product.
  const std::string code = "{11111111-2222-3333-4444-555555555555}";
  return "REGEDIT4\n\n[HKEY_CLASSES_ROOT\\Installer\\UpgradeCodes\\" KAVRINPRT_UPGRADE_CODE
         "]\n\"" +
         code + "\"=\"\"\n\n[HKEY_CLASSES_ROOT\\Installer\\Products\\" + code +
         "]\n\"ProductName\"=\"" + productName + "\"\n\"Version\"=dword:" + dword + "\n";
}

// Major version in the top byte, minor in the next, build in the low sixteen bits: 2.1.15 is
// 0x0201000F.
constexpr uint32_t V2_1_15 = 2u << 24 | 1u << 16 | 15u;

class CheckPackageTest : public ::testing::Test {
 protected:
  // Has to stay above the registry member: members are initialised in declaration order, and
  // registry takes its value from this path.
  TempDir dir{"kvpkg"};
  test::ScopedEnv registry{"KAVRINPRT_REGISTRY", dir.Path().c_str()};
};

// Builds the whole expected failure text. Where the records give no usable name or version, the
// callers pass the bare product word as the name.
std::u16string Repair(const std::u16string& name, const std::u16string& rest) {
  return u"Повреждён пакет «" + name +
         u"», установите или восстановите его, воспользовавшись программой установки с сайта " +
         std::u16string(kDownloadSite) + u"  Дополнительная информация: " + rest;
}

// The name 2.1.150 begins with 2.1.15 and still fails, so a version must match a whole word, while
// a further word such as beta does no harm. An empty name and a zero version both count as missing
// information.
TEST_F(CheckPackageTest, VersionsMustAllAppearAsWordsOfThePackageName) {
  struct Case {
    const char* name;
    uint32_t version;
    const char16_t* component;
    const char16_t* engine;
    std::u16string failure;  // "" for success
  } cases[] = {
      {"Тарвелин 2.1.15", V2_1_15, u"2.1.15", u"2.1.15", u""},
      {"Тарвелин 2.1.15", V2_1_15, u"2.1.15", u"2.1.14",
       Repair(u"Тарвелин 2.1.15",
              u"Версия основной DLL библиотеки - 2.1.14 отличается от версии пакета.")},
      {"Тарвелин 2.1.15", V2_1_15, u"2.1.1", u"2.1.15",
       Repair(u"Тарвелин 2.1.15",
              u"Версия интерфейсной DLL библиотеки - 2.1.1 отличается от версии пакета.")},
      {"Тарвелин 2.1.150", V2_1_15, u"2.1.15", u"2.1.15",
       Repair(u"Тарвелин 2.1.150",
              u"Версия пакета - 2.1.15 отличается от версии в названии пакета.")},
      {"Тарвелин 2.1.15 beta", 2u << 24 | 1u << 16 | 16u, u"2.1.15", u"2.1.15",
       Repair(u"Тарвелин 2.1.15 beta",
              u"Версия пакета - 2.1.16 отличается от версии в названии пакета.")},
      {"", V2_1_15, u"2.1.15", u"2.1.15",
       Repair(u"Тарвелин", u"В реестре Windows отсутствует информация о версии пакета.")},
      {"Тарвелин 0.0.0", 0, u"0.0.0", u"0.0.0",
       Repair(u"Тарвелин", u"В реестре Windows отсутствует информация о версии пакета.")},
  };
  for (const Case& c : cases) {
    WriteFile(dir / "HKEY_CLASSES_ROOT.reg", Records(c.name, c.version));
    // Stays empty when nothing is raised, so a check that wrongly passes is caught by the
    // comparison after the try block.
    std::u16string failure;
    try {
      EXPECT_EQ(VerifyPackage(c.component, [&] { return std::u16string(c.engine); }),
                FromUtf8(c.name));
    } catch (const KavrinError& e) {
      EXPECT_EQ(e.Number(), err::kPackageDamaged);
      failure = e.Description();
    }
    EXPECT_EQ(failure, c.failure) << c.name << " / " << ToUtf8(c.engine);
  }
}

// Three degrees of missing records give one and the same failure: no file, a bare header, and an
// upgrade key that lists no product.
TEST_F(CheckPackageTest, StoreWithoutRecordsIsADamagedPackage) {
  const std::u16string missing =
      Repair(u"Тарвелин", u"В реестре Windows отсутствует информация о версии пакета.");
  for (const char* store :
       {"", "REGEDIT4\n",
        "REGEDIT4\n[HKEY_CLASSES_ROOT\\Installer\\UpgradeCodes\\" KAVRINPRT_UPGRADE_CODE "]\n"}) {
    // The empty entry writes nothing, so it tests an absent file. It must come first, because the
    // later entries leave their file in the shared folder.
    if (*store) WriteFile(dir / "HKEY_CLASSES_ROOT.reg", store);
    KavrinError e =
        test::FailureOf([] { VerifyPackage(u"1.0.0", [] { return std::u16string(u"1.0.0"); }); });
    EXPECT_EQ(e.Number(), err::kPackageDamaged) << store;
    EXPECT_EQ(e.Description(), missing) << store;
  }

  // A damaged store is its own failure; at the top it is a general one, not a raw number.
  WriteFile(dir / "HKEY_CLASSES_ROOT.reg", "garbage\n");
  KavrinError e =
      test::FailureOf([] { VerifyPackage(u"1.0.0", [] { return std::u16string(u"1.0.0"); }); });
  EXPECT_EQ(e.Number(), kRegStoreCorrupt);

  // ThrowOut asks this provider for the name that ends its text, so the damaged store makes it
  // fail while it is wording the copies error.
  SetPackageNameProvider(
      [] { return VerifyPackage(u"1.0.0", [] { return std::u16string(u"1.0.0"); }); });
  TheError error;
  error.Associate(err::kWrongCopies, u"Неверно задано число копий", u"");
  e = test::FailureOf([&] { error.ThrowOut(false); });
  // Replaces the failing provider before the checks below, so that it does not stay set for later
  // tests.
  RegisterPackageNameProvider();
  EXPECT_EQ(e.Number(), err::kGeneral);
  EXPECT_EQ(ToUtf8(e.Description()).rfind("Открытие ветки реестра : Повреждён файл реестра", 0), 0u)
      << ToUtf8(e.Description());
}

#ifdef KV_ENGINE_LIBRARY
// The real check: the build's own records, this component and the engine built beside it.
// The name is kept for the process, and it ends every error text.
TEST(CheckPackage, BuildTreePackagePassesAndIsRememberedForTheProcess) {
  test::ScopedEnv engine("KAVRINPRT_ENGINE", KV_ENGINE_LIBRARY);
  const std::u16string expected = FromUtf8(KAVRINPRT_PRODUCT_WORD " " KAVRINPRT_VERSION_TEXT);
  {
    test::ScopedEnv buildStore("KAVRINPRT_REGISTRY", nullptr);
    EXPECT_EQ(CheckPackage(), expected);
  }

  // A fresh check of this empty folder would fail for lack of records, so getting the same name
  // again shows that it was remembered.
  TempDir broken("kvpkg");
  test::ScopedEnv noRecords("KAVRINPRT_REGISTRY", broken.Path().c_str());
  EXPECT_EQ(CheckPackage(), expected);

  TheError error;
  error.Associate(err::kWrongPageRange, u"Неверный диапазон страниц", u"");
  const KavrinError e = test::FailureOf([&] { error.ThrowOut(false); });
  EXPECT_EQ(e.Description(), u"Неверный диапазон страниц.   «" + expected + u"».");
}
#endif

}  // namespace
}  // namespace kavrinprt
