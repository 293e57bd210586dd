#pragma once
// The escapes of the engine's barcode text layout, as tests build the text they expect.
#include <string>

namespace test {

// A value with "\" , line ends and (in the header) "|" escaped.
inline std::string BarcodeEscaped(const std::string& value, bool header) {
  std::string out;
  for (char c : value) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '|' && header)
      out += "\\|";
    else
      out.push_back(c);
  }
  return out;
}

}  // namespace test
