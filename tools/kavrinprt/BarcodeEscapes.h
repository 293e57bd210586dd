#pragma once
// The escapes of the engine's barcode text layout: "\" as "\\", LF as "\n", CR as "\r", and
// in the header "|" as "\|". Header-only, for verify and for tests that build expected texts.
#include <string>
#include <string_view>

namespace kavrinprt {

inline void AppendEscaped(std::string& out, std::string_view value, bool header) {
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
}

}  // namespace kavrinprt
