#pragma once
// File-system helpers of the loaders, the request driver, the template store and the preview.
#include <cstdint>
#include <string>
#include <string_view>

namespace kavrinprt {

// CheckFile / CheckFolder flags.
constexpr int kItemExists = 1;
constexpr int kItemReadable = 2;

// folder + "/" (unless it ends with "/" or "\") + name; an empty folder gives "/" + name.
std::u16string JoinPath(std::u16string_view folder, std::u16string_view name);
int CheckFile(const std::u16string& path);
int CheckFolder(const std::u16string& path);
// The user's private temporary folder (created 0700 on first use, checked to be the
// user's own real folder).
std::u16string TempFolder();
// A path in the private temporary folder; the file is not created.
std::u16string TempFilePath(std::u16string_view name);
void DeleteFileIfExists(const std::u16string& path);
// Writes `bytes` to `path` created 0600 (never through a symlink), replacing it.
void WritePrivateFile(const std::u16string& path, std::string_view bytes);

}  // namespace kavrinprt
