#pragma once
// Operating-system errors (errno) with their Russian texts.
#include <cstdint>
#include <string>
#include <string_view>

namespace kavrinprt {

struct SystemErrorText {
  int32_t code = 0;
  std::u16string text;
};

// The calling thread's last system error (errno) and its text, Russian where glibc has it.
SystemErrorText GetSystemErrorText(int depth);
// The text of a given errno value, composed like GetSystemErrorText.
SystemErrorText DescribeSystemError(int32_t code, int depth = 3);

// Raises the last system error (errno), if any, as its own number with its text and
// `message`; returns without raising when errno is 0.
void RaiseSystemError(std::u16string_view message);

}  // namespace kavrinprt
