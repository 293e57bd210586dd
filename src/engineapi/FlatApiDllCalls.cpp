#include "engineapi/FlatApiDllCalls.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "kavrinprt/Version.h"

namespace kavrinprt {

namespace {

namespace fs = std::filesystem;

constexpr const char* kEngineFileName = "libMORVAPDOCh.so";

// Libraries loaded so far, by path; a loaded library stays loaded for the process.
std::mutex g_libraryMutex;
std::map<std::string, void*> g_libraries;

template <class Function>
Function* EngineFunction(const char* name) {
  return reinterpret_cast<Function*>(LibraryFunction(EngineLibraryPath(), name));
}

#define KV_ENGINE_FUNCTION(name) EngineFunction<name##_t>(#name)

// Signatures of the engine's C functions.
using InitMORVAPDOCW_t = int32_t(const char16_t*);
using FreeMORVAPDOC_t = void();
using GetNumberPages_t = int32_t();
using GetSizeTagValue_t = int32_t(int32_t, int32_t);
using GetTagW_t = int32_t(int32_t, int32_t, char16_t*, int32_t*);
using BuildPDocumentW_t = int32_t(const char16_t*, const char16_t*, const char16_t*, int32_t,
                                  int32_t, int32_t);
using PrintDocumentW_t = int32_t(const char16_t*, const char16_t*, const char16_t*, int32_t,
                                 int32_t, int32_t, int32_t);
using MORVAPDOCVersion_t = int32_t(char16_t*, int32_t*);
using IsErrorMORVAPDOC_t = int32_t(int32_t*);
using GetLastErrorMORVAPDOCW_t = int32_t(char16_t*, int32_t*);
using ClearErrorMORVAPDOC_t = void();
using SetProgressHandlerMORVAPDOC_t = void(engine::ProgressProc, void*);

std::u16string RepairMessage() {
  return u"Повреждён пакет «" KAVRINPRT_PRODUCT_WORD
         u"». Восстановите его с помощью пакета установки, загрузив его с ресурса "
         KAVRINPRT_DOWNLOAD_SITE u"  ";
}

bool ContainsIgnoringCase(std::u16string_view text, std::u16string_view pattern) {
  auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 0x20) : c; };
  return std::search(text.begin(), text.end(), pattern.begin(), pattern.end(),
                     [&](char16_t a, char16_t b) { return upper(a) == upper(b); }) != text.end();
}

// The engine's pending error, if any, recorded in `error` and cleared in the engine.
void TakeEngineError(TheError& error) {
  int32_t length = 0;
  const int32_t number = KV_ENGINE_FUNCTION(IsErrorMORVAPDOC)(&length);
  if (number == 0) return;
  std::u16string message(static_cast<size_t>(std::max(length, 0)) + 1, u'\0');
  int32_t capacity = static_cast<int32_t>(message.size());
  KV_ENGINE_FUNCTION(GetLastErrorMORVAPDOCW)(message.data(), &capacity);
  message.resize(static_cast<size_t>(std::clamp<int32_t>(capacity, 0, message.size())));
  while (!message.empty() && message.back() == u'\0') message.pop_back();

  if (ContainsIgnoringCase(message, u"(0X4C7)")) {
    error.Associate(err::kCancelled, u"Операция отменена пользователем", u"");
  } else if (ContainsIgnoringCase(message, u"(0X6BA)")) {
    error.Associate(err::kNetworkPrinterUnavailable, u"Сетевой принтер недоступен", u"");
  } else if (ContainsIgnoringCase(message, u"(0X709)")) {
    error.Associate(err::kWrongPrinterName, u"Неверное имя принтера", u"");
  } else {
    error.Associate(number, message, u"");
  }
  KV_ENGINE_FUNCTION(ClearErrorMORVAPDOC)();
}

// A failure of loading the library becomes the package-repair message.
void MapLoadFailure(TheError& error) {
  switch (error.Number) {
    case kLibraryFileMissing:
      error.Associate(err::kEngineMissing, RepairMessage(), u"");
      break;
    case kLibraryLoadFailed:
      error.Associate(err::kEngineBadFormat, RepairMessage(), u"");
      break;
    case kLibraryBadCallingConvention:
    case kLibraryEntryMissing:
      error.Associate(err::kEngineFunctionMissing, RepairMessage(), u"");
      break;
    default:
      break;
  }
}

// Runs one engine call and CheckEngineError after it.
template <class Call>
auto Checked(Call&& call) -> decltype(call()) {
  Steps s;
  if constexpr (std::is_void_v<decltype(call())>) {
    s.Attempt(call);
    CheckEngineError(s.error);
  } else {
    decltype(call()) result{};
    s.Attempt([&] { result = call(); });
    CheckEngineError(s.error);
    return result;
  }
}

// A status call: a non-zero status without an error state is still a failure.
void CheckedStatus(const char* function, int32_t status) {
  if (status != 0)
    Raise(err::kGeneral, u"Библиотека MORVAPDOCh вернула код " + DecimalText(status) + u" из " +
                             FromUtf8(function) + u" без описания ошибки");
}

}  // namespace

std::string ComponentFolder() {
  static const std::string folder = [] {
    Dl_info info{};
    std::error_code ec;
    if (dladdr(reinterpret_cast<void*>(&ComponentFolder), &info) && info.dli_fname &&
        *info.dli_fname) {
      fs::path p = fs::canonical(info.dli_fname, ec);
      if (!ec) return p.parent_path().string();
    }
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
  }();
  return folder;
}

std::string BesideComponent(const std::string& name) {
  const fs::path own = ComponentFolder();
  std::error_code ec;
  const fs::path below = (own / "../lib" / name).lexically_normal();
  if (!fs::exists(own / name, ec) && fs::exists(below, ec)) return below.string();
  return (own / name).string();
}

void* LibraryFunction(const std::string& path, const char* function) {
  void* handle = nullptr;
  {
    std::lock_guard lock(g_libraryMutex);
    if (auto it = g_libraries.find(path); it != g_libraries.end()) {
      handle = it->second;
    } else {
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        Raise(kLibraryFileMissing, u"Файл не найден: " + FromUtf8(path));
      // A name without "/" would make dlopen search the library path instead of this file.
      const std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
      handle = ::dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) {
        const char* reason = ::dlerror();
        Raise(kLibraryLoadFailed, u"Ошибка загрузки библиотеки " + FromUtf8(path) + u": " +
                                      FromUtf8(reason ? reason : ""));
      }
      g_libraries.emplace(path, handle);
    }
  }
  void* f = ::dlsym(handle, function);
  if (!f)
    Raise(kLibraryEntryMissing,
          u"Не найдена точка входа " + FromUtf8(function) + u" в библиотеке " + FromUtf8(path));
  return f;
}

std::string EngineLibraryPath() {
  if (const char* env = std::getenv("KAVRINPRT_ENGINE"); env && *env) return env;
  static const std::string path = BesideComponent(kEngineFileName);
  return path;
}

void CheckEngineError(TheError& error) {
  if (error.Number != 0) {
    MapLoadFailure(error);
  } else {
    try {
      TakeEngineError(error);
    } catch (...) {
      error.AssociateCurrent(u"");
      MapLoadFailure(error);
    }
  }
  error.Rethrow();
}

namespace engine {

void InitMORVAPDOCW(const std::u16string& tiffPath) {
  CheckedStatus("InitMORVAPDOCW",
                Checked([&] { return KV_ENGINE_FUNCTION(InitMORVAPDOCW)(tiffPath.c_str()); }));
}

void FreeMORVAPDOC() {
  Checked([] { KV_ENGINE_FUNCTION(FreeMORVAPDOC)(); });
}

int32_t GetNumberPages() {
  return Checked([] { return KV_ENGINE_FUNCTION(GetNumberPages)(); });
}

int32_t GetSizeTagValue(int32_t page, int32_t tag) {
  return Checked([&] { return KV_ENGINE_FUNCTION(GetSizeTagValue)(page, tag); });
}

std::u16string GetTagW(int32_t page, int32_t tag, int32_t length) {
  std::u16string buffer(static_cast<size_t>(std::max(length, 0)), u'\0');
  int32_t copied = length;
  CheckedStatus("GetTagW", Checked([&] {
                  return KV_ENGINE_FUNCTION(GetTagW)(page, tag, buffer.data(), &copied);
                }));
  buffer.resize(static_cast<size_t>(std::clamp<int32_t>(copied, 0, buffer.size())));
  return buffer;
}

void BuildPDocumentW(const std::u16string& prtXml, const std::u16string& target,
                     const std::u16string& pages, int32_t reserved, int32_t progress,
                     int32_t window) {
  CheckedStatus("BuildPDocumentW", Checked([&] {
                  return KV_ENGINE_FUNCTION(BuildPDocumentW)(
                      prtXml.c_str(), target.c_str(), pages.c_str(), reserved, progress, window);
                }));
}

void PrintDocumentW(const std::u16string& prtXml, const std::u16string& printer,
                    const std::u16string& pages, int32_t copies, int32_t reserved, int32_t progress,
                    int32_t window) {
  CheckedStatus("PrintDocumentW", Checked([&] {
                  return KV_ENGINE_FUNCTION(PrintDocumentW)(prtXml.c_str(), printer.c_str(),
                                                            pages.c_str(), copies, reserved,
                                                            progress, window);
                }));
}

void SetProgressHandler(ProgressProc handler, void* context) {
  Checked([&] { KV_ENGINE_FUNCTION(SetProgressHandlerMORVAPDOC)(handler, context); });
}

}  // namespace engine

std::u16string GetEngineVersion() {
  std::u16string buffer(100, u' ');
  int32_t length = 100;
  Checked([&] { return KV_ENGINE_FUNCTION(MORVAPDOCVersion)(buffer.data(), &length); });
  buffer.resize(static_cast<size_t>(std::clamp<int32_t>(length, 0, 100)));
  return buffer;
}

OpenedTemplate::OpenedTemplate(const std::u16string& tiffPath) {
  engine::InitMORVAPDOCW(tiffPath);
}

OpenedTemplate::~OpenedTemplate() {
  Steps::Quietly([] { engine::FreeMORVAPDOC(); });
}

}  // namespace kavrinprt
