#pragma once
// The component's side of the rendering engine MORVAPDOCh: the engine library is loaded with
// dlopen on first use and every call is followed by CheckEngineError, so a wrapper either
// succeeds or raises the mapped failure.
//
// The library is "<folder of the component library>/libMORVAPDOCh.so.1", or the path in the
// environment variable KAVRINPRT_ENGINE. Loading fails with 53 (no such file), 48 (the file
// cannot be loaded) or 453 (a function is missing), which CheckEngineError turns into the
// component's own numbers 0x80050035, 0x80050030 and 0x800501C5.
#include <cstdint>
#include <string>
#include <string_view>

#include "errors/TheError.h"

namespace kavrinprt {

// Failures of loading the engine library, before CheckEngineError maps them.
constexpr int32_t kLibraryFileMissing = 53;
constexpr int32_t kLibraryLoadFailed = 48;
constexpr int32_t kLibraryBadCallingConvention = 49;
constexpr int32_t kLibraryEntryMissing = 453;

// The test after every engine call. `callFailure` holds the failure of the call itself
// (Number 0 when it returned): a loading failure becomes the package-repair message; else
// the engine's error state, when set, is recorded with its message (the engine's numbers
// of cancellation, unreachable print server and unknown printer, MORVAPDOC_SYSTEM_ERROR of
// 0x4C7, 0x6BA and 0x709, become 0x80040064, 0x80040063, 0x80040066; the message text is
// never searched) and cleared. Raises the recorded failure, if any.
void CheckEngineError(TheError& callFailure);

// The engine's calls. Each loads the library when needed, calls the function and runs
// CheckEngineError.
namespace engine {

void InitMORVAPDOCW(const std::u16string& tiffPath);
void FreeMORVAPDOC();
int32_t GetNumberPages();
// Length of the tag's text on page `page` (from 1) in UTF-16 units; 0 for none.
int32_t GetSizeTagValue(int32_t page, int32_t tag);
// The tag's text, at most `length` units (as GetSizeTagValue reported).
std::u16string GetTagW(int32_t page, int32_t tag, int32_t length);
void BuildPDocumentW(const std::u16string& prtXml, const std::u16string& target,
                     const std::u16string& pages, int32_t reserved, int32_t progress,
                     int32_t window);
void PrintDocumentW(const std::u16string& prtXml, const std::u16string& printer,
                    const std::u16string& pages, int32_t copies, int32_t reserved, int32_t progress,
                    int32_t window);

// Progress of BuildPDocumentW and PrintDocumentW on the calling thread: called before sheet
// `sheet` (from 1) of `count` and once more with count + 1 at the end; a non-zero answer
// cancels. Null removes the handler.
using ProgressProc = int32_t (*)(void* context, int32_t sheet, int32_t count);
void SetProgressHandler(ProgressProc handler, void* context);

}  // namespace engine

// The engine's one open template for the life of a scope: opened by the constructor (which
// raises like InitMORVAPDOCW), released by the destructor with failures ignored.
class OpenedTemplate {
 public:
  explicit OpenedTemplate(const std::u16string& tiffPath);
  ~OpenedTemplate();
  OpenedTemplate(const OpenedTemplate&) = delete;
  OpenedTemplate& operator=(const OpenedTemplate&) = delete;
};

// The engine's version text ("1.0.0").
std::u16string GetEngineVersion();

// The path the engine library is loaded from (KAVRINPRT_ENGINE, or beside the component).
std::string EngineLibraryPath();

// The folder of the component library (or of the program the component is linked into).
std::string ComponentFolder();
// "<component folder>/<name>", or "<component folder>/../lib/<name>" when only that exists
// (a program in bin/ that links the component statically, beside lib/).
std::string BesideComponent(const std::string& name);
// The library `name` in the component's private folder (KAVRINPRT_PRIVATE_FOLDER), beside the
// component as BesideComponent finds it.
std::string InPrivateFolder(const std::string& name);
// The address of `function` in the shared library `path`, loaded on first use and kept for
// the process. Raises 53 (no such file), 48 (cannot be loaded) or 453 (no such function).
void* LibraryFunction(const std::string& path, const char* function);

}  // namespace kavrinprt
