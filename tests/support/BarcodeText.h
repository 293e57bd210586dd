#pragma once
// The escapes of the engine's barcode text layout, as tests build the text they expect.
#include <string>

#include "BarcodeEscapes.h"

namespace test {

// A value with "\" , line ends and (in the header) "|" escaped.
inline std::string BarcodeEscaped(const std::string& value, bool header) {
  std::string out;
  kavrinprt::AppendEscaped(out, value, header);
  return out;
}

}  // namespace test
