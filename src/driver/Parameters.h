#pragma once
// The print parameter workers behind GetPrintTiffParam and SetPrintTiffParam.
#include <cstdint>
#include <string>

#include "driver/ParameterCollection.h"

namespace kavrinprt {

// The longest value a parameter takes, in characters (64 K).
constexpr size_t kParameterValueLimit = 65536;

// 0 when `name` is the parameter's name and `value` a string; 0x80040004 for any other name;
// 0x80040005 for the right name with a value that is not a string.
int32_t CheckParameter(std::u16string_view name, const Variant& value);

// The value stored under `name`, or the empty value when it was never set. Failures reach
// the caller through ThrowOut(for1C).
Variant GetParameter(const ParameterCollection& parameters, std::u16string_view name, bool for1C);
void SetParameter(ParameterCollection& parameters, std::u16string_view name, const Variant& value,
                  bool for1C);

}  // namespace kavrinprt
