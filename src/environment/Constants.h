#pragma once
// Configuration values of the package, single-sourced in the build (CMake settings).
#include <string_view>

#include "kavrinprt/Version.h"

namespace kavrinprt {

// The product word of the package name ("Тарвелин").
inline constexpr std::u16string_view kProductWord = u"" KAVRINPRT_PRODUCT_WORD;
// Where users get the installation package (named in the repair messages).
inline constexpr std::u16string_view kDownloadSite = u"" KAVRINPRT_DOWNLOAD_SITE;
// The installer's upgrade code of the package.
inline constexpr std::u16string_view kUpgradeCode = u"" KAVRINPRT_UPGRADE_CODE;

// The component's own version.
inline constexpr int kComponentMajor = KAVRINPRT_VERSION_MAJOR;
inline constexpr int kComponentMinor = KAVRINPRT_VERSION_MINOR;
inline constexpr int kComponentRevision = KAVRINPRT_VERSION_PATCH;

// The application name of the component's settings, and the settings area under each root.
inline constexpr std::u16string_view kSettingsApplication = u"KAVRINPrt.KAVRINPrint";
inline constexpr std::u16string_view kSettingsArea = u"Software\\VB and VBA Program Settings\\";

}  // namespace kavrinprt
