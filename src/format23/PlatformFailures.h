#pragma once
// The friendly messages of a platform object that cannot be created or a transformation
// that fails: the lead text naming the package, the download site, then the underlying
// number n (signed decimal) and its description.
#include <cstdint>
#include <string>
#include <string_view>

namespace kavrinprt {

// Underlying numbers of our own libraries' failures:
//  - the libxml2 / libxslt found at run time is older than the one the component was built
//    against: 429 (cannot create the object) for the XML document, 0x800700C1 (bad
//    executable format) for a transformation. These are definite: the package is broken.
//  - an allocation failure: 7, probable.
//  - any failure of a stylesheet (it does not compile, it fails while running, it tries a
//    forbidden access, its result is not a document): 0x80004005 (unspecified failure),
//    probable, with libxslt's own reason.
constexpr int32_t kCannotCreateObject = 429;
constexpr int32_t kBadExecutableFormat = static_cast<int32_t>(0x800700C1);
constexpr int32_t kOutOfMemory = 7;
constexpr int32_t kUnspecifiedFailure = static_cast<int32_t>(0x80004005);

// True when the version a library reports at run time (e.g. "20914") is older than `built`.
bool RuntimeOlderThanBuild(const char* runtime, int built);
// The reason given when a library loaded at run time is older than the one built against.
std::u16string OlderLibraryText(std::u16string_view library, const char* runtime,
                                const char* built);

// 0x8004006E «Microsoft XML 4.0» (definite) for the numbers of a missing component,
// otherwise 0x80040078 (probable).
[[noreturn]] void RaiseXmlCreationFailure(int32_t n, std::u16string_view detail);
// 0x80040078 «Windows Script», definite or probable by n.
[[noreturn]] void RaiseTransformFailure(int32_t n, std::u16string_view detail);

}  // namespace kavrinprt
