#pragma once
// The print parameter collection of one public object (the one parameter, the recipient tax
// office, is named by kRecipientParameter of prtxml/ConvPrtXML.h): values keyed by parameter name.
#include <map>
#include <string>
#include <string_view>

#include "driver/Variant.h"

namespace kavrinprt {

// Number of the collection's failed lookup.
inline constexpr int32_t kItemNotFound = 5;

class ParameterCollection {
 public:
  // The value stored under `name` (compared exactly); raises kItemNotFound
  // "Элемент коллекции не найден" when there is none.
  const Variant& Item(std::u16string_view name) const;
  bool Contains(std::u16string_view name) const;
  // Stores `value` under `name`, replacing what was stored before.
  void Replace(std::u16string_view name, Variant value);
  void Remove(std::u16string_view name);
  size_t Count() const { return values_.size(); }

 private:
  std::map<std::u16string, Variant, std::less<>> values_;
};

}  // namespace kavrinprt
