#include "driver/Parameters.h"

#include "errors/OwnErrors.h"
#include "errors/TheError.h"
#include "prtxml/ConvPrtXML.h"

namespace kavrinprt {

namespace {

// Runs a parameter worker: a failure is recorded at the step text current at the time and
// raised to the caller in its final form.
template <class Body>
auto RunWorker(bool for1C, Body&& body) -> decltype(body(std::declval<std::u16string&>())) {
  std::u16string step;
  TheError error;
  try {
    return body(step);
  } catch (...) {
    error.AssociateCurrent(step);
  }
  error.ThrowOut(for1C);
  Raise(error.Number, error.Description);  // not reached: a recorded failure is raised
}

}  // namespace

int32_t CheckParameter(std::u16string_view name, const Variant& value) {
  if (name != kRecipientParameter) return err::kWrongParameterName;
  if (!value.IsString()) return err::kWrongParameterValue;
  return 0;
}

Variant GetParameter(const ParameterCollection& parameters, std::u16string_view name, bool for1C) {
  RunWorker(for1C, [&](std::u16string& step) {
    step = u"Проверка параметра";
    if (CheckParameter(name, Variant()) == err::kWrongParameterName)
      Raise(err::kWrongParameterName, u"неверное название параметра");
  });
  // "Возврат значения": the lookup's failure is recorded at once, without a location.
  TheError lookup;
  try {
    return parameters.Item(name);
  } catch (...) {
    lookup.AssociateCurrent(u"");
  }
  if (lookup.Number != kItemNotFound) lookup.ThrowOut(for1C);
  return Variant();
}

void SetParameter(ParameterCollection& parameters, std::u16string_view name, const Variant& value,
                  bool for1C) {
  RunWorker(for1C, [&](std::u16string& step) {
    step = u"Проверка параметра";
    int32_t r = CheckParameter(name, value);
    if (r == err::kWrongParameterName) Raise(r, u"неверное название параметра");
    if (r == err::kWrongParameterValue) Raise(r, u"неверное значение параметра");
    step = u"Установка параметра";
    parameters.Remove(name);
    // A string passed by reference is stored as a copy: the caller's string may go away.
    parameters.Replace(name, Variant(value.StringRef()));
  });
}

}  // namespace kavrinprt
