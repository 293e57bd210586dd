#include "engineapi/FlatApiDllCalls.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <type_traits>
#include <vector>

#include "MORVAPDOCh.h"
#include "errors/FileDescriptor.h"
#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "kavrinprt/Version.h"

namespace kavrinprt {

namespace {

namespace fs = std::filesystem;

// The engine's soname: the runtime package holds no unversioned link to it.
#define KV_STRINGIFY(x) #x
#define KV_SONAME(major) "libMORVAPDOCh.so." KV_STRINGIFY(major)
constexpr const char* kEngineFileName = KV_SONAME(KAVRINPRT_VERSION_MAJOR);

// Libraries loaded so far, by path; a loaded library stays loaded for the process.
std::mutex g_libraryMutex;
std::map<std::string, void*> g_libraries;

template <class Function>
Function* EngineFunction(const char* name) {
  return reinterpret_cast<Function*>(LibraryFunction(EngineLibraryPath(), name));
}

#define KV_ENGINE_FUNCTION(name) EngineFunction<name##_t>(#name)

// Signatures of the engine's C functions, taken from its header, so that the compiler checks
// every call made through the loaded addresses against the engine's declarations.
using InitMORVAPDOCW_t = decltype(::InitMORVAPDOCW);
using FreeMORVAPDOC_t = decltype(::FreeMORVAPDOC);
using GetNumberPages_t = decltype(::GetNumberPages);
using GetSizeTagValue_t = decltype(::GetSizeTagValue);
using GetTagW_t = decltype(::GetTagW);
using BuildPDocumentW_t = decltype(::BuildPDocumentW);
using PrintDocumentW_t = decltype(::PrintDocumentW);
using MORVAPDOCVersion_t = decltype(::MORVAPDOCVersion);
using IsErrorMORVAPDOC_t = decltype(::IsErrorMORVAPDOC);
using GetLastErrorMORVAPDOCW_t = decltype(::GetLastErrorMORVAPDOCW);
using ClearErrorMORVAPDOC_t = decltype(::ClearErrorMORVAPDOC);
using SetProgressHandlerMORVAPDOC_t = decltype(::SetProgressHandlerMORVAPDOC);
static_assert(std::is_same_v<engine::ProgressProc, MORVAPDOCProgressProc>);

std::u16string RepairMessage() {
  return u"Повреждён пакет «" KAVRINPRT_PRODUCT_WORD
         u"». Восстановите его с помощью пакета установки, загрузив его с ресурса "
         KAVRINPRT_DOWNLOAD_SITE u"  ";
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

  // The engine's number tells these three apart; its message may name a path or a printer
  // that happens to contain a code's text.
  switch (number) {
    case MORVAPDOC_SYSTEM_ERROR(MORVAPDOC_CODE_CANCELLED):
      error.Associate(err::kCancelled, u"Операция отменена пользователем", u"");
      break;
    case MORVAPDOC_SYSTEM_ERROR(MORVAPDOC_CODE_SERVER_UNAVAILABLE):
      error.Associate(err::kNetworkPrinterUnavailable, u"Сетевой принтер недоступен", u"");
      break;
    case MORVAPDOC_SYSTEM_ERROR(MORVAPDOC_CODE_INVALID_PRINTER):
      error.Associate(err::kWrongPrinterName, u"Неверное имя принтера", u"");
      break;
    default:
      error.Associate(number, message, u"");
      break;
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

// Why the shared library at `path` cannot be mapped whole, "" when its ELF headers and
// the file ranges of its segments fit in the file: dlopen maps a truncated library and the
// first touch of a missing page kills the process (SIGBUS).
std::u16string TruncatedLibrary(const std::string& path) {
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat st {};
  if (!file.IsOpen() || ::fstat(file.Get(), &st) != 0) return {};  // dlopen tells why
  if (!S_ISREG(st.st_mode)) return u"не является обычным файлом";
  const auto size = static_cast<uint64_t>(st.st_size);
  Elf64_Ehdr header{};
  if (::pread(file.Get(), &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
    return {};  // not a 64-bit ELF file: dlopen refuses it itself
  const auto tooShort = [&](uint64_t needed) {
    return u"файл усечён: " + DecimalText(static_cast<int64_t>(size)) + u" байт, а нужно " +
           DecimalText(static_cast<int64_t>(needed));
  };
  const uint64_t headersEnd = header.e_phoff + uint64_t{header.e_phnum} * sizeof(Elf64_Phdr);
  if (header.e_phentsize != sizeof(Elf64_Phdr) || headersEnd > size) return tooShort(headersEnd);
  std::vector<Elf64_Phdr> segments(header.e_phnum);
  const auto bytes = static_cast<ssize_t>(segments.size() * sizeof(Elf64_Phdr));
  if (::pread(file.Get(), segments.data(), static_cast<size_t>(bytes),
              static_cast<off_t>(header.e_phoff)) != bytes)
    return tooShort(headersEnd);
  for (const Elf64_Phdr& segment : segments)
    if (segment.p_offset + segment.p_filesz > size ||
        segment.p_offset + segment.p_filesz < segment.p_offset)
      return tooShort(segment.p_offset + segment.p_filesz);
  return {};
}

}  // namespace

std::string ComponentFolder() {
  static const std::string folder = [] {
    Dl_info info{};
    std::error_code ec;
    if (dladdr(reinterpret_cast<void*>(&ComponentFolder), &info) && info.dli_fname &&
        *info.dli_fname) {
      fs::path p = fs::canonical(info.dli_fname, ec);
      // The preview library carries its own copy of these helpers and lies in the
      // component's private folder below the component's own folder.
      if (!ec && p.filename() == "libkavrinprt-ui.so" &&
          p.parent_path().filename() == KAVRINPRT_PRIVATE_FOLDER)
        return p.parent_path().parent_path().string();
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
  if (fs::exists(own / name, ec)) return (own / name).string();
  // A program that carries the component in itself lies in bin/: the libraries are in the
  // installation's library folder (lib/<triplet>) or, in the build tree, in lib/.
  for (const char* libraries : {"../" KV_INSTALL_LIBDIR, "../lib"}) {
    const fs::path below = (own / libraries / name).lexically_normal();
    if (fs::exists(below, ec)) return below.string();
  }
  return (own / name).string();
}

std::string InPrivateFolder(const std::string& name) {
  return BesideComponent(KAVRINPRT_PRIVATE_FOLDER "/" + name);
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
      if (const std::u16string damage = TruncatedLibrary(openPath); !damage.empty())
        Raise(kLibraryLoadFailed, u"Ошибка загрузки библиотеки " + FromUtf8(path) + u": " + damage);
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
