#include "format23/FSRoutines.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "errors/FileDescriptor.h"
#include "errors/FileIdentity.h"
#include "errors/OutputFile.h"
#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "errors/WinApiDllError.h"

namespace kavrinprt {

namespace {

struct Dir {
  DIR* dir = nullptr;
  ~Dir() {
    if (dir) closedir(dir);
  }
};

bool IsRefusal(int32_t number) {
  return number == kPermissionDenied || number == kPathFileAccessError;
}

// Eight random hexadecimal digits for generated names.
std::u16string RandomHex() {
  uint32_t value = 0;
  if (getrandom(&value, sizeof value, 0) != sizeof value)
    value = static_cast<uint32_t>(std::rand()) ^ static_cast<uint32_t>(getpid());
  static const char16_t digits[] = u"0123456789ABCDEF";
  std::u16string text(8, u'0');
  for (int i = 7; i >= 0; --i, value >>= 4) text[i] = digits[value & 15];
  return text;
}

// Lists the whole tree under the open folder `fd`, symlinks not followed; returns the
// errno of the first failure, 0 when every folder could be read. What it learns of the
// entries of the folder itself it tells `request` (their paths start with `prefix`).
int WalkFolder(int fd, RequestFiles* request, const std::string& prefix) {
  std::vector<int> pending{fd};
  int failure = 0;
  for (bool top = true; !pending.empty() && failure == 0; top = false) {
    int current = pending.back();
    pending.pop_back();
    Dir d{fdopendir(current)};
    if (d.dir == nullptr) {
      failure = errno;
      close(current);
      break;
    }
    errno = 0;
    while (dirent* e = readdir(d.dir)) {
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat st;
      if (fstatat(dirfd(d.dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        failure = errno;
        break;
      }
      if (request != nullptr && top) request->KnowLinkStat(prefix + e->d_name, st);
      if (S_ISDIR(st.st_mode)) {
        int sub = openat(dirfd(d.dir), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) {
          failure = errno;
          break;
        }
        pending.push_back(sub);
      }
      errno = 0;
    }
    if (failure == 0 && errno != 0) failure = errno;
  }
  for (int rest : pending) close(rest);
  return failure;
}

// What a path that is not a regular file or a folder names.
std::u16string SpecialFileKind(mode_t mode) {
  if (S_ISFIFO(mode)) return u"именованный канал";
  if (S_ISCHR(mode)) return u"символьное устройство";
  if (S_ISBLK(mode)) return u"блочное устройство";
  if (S_ISSOCK(mode)) return u"сокет";
  return u"особый файл";
}

std::string PathBytes(const std::u16string& path) {
  return ToUtf8(path);
}

}  // namespace

int32_t FileErrorNumber(int errnoValue) {
  switch (errnoValue) {
    case EACCES:
    case EPERM:
    case EROFS:
      return kPermissionDenied;
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
      return kPathNotFound;
    case ENOMEM:
      return 7;
    case EMFILE:
    case ENFILE:
      return 67;
    default:
      return kPathFileAccessError;
  }
}

void RaiseFileError(int errnoValue, std::u16string_view path) {
  std::u16string text = DescribeSystemError(errnoValue).text;
  if (!path.empty()) text += u" (" + std::u16string(path) + u")";
  Raise(FileErrorNumber(errnoValue), std::move(text));
}

std::u16string JoinPath(std::u16string_view folder, std::u16string_view name) {
  std::u16string path(folder);
  if (path.empty() || (path.back() != u'/' && path.back() != u'\\')) path += u'/';
  path += name;
  return path;
}

int CheckFile(const std::u16string& path) {
  return Steps::Run([&](Steps& s) {
    int flags = 0;
    std::string name = PathBytes(path);
    RequestFiles* request = RequestFiles::Current();
    if (request)
      if (std::optional<int> known = request->Outcome(RequestFiles::kFileCheck, name))
        return *known;
    s.step = u"Проверка существования файла";
    struct stat st;
    if (StatInRequest(name, st) != 0 || S_ISDIR(st.st_mode)) {
      if (request) request->KnowOutcome(RequestFiles::kFileCheck, name, 0);
      return 0;
    }
    flags |= kItemExists;
    // Only a regular file is read: anything else would block the reading or never end.
    if (!S_ISREG(st.st_mode))
      Raise(kPathFileAccessError, u"Не является обычным файлом (" + SpecialFileKind(st.st_mode) +
                                      u"): " + path);
    s.step = u"Открытие файла для чтения";
    // Non-blocking, so that a FIFO or a device does not hold the check.
    Fd file(open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.IsOpen()) {
      flags |= kItemReadable;
    } else {
      int code = errno;
      if (!IsRefusal(FileErrorNumber(code))) RaiseFileError(code, path);
    }
    if (request) request->KnowOutcome(RequestFiles::kFileCheck, name, flags);
    s.step = u"Возвращаем результат";
    return flags;
  });
}

int CheckFolder(const std::u16string& path) {
  return Steps::Run([&](Steps& s) {
    int flags = 0;
    std::string name = PathBytes(path);
    RequestFiles* request = RequestFiles::Current();
    if (request)
      if (std::optional<int> known = request->Outcome(RequestFiles::kFolderCheck, name))
        return *known;
    s.step = u"Проверка существования каталога";
    struct stat st;
    if (StatInRequest(name, st) != 0 || !S_ISDIR(st.st_mode)) {
      if (request) request->KnowOutcome(RequestFiles::kFolderCheck, name, 0);
      return 0;
    }
    flags |= kItemExists;
    s.step = u"Открытие каталога для чтения";
    int code = 0;
    int fd = open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
      code = errno;
    else
      // Names are joined to the folder with "/" unless it ends with "\" (JoinPath).
      code = WalkFolder(fd, name.back() == '\\' ? nullptr : request,
                        name.back() == '/' ? name : name + '/');  // takes the descriptor
    if (request && fd >= 0) request->KnowOutcome(RequestFiles::kFolderOpens, name, 0);
    if (code == 0)
      flags |= kItemReadable;
    else if (!IsRefusal(FileErrorNumber(code)))
      RaiseFileError(code, path);
    if (request) request->KnowOutcome(RequestFiles::kFolderCheck, name, flags);
    s.step = u"Возвращаем результат";
    return flags;
  });
}

int FolderListingError(const std::u16string& path) {
  const std::string name = PathBytes(path);
  RequestFiles* request = RequestFiles::Current();
  if (request)
    if (std::optional<int> known = request->Outcome(RequestFiles::kFolderOpens, name))
      return *known;
  const Fd folder(open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
  const int code = folder.IsOpen() ? 0 : errno;
  if (request) request->KnowOutcome(RequestFiles::kFolderOpens, name, code);
  return code;
}

// The private temporary folder's path: in the user's runtime folder where the system made
// one (the user's own, closed to others, so nobody can take the name first), else
// "kavrinprt-<uid>" in $TMPDIR or /tmp.
std::string PrivateFolderPath() {
  auto trimmed = [](std::string root) {
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root == "/" ? std::string() : root;
  };
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat st;
  if (runtime != nullptr && runtime[0] == '/' && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_uid == getuid() && (st.st_mode & 077) == 0)
    return trimmed(runtime) + "/kavrinprt";
  const char* base = std::getenv("TMPDIR");
  return trimmed(base != nullptr && base[0] == '/' ? base : "/tmp") + "/kavrinprt-" +
         std::to_string(getuid());
}

std::u16string TempFolder() {
  const std::string folder = PrivateFolderPath();
  std::u16string shown = FromUtf8(folder);
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) RaiseFileError(errno, shown);
  // Opened without following a symlink, then checked and fixed through the descriptor,
  // so that what is checked is what is used.
  Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir.IsOpen()) {
    if (errno == ELOOP || errno == ENOTDIR)
      Raise(kPathFileAccessError,
            u"Временный каталог не является каталогом пользователя (" + shown + u")");
    RaiseFileError(errno, shown);
  }
  struct stat st;
  if (fstat(dir.Get(), &st) != 0) RaiseFileError(errno, shown);
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid())
    Raise(kPathFileAccessError,
          u"Временный каталог принадлежит другому пользователю (" + shown + u")");
  if ((st.st_mode & 07777) != 0700 && fchmod(dir.Get(), 0700) != 0) RaiseFileError(errno, shown);
  return shown;
}

std::u16string TempFilePath(std::u16string_view name) {
  return Steps::Run([&](Steps& s) {
    s.step = u"Получение пути к временному каталогу";
    std::u16string folder = TempFolder();
    s.step = u"Получение имени временного файла";
    std::u16string wanted(name);
    bool plain = !wanted.empty() && wanted != u"." && wanted != u".." &&
                 wanted.find_first_of(u"*?:\"|\\/<>") == std::u16string::npos;
    // The name is taken by creating the file, private from the start: whatever is written
    // there later replaces it keeping that mode.
    for (;;) {
      if (!plain) wanted = u"rad" + RandomHex() + u".tmp";
      const std::u16string path = JoinPath(folder, wanted);
      Fd file(open(PathBytes(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   0600));
      if (file.IsOpen()) {
        s.step = u"Возвращаем результат";
        return path;
      }
      if (errno != EEXIST) RaiseFileError(errno, path);
      plain = false;
    }
  });
}

void DeleteFileIfExists(const std::u16string& path) {
  Steps::Run([&](Steps& s) {
    std::string name = PathBytes(path);
    s.step = u"Проверка";
    struct stat st;
    if (lstat(name.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return;
      RaiseFileError(errno, path);
    }
    if (S_ISDIR(st.st_mode)) return;
    s.step = u"Удаление";
    // Unlinking needs no write right on the file itself: read-only files go too.
    if (unlink(name.c_str()) != 0 && errno != ENOENT) RaiseFileError(errno, path);
  });
}

void WritePrivateFile(const std::u16string& path, std::string_view bytes) {
  if (const int code = WriteWholeFile(PathBytes(path), bytes, OutputFile::Kind::Private))
    RaiseFileError(code, path);
}

}  // namespace kavrinprt
