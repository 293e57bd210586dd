#pragma once
// File-system helpers of the loaders, the request driver, the template store and the preview.
#include <cstdint>
#include <string>
#include <string_view>

namespace kavrinprt {

// CheckFile / CheckFolder flags.
constexpr int kItemExists = 1;
constexpr int kItemReadable = 2;

// File error numbers in the form the system reports them.
constexpr int32_t kPermissionDenied = 70;
constexpr int32_t kPathFileAccessError = 75;
constexpr int32_t kPathNotFound = 76;

// folder + "/" (unless it ends with "/" or "\") + name; an empty folder gives "/" + name.
std::u16string JoinPath(std::u16string_view folder, std::u16string_view name);
// kItemExists when the file is there, plus kItemReadable when it opens for reading.
int CheckFile(const std::u16string& path);
// kItemExists when the folder is there, plus kItemReadable when its whole tree can be
// listed (symlinks are not followed).
int CheckFolder(const std::u16string& path);
// Opens the folder's listing and closes it again, as a test of access: 0, or the errno of
// the failure.
int FolderListingError(const std::u16string& path);
// Within a request (errors/FileIdentity.h, RequestFiles) these three give the outcome of
// their first call for a path for the rest of the request; a failure raised is not kept.
// The user's private temporary folder: $XDG_RUNTIME_DIR/kavrinprt where the system provides
// that folder (the user's own, mode 0700), else $TMPDIR/kavrinprt-<uid> (or /tmp); created
// 0700 on first use, checked to be the user's own real folder.
std::u16string TempFolder();
// A path in the private temporary folder, taken by creating an empty file there (0600,
// which a later write replacing it keeps). `name` is used when it is a plain free name,
// otherwise a fresh name is generated.
std::u16string TempFilePath(std::u16string_view name);
// Deletes the file if it is there (a missing file, or a folder of that name, is no error).
void DeleteFileIfExists(const std::u16string& path);
// Writes `bytes` to `path` as a private file (0600; a symlink at `path` is replaced, never
// followed), atomically: no half-written file remains (errors/OutputFile.h).
void WritePrivateFile(const std::u16string& path, std::string_view bytes);

// The file error number of an errno value: 70 permission denied, 76 path not found,
// 7 out of memory, 67 too many files, 75 for any other failure.
int32_t FileErrorNumber(int errnoValue);
// Raises the file error of `errnoValue`: its number and the system's text, then the path.
[[noreturn]] void RaiseFileError(int errnoValue, std::u16string_view path);

}  // namespace kavrinprt
