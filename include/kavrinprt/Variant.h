#pragma once
// The value of a print parameter: empty (never set), a whole number or a text.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kavrinprt/Export.h"

namespace kavrinprt {

class KAVRINPRT_CXX_API Variant {
 public:
  enum class Type { Empty, Integer, Text };

  Variant();
  Variant(int32_t value);
  Variant(std::string_view text);  // UTF-8
  Variant(const std::string& text);
  Variant(const char* text);       // UTF-8; null gives the empty value
  Variant(const Variant& other);
  Variant(Variant&& other) noexcept;
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept;
  ~Variant();

  Type type() const noexcept;
  bool IsEmpty() const noexcept;
  // The number of an Integer; 0 otherwise.
  int32_t ToInteger() const noexcept;
  // The text of a Text, the decimal digits of an Integer, "" for Empty.
  std::string ToText() const;

  bool operator==(const Variant& other) const noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kavrinprt
