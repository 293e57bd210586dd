// The C interface of the engine: every function runs under Guarded, so no exception leaves
// the library and every failure lands in the calling thread's error state.
#include "MORVAPDOCh.h"

#include "EngineState.h"
#include "Output.h"
#include "Printing.h"
#include "Template.h"
#include "Unicode.h"
#include "kavrinprt/Version.h"

using namespace morvapdoc;

namespace {
// The caller's text as it is (null reads as empty).
std::u16string_view Text(const MORVAPDOC_CHAR* text) {
  return text ? std::u16string_view(text) : std::u16string_view();
}
}  // namespace

extern "C" {

int32_t InitMORVAPDOCW(const MORVAPDOC_CHAR* tiffPath) {
  return Guarded([&] {
    State().openTemplate.reset();
    const std::string path = ToUtf8(tiffPath);
    if (path.empty()) Fail(MORVAPDOC_E_ARGUMENT, "Не задан путь к файлу шаблона печати");
    State().openTemplate = Template::Open(path);
  });
}

void FreeMORVAPDOC(void) {
  Guarded([] { State().openTemplate.reset(); });
}

int32_t GetNumberPages(void) {
  int32_t pages = 0;
  Guarded([&] { pages = OpenTemplate().Pages(); });
  return pages;
}

int32_t GetSizeTagValue(int32_t page, int32_t tag) {
  int32_t size = 0;
  Guarded([&] { size = static_cast<int32_t>(OpenTemplate().TagText(page, tag).size()); });
  return size;
}

int32_t GetTagW(int32_t page, int32_t tag, MORVAPDOC_CHAR* buffer, int32_t* length) {
  return Guarded([&] { CopyOut(OpenTemplate().TagText(page, tag), buffer, length); });
}

int32_t BuildPDocumentW(const MORVAPDOC_CHAR* prtXml, const MORVAPDOC_CHAR* target,
                        const MORVAPDOC_CHAR* pages, [[maybe_unused]] int32_t reserved,
                        int32_t progress, [[maybe_unused]] int32_t window) {
  return Guarded([&] {
    BuildDocument(OpenTemplate(), Text(prtXml), ToUtf8(target), ToUtf8(pages), progress == 1);
  });
}

int32_t PrintDocumentW(const MORVAPDOC_CHAR* prtXml, const MORVAPDOC_CHAR* printer,
                       const MORVAPDOC_CHAR* pages, int32_t copies,
                       [[maybe_unused]] int32_t reserved, int32_t progress,
                       [[maybe_unused]] int32_t window) {
  return Guarded([&] {
    PrintDocument(OpenTemplate(), Text(prtXml), ToUtf8(printer), ToUtf8(pages), copies,
                  progress == 1);
  });
}

int32_t MORVAPDOCVersion(MORVAPDOC_CHAR* buffer, int32_t* length) {
  return Guarded([&] { CopyOut(ToUtf16(KAVRINPRT_VERSION_TEXT), buffer, length); });
}

int32_t IsErrorMORVAPDOC(int32_t* length) {
  const auto& state = State();
  if (length) *length = static_cast<int32_t>(state.errorMessage.size());
  return state.errorNumber;
}

int32_t GetLastErrorMORVAPDOCW(MORVAPDOC_CHAR* buffer, int32_t* length) {
  // Reading the message must not replace it with a failure of its own.
  try {
    CopyOut(State().errorMessage, buffer, length);
    return 0;
  } catch (const EngineFailure& f) {
    return f.Number();
  } catch (...) {
    return MORVAPDOC_E_ARGUMENT;
  }
}

void ClearErrorMORVAPDOC(void) {
  State().errorNumber = 0;
  State().errorMessage.clear();
}

void SetProgressHandlerMORVAPDOC(MORVAPDOCProgressProc handler, void* context) {
  State().progress = {handler, context};
}

void RegisterTagsMORVAPDOC(void) {
  try {
    morvapdoc::RegisterPrivateTags();
  } catch (...) {  // nothing may leave a C function; a later open registers them again
  }
}

}  // extern "C"
