#pragma once
// The one exception the C++ interface throws.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "kavrinprt/Export.h"

namespace kavrinprt {

// A failure of a call: the 32-bit error number and the description (UTF-8), exactly as
// include/kavrinprt.h lists and returns them (0x80040014: see the validation report).
class KAVRINPRT_CXX_API Error : public std::exception {
 public:
  Error(int32_t number, std::string description);
  Error(const Error& other) noexcept;
  Error& operator=(const Error& other) noexcept;
  ~Error() override;

  int32_t Number() const noexcept;
  const std::string& Description() const noexcept;
  const char* what() const noexcept override;

 private:
  struct Impl;
  std::shared_ptr<const Impl> impl_;
};

}  // namespace kavrinprt
