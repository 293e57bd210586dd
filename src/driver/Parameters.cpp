#include "driver/Parameters.h"

#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "prtxml/ConvPrtXML.h"

namespace kavrinprt {

namespace {

// Runs a parameter worker: a failure is recorded at the step text current at the time and
// raised to the caller in its final form.
template <class Body>
void RunWorker(bool for1C, Body&& body) {
  Steps::Run(std::forward<Body>(body), [for1C](TheError& e) { e.ThrowOut(for1C); });
}

}  // namespace

int32_t CheckParameter(std::u16string_view name, const Variant& value) {
  if (name != kRecipientParameter) return err::kWrongParameterName;
  if (!value.IsString()) return err::kWrongParameterValue;
  return 0;
}

Variant GetParameter(const ParameterCollection& parameters, std::u16string_view name, bool for1C) {
  RunWorker(for1C, [&](Steps& s) {
    s.step = u"Проверка параметра";
    if (CheckParameter(name, Variant()) == err::kWrongParameterName)
      Raise(err::kWrongParameterName, u"неверное название параметра");
  });
  // "Возврат значения": the lookup's failure is recorded at once, without a location.
  Steps lookup;
  Variant value;
  if (lookup.Attempt([&] { value = parameters.Item(name); }) == 0) return value;
  if (lookup.error.Number != kItemNotFound) lookup.error.ThrowOut(for1C);
  return Variant();
}

void SetParameter(ParameterCollection& parameters, std::u16string_view name, const Variant& value,
                  bool for1C) {
  RunWorker(for1C, [&](Steps& s) {
    s.step = u"Проверка параметра";
    int32_t r = CheckParameter(name, value);
    if (r == err::kWrongParameterName) Raise(r, u"неверное название параметра");
    if (r == err::kWrongParameterValue) Raise(r, u"неверное значение параметра");
    // A value is printed in a field: one far beyond any field only costs the drawing.
    if (value.StringRef().size() > kParameterValueLimit)
      Raise(err::kWrongParameterValue, u"значение параметра длиннее " +
                                           FromUtf8(std::to_string(kParameterValueLimit)) +
                                           u" символов");
    s.step = u"Установка параметра";
    parameters.Remove(name);
    // A string passed by reference is stored as a copy: the caller's string may go away.
    parameters.Replace(name, Variant(value.StringRef()));
  });
}

}  // namespace kavrinprt
