/*
 * Checks how failures of the rendering engine reach callers as KavrinError. The loader is pointed
 * at a library through the KAVRINPRT_ENGINE variable: broken files for the loading test, and a
 * fake engine for the tests built on EngineCallTest. Those tests arm or provoke a failure, call a
 * wrapper or PrintToTiff, and compare the error's number and text. The fake also keeps a record of
 * calls, which shows whether an opened template was released and in what order. Fake and loader
 * must share one loaded copy of the library, so the engine is loaded first and the controls are
 * looked up afterwards.
 */
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include <cstdlib>

#include "engineapi/FlatApiDllCalls.h"
#include "environment/Constants.h"
#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "output/Printers.h"
#include "recognition/TiffRoutines.h"
#include "support/CupsServer.h"
#include "support/FailureOf.h"
#include "support/ScopedEnv.h"

namespace kavrinprt {
namespace {

using test::FailureOf;

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// The engine's number of a cancelled operation (MORVAPDOC_SYSTEM_ERROR(0x4C7)).
constexpr int32_t kCancelledNumber = static_cast<int32_t>(0x800704C7u);
// PrintToTiff checks that the template file exists before it calls the engine, so even tests
// against the fake need a path to a real file.
const std::u16string kTemplate = FromUtf8(KV_DEMO_TEMPLATE);

// The fake engine's own controls, reached in the very library the loader opened.
struct FakeEngine {
  // RTLD_NOLOAD returns a handle only if the library is already in the process, and null
  // otherwise. The fixture builds this member before SetUp loads the engine, which is why SetUp
  // assigns the handle again.
  void* handle = ::dlopen(KV_FAKE_ENGINE, RTLD_NOW | RTLD_NOLOAD);
  template <class F>
  F* Get(const char* name) {
    // dlsym returns an untyped address, so F has to match the exported function's signature
    // exactly; the compiler cannot check it.
    return reinterpret_cast<F*>(::dlsym(handle, name));
  }
  // Sets the error state at once, so it is seen after the next wrapper call even when the engine
  // function itself returns 0.
  void SetError(int32_t n, const char16_t* m) {
    Get<void(int32_t, const char16_t*)>("FakeEngineSetError")(n, m);
  }
  // Arms a failure that waits for the next BuildPDocumentW or PrintDocumentW and is used up by it.
  // InitMORVAPDOCW does not trigger it, so the template still opens.
  void FailNextCall(int32_t n, const char16_t* m) {
    Get<void(int32_t, const char16_t*)>("FakeEngineFailNextCall")(n, m);
  }
  void FailNextInit(int32_t n, const char16_t* m) {
    Get<void(int32_t, const char16_t*)>("FakeEngineFailNextInit")(n, m);
  }
  std::string Calls() { return Get<const char*()>("FakeEngineCalls")(); }
  void Reset() { Get<void()>("FakeEngineReset")(); }
};

// Points the loader at the fake for the length of one test. The variable is declared before the
// fake, so it is in place by the time SetUp makes the first engine call.
class EngineCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GetEngineVersion();  // loads the fake
    ASSERT_NE(fake.handle = ::dlopen(KV_FAKE_ENGINE, RTLD_NOW | RTLD_NOLOAD), nullptr);
    // The fake's state is global to the process, so an error or call record from an earlier test
    // would otherwise show up in this one.
    fake.Reset();
  }
  test::ScopedEnv engineLibrary{"KAVRINPRT_ENGINE", KV_FAKE_ENGINE};
  FakeEngine fake;
};

// The one text expected for a missing engine, a file of the wrong format and a missing function;
// only the error numbers tell these apart.
const std::u16string kRepair =
    u"Повреждён пакет «" + std::u16string(kProductWord) +
    u"». Восстановите его с помощью пакета установки, загрузив его с ресурса " +
    std::u16string(kDownloadSite) + u".";

// Where the last loaded segment of a shared library ends in its file.
uint64_t LoadedBytes(const std::filesystem::path& library) {
  const std::string bytes = ReadFile(library);
  Elf64_Ehdr header;
  // The headers are copied out rather than read through a cast pointer, because the string's bytes
  // carry no alignment promise for ELF structures.
  std::memcpy(&header, bytes.data(), sizeof header);
  uint64_t end = 0;
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    std::memcpy(&segment, bytes.data() + header.e_phoff + i * sizeof segment, sizeof segment);
    // Only PT_LOAD segments are mapped from the file. With segments at offset 0 of 0x1000 bytes
    // and at 0x2000 of 0x500 bytes the result is 0x2500; whatever follows in the file does not
    // count.
    if (segment.p_type == PT_LOAD)
      end = std::max<uint64_t>(end, segment.p_offset + segment.p_filesz);
  }
  return end;
}

TEST(EngineLibrary, LoadingFailuresBecomeThePackageRepairMessage) {
  TempDir dir("kveng");
  WriteFile(dir / "libMORVAPDOCh.so", "this is not a shared library\n");
  struct Case {
    std::string library;
    int32_t number;
  };
  std::vector<Case> cases = {
      {(dir / "missing.so").string(), err::kEngineMissing},
      {(dir / "libMORVAPDOCh.so").string(), err::kEngineBadFormat},
      {dir.Path().string(), err::kEngineMissing},  // a folder is no library
  };
  // The real engine cut short with its ELF headers intact: dlopen would map it and die of
  // SIGBUS on the first missing page; it is refused before.
  namespace fs = std::filesystem;
  const fs::path truncated = dir / "truncated" / "libMORVAPDOCh.so";
  fs::create_directories(truncated.parent_path());
  fs::copy_file(KV_ENGINE_LIBRARY, truncated);
  // Half of the loaded part, not half of the file: a library with a long unloaded tail could lose
  // half its size and still have every loaded byte.
  fs::resize_file(truncated, LoadedBytes(truncated) / 2);
  cases.push_back({truncated.string(), err::kEngineBadFormat});
  for (const Case& c : cases) {
    // The variable changes on each pass, so the test relies on the loader following it instead of
    // staying with the first library it tried.
    test::ScopedEnv engineLibrary("KAVRINPRT_ENGINE", c.library.c_str());
    KavrinError e = FailureOf([] { GetEngineVersion(); });
    EXPECT_EQ(e.Number(), c.number) << c.library;
    EXPECT_EQ(e.Description(), kRepair) << c.library;
  }
  // The loader's own failure, before the mapping to the repair message, says what is wrong.
  KavrinError e = FailureOf([&] { LibraryFunction(truncated.string(), "GetVersionMORVAPDOCW"); });
  EXPECT_EQ(e.Number(), kLibraryLoadFailed);
  EXPECT_NE(e.Description().find(u"файл усечён"), std::u16string::npos) << ToUtf8(e.Description());
}

TEST_F(EngineCallTest, MissingFunctionIsADamagedPackageOtherFunctionsStillWork) {
  EXPECT_EQ(GetEngineVersion(), u"9.8.7");
  // The fake exports no GetNumberPages. The version call above succeeds first, which shows that a
  // function is looked up when it is needed and that one gap does not condemn the whole library.
  KavrinError e = FailureOf([] { engine::GetNumberPages(); });
  EXPECT_EQ(e.Number(), err::kEngineFunctionMissing);
  EXPECT_EQ(e.Description(), kRepair);
}

// Known system numbers become the component's own number and text, while others keep theirs. The
// engine's messages here have no final full stop; the expected texts do.
TEST_F(EngineCallTest, EngineErrorsAreMappedAndCleared) {
  struct Case {
    int32_t number;
    const char16_t* message;
    int32_t expectedNumber;
    const char16_t* expected;
  } cases[] = {
      {kCancelledNumber, u"Печать прервана (0X4C7)", err::kCancelled,
       u"Операция отменена пользователем."},
      {static_cast<int32_t>(0x800706BAu), u"Сервер печати недоступен (0x6ba): Host is down",
       err::kNetworkPrinterUnavailable, u"Сетевой принтер недоступен."},
      {static_cast<int32_t>(0x80070709u), u"Принтер «X» не найден (0X709)", err::kWrongPrinterName,
       u"Неверное имя принтера."},
      // Only the number counts: a message that names a path with a code's text in it.
      {static_cast<int32_t>(0xA0440008u), u"Нет каталога /tmp/(0x4c7) (0X2)",
       static_cast<int32_t>(0xA0440008u), u"Нет каталога /tmp/(0x4c7) (0X2)."},
      {static_cast<int32_t>(0xA0440004), u"Нет страницы листа 11510099 в шаблоне",
       static_cast<int32_t>(0xA0440004), u"Нет страницы листа 11510099 в шаблоне."},
  };
  for (const Case& c : cases) {
    fake.SetError(c.number, c.message);
    // The fake's GetSizeTagValue returns 0, so the wrapper can learn of the failure only by asking
    // for the error state.
    KavrinError e = FailureOf([] { engine::GetSizeTagValue(1, 50100); });
    EXPECT_EQ(e.Number(), c.expectedNumber) << ToUtf8(c.message);
    EXPECT_EQ(e.Description(), c.expected) << ToUtf8(c.message);
    // The fake holds its error until ClearErrorMORVAPDOC is called, so this second call would
    // throw the same error again if the first had left it standing.
    EXPECT_NO_THROW(engine::GetSizeTagValue(1, 50100)) << "the error state was not cleared";
  }
}

// The path contains "silent", which makes the fake return 7 with no error number or message set.
// The wrapper then has only the function's name to report.
TEST_F(EngineCallTest, StatusWithoutErrorStateIsStillAFailure) {
  KavrinError e = FailureOf([] { engine::InitMORVAPDOCW(u"/forms/silent.tif"); });
  EXPECT_EQ(e.Number(), err::kGeneral);
  EXPECT_NE(e.Description().find(u"InitMORVAPDOCW"), std::u16string::npos);
}

TEST_F(EngineCallTest, TiffOutputReleasesTheTemplateAndRewordsCancellation) {
  PrintToTiff(std::u16string_view(u"<DOCUMENT/>"), u"", kTemplate, u"/tmp/out.tif", true);
  // The 11 is the length of <DOCUMENT/> and the 1 is the progress flag. No Clear appears, since
  // nothing failed.
  EXPECT_EQ(fake.Calls(), "Init;Build(11,1);Free;");

  fake.Reset();
  fake.FailNextCall(kCancelledNumber, u"Запись прервана (0X4C7)");
  KavrinError e = FailureOf([] {
    PrintToTiff(std::u16string_view(u"<DOCUMENT/>"), u"1", kTemplate, u"/tmp/out.tif", false);
  });
  EXPECT_EQ(e.Number(), err::kCancelled);
  EXPECT_EQ(e.Description(), u"Запись отменена пользователем.");
  // Clear comes before Free: the error is read and reset when the build fails, and the template is
  // released as the failure passes on.
  EXPECT_EQ(fake.Calls(), "Init;Build(11,0);Clear;Free;");

  // A foreign engine failure carries the step text.
  fake.Reset();
  fake.FailNextCall(static_cast<int32_t>(0xA0440007), u"Значение не помещается в ячейки");
  e = FailureOf(
      [] { PrintToTiff(std::u16string_view(u"<DOCUMENT/>"), u"", kTemplate, u"/x/a.tif", false); });
  EXPECT_EQ(e.Number(), static_cast<int32_t>(0xA0440007));
  EXPECT_EQ(e.Description(), u"Печать в tiff-файл (/x/a.tif) : Значение не помещается в ячейки.");

  // A template that fails to open is not released; nothing is rendered.
  fake.Reset();
  fake.FailNextInit(static_cast<int32_t>(0xA0440001), u"Не TIFF");
  e = FailureOf(
      [] { PrintToTiff(std::u16string_view(u"<DOCUMENT/>"), u"", kTemplate, u"/x/a.tif", false); });
  EXPECT_EQ(e.Description(), u"Загрузка tiff-файла (" + kTemplate + u") : Не TIFF.");
  EXPECT_EQ(fake.Calls(), "Init;Clear;");
}

TEST_F(EngineCallTest, TemplateTextReadReleasesTheTemplateWhenACallFails) {
  // The fake has no GetNumberPages: the read fails after the template was opened.
  KavrinError e = FailureOf([] { ReadTemplateText(u"/forms/1151001_5.01000_00.tif", 50100); });
  // No Clear in the record below: the failure comes from the lookup of the function, not from the
  // engine's error state.
  EXPECT_EQ(e.Number(), err::kEngineFunctionMissing);
  EXPECT_EQ(fake.Calls(), "Init;Free;");
}

TEST_F(EngineCallTest, DocumentMustBeTextOrObject) {
  KavrinError e = FailureOf([] {
    PrintToTiff(static_cast<const XmlDocument*>(nullptr), u"", kTemplate, u"/tmp/x.tif", false);
  });
  EXPECT_EQ(e.Number(), err::kGeneral);
  EXPECT_EQ(e.Description(), u"Ошибка в параметре xmlPrtXMLorstrPrtXML.");
  // The null document is noticed only after the template was opened, so Free must follow, and no
  // Build is recorded.
  EXPECT_EQ(fake.Calls(), "Init;Free;");
}

TEST_F(EngineCallTest, MissingTemplateFailsBeforeTheEngineIsOpened) {
  const std::u16string missing = u"/nowhere/1151001_5.01000_00.tif";
  KavrinError e = FailureOf([&] {
    PrintToTiff(std::u16string_view(u"<DOCUMENT/>"), u"", missing, u"/tmp/x.tif", false);
  });
  EXPECT_EQ(e.Number(), err::kTemplateMissing);
  EXPECT_EQ(e.Description(), u"Отсутствует файл шаблона печати (" + missing + u").");
  // SetUp has already loaded the library, so an empty record means that not even InitMORVAPDOCW
  // was called.
  EXPECT_EQ(fake.Calls(), "");
}

}  // namespace
}  // namespace kavrinprt
