// Arbitrary bytes as a template TIFF through the engine's template reading: the file is
// opened, every private tag of every page is read, and a small document naming the
// demonstration form's sheet codes is rendered on it to PDF, which decodes the page images.
// Every failure must land in the error state with a message.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "EngineFuzzing.h"
#include "MORVAPDOCh.h"
#include "errors/Text.h"

using namespace fuzzing;

namespace {

const char16_t kDocument[] =
    u"<DOCUMENT knd=\"1151001\" version=\"5.01000\" md5=\"00112233445566778899AABBCCDDEEFF\" "
    u"caption=\"fuzz\"><SHEET code=\"11510011\" pageNumber=\"1\" width=\"210\" height=\"297\" "
    u"guid=\"00112233445566778899AABBCCDDEEFF\"><DOCFIELD name=\"a\" left=\"10\" top=\"10\" "
    u"width=\"40\" height=\"6\" digits=\"4\" incBarCode=\"1\">1234</DOCFIELD></SHEET></DOCUMENT>";

bool Failed() {
  int32_t length = 0;
  if (IsErrorMORVAPDOC(&length) == 0) return false;
  if (length <= 0) std::abort();  // every failure says what went wrong
  ClearErrorMORVAPDOC();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("fuzz-template", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
    std::abort();
  const std::u16string path = kavrinprt::FromUtf8("/proc/self/fd/" + std::to_string(fd));
  if (InitMORVAPDOCW(path.c_str()) != 0) {
    if (!Failed()) std::abort();
    return 0;
  }
  const int32_t pages = GetNumberPages();
  if (Failed() || pages < 1) std::abort();  // an opened template has pages
  for (int32_t page = 1; page <= pages && page <= 8; ++page) {
    for (int32_t tag : {MORVAPDOC_TAG_MARKUP, MORVAPDOC_TAG_TRANSFORM, MORVAPDOC_TAG_CHECK,
                        MORVAPDOC_TAG_LAYOUT}) {
      const int32_t length = GetSizeTagValue(page, tag);
      if (Failed()) continue;
      std::u16string text(static_cast<size_t>(length), u'\0');
      int32_t copied = length;
      if (GetTagW(page, tag, text.data(), &copied) == 0 && copied != length) std::abort();
      Failed();
    }
  }
  const fs::path target = Scratch() / "out.pdf";
  const std::u16string target16 = kavrinprt::FromUtf8(target.string());
  if (BuildPDocumentW(kDocument, target16.c_str(), u"", -1, 0, 0) != 0) {
    Failed();
    if (fs::exists(target)) std::abort();  // a failed render leaves no file
  }
  Empty(Scratch());
  FreeMORVAPDOC();
  return 0;
}
