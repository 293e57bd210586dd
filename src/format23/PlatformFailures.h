#pragma once
// The friendly messages of a platform object that cannot be created or a transformation
// that fails: the lead text naming the package, the download site, then the underlying
// number n (signed decimal) and its description.
#include <cstdint>
#include <string_view>

namespace kavrinprt {

// 0x8004006E «Microsoft XML 4.0» (definite) for the numbers of a missing component,
// otherwise 0x80040078 (probable).
[[noreturn]] void RaiseXmlCreationFailure(int32_t n, std::u16string_view detail);
// 0x80040078 «Windows Script», definite or probable by n.
[[noreturn]] void RaiseTransformFailure(int32_t n, std::u16string_view detail);

}  // namespace kavrinprt
