// Arbitrary print documents rendered by the engine on the demonstration template. The first
// byte chooses the target (a multi-page TIFF file, a PDF file or a folder of one TIFF per
// sheet); the rest is the document's text in UTF-8. A call that fails must say why and leave
// nothing behind; a call that succeeds must have written inside its target only.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "EngineFuzzing.h"
#include "MORVAPDOCh.h"
#include "errors/Text.h"

using namespace fuzzing;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::u16string path = kavrinprt::FromUtf8(KV_DEMO_TEMPLATE);
  if (InitMORVAPDOCW(path.c_str()) != 0) {
    std::fprintf(stderr, "the demonstration template does not open: %s\n", KV_DEMO_TEMPLATE);
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const fs::path& scratch = Scratch();
  const fs::path folder = scratch / "sheets";
  fs::path target;
  switch (data[0] % 3) {
    case 0:
      target = scratch / "out.tif";
      break;
    case 1:
      target = scratch / "out.pdf";
      break;
    default:
      fs::create_directory(folder);
      target = folder;
      break;
  }
  const std::u16string xml =
      kavrinprt::FromUtf8(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  const std::u16string target16 = kavrinprt::FromUtf8(target.string());
  const int32_t rc = BuildPDocumentW(xml.c_str(), target16.c_str(), u"", -1, 0, 0);
  int32_t length = 0;
  const int32_t number = IsErrorMORVAPDOC(&length);
  if ((rc != 0) != (number != 0)) std::abort();  // the result and the error state agree
  if (number != 0) {
    if (length <= 0) std::abort();
    ClearErrorMORVAPDOC();
    // Nothing of a failed call stays: no target file, no sheet in the folder.
    if (fs::exists(scratch / "out.tif") || fs::exists(scratch / "out.pdf") ||
        (fs::exists(folder) && !fs::is_empty(folder))) {
      std::fprintf(stderr, "a failed call left output behind\n");
      std::abort();
    }
  } else {
    for (const fs::path& p : Listing(scratch)) {
      const bool inside = p == target || p.parent_path() == folder;
      if (!inside) {
        std::fprintf(stderr, "written outside the target: %s\n", p.c_str());
        std::abort();
      }
    }
  }
  Empty(scratch);
  return 0;
}
