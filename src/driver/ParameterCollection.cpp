/*
 * Keeps values in an ordered map keyed by name; a name that is absent raises an error in Item but
 * is ignored by Remove, and the reference Item returns is valid until that entry is erased.
 */
#include "driver/ParameterCollection.h"

#include "errors/TheError.h"

namespace kavrinprt {

const Variant& ParameterCollection::Item(std::u16string_view name) const {
  auto it = values_.find(name);
  if (it == values_.end()) Raise(kItemNotFound, u"Элемент коллекции не найден");
  return it->second;
}

bool ParameterCollection::Contains(std::u16string_view name) const {
  return values_.find(name) != values_.end();
}

void ParameterCollection::Replace(std::u16string_view name, Variant value) {
  values_.insert_or_assign(std::u16string(name), std::move(value));
}

void ParameterCollection::Remove(std::u16string_view name) {
  auto it = values_.find(name);
  if (it != values_.end()) values_.erase(it);
}

}  // namespace kavrinprt
