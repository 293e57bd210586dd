#include "recognition/TiffRoutines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <bitset>
#include <cerrno>
#include <list>
#include <mutex>
#include <optional>

#include "engineapi/FlatApiDllCalls.h"
#include "errors/FileIdentity.h"
#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "format23/FSRoutines.h"

namespace kavrinprt {

namespace {

bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

char16_t Lower(char16_t c) {
  return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

bool IsStylesheetTag(int32_t tag) {
  return tag == kTagTransform || tag == kTagCheck;
}

// The documents LoadTemplateXml made of templates' tags, for the requests that follow
// while the file stays the same. The kept documents are only ever copied from; those of
// stylesheets carry their compiled form. Least recently used entries go first.
class TemplateDocumentCache {
 public:
  std::shared_ptr<const XmlDocument> Find(const std::string& path, int32_t tag,
                                          const FileIdentity& identity) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->tag != tag || it->path != path) continue;
      if (!(it->identity == identity)) return nullptr;
      entries_.splice(entries_.begin(), entries_, it);
      return it->document;
    }
    return nullptr;
  }

  void Keep(const std::string& path, int32_t tag, const FileIdentity& identity,
            std::shared_ptr<const XmlDocument> document) {
    std::lock_guard lock(mutex_);
    entries_.remove_if([&](const Entry& e) { return e.tag == tag && e.path == path; });
    entries_.push_front(Entry{path, tag, identity, std::move(document)});
    if (entries_.size() > kCapacity) entries_.pop_back();
  }

 private:
  // Three tags of a handful of templates.
  static constexpr size_t kCapacity = 16;
  struct Entry {
    std::string path;
    int32_t tag;
    FileIdentity identity;
    std::shared_ptr<const XmlDocument> document;
  };
  std::mutex mutex_;
  std::list<Entry> entries_;
};

TemplateDocumentCache& KeptTemplateDocuments() {
  // Kept to the end of the process, past the destruction of other statics.
  static TemplateDocumentCache* const cache = new TemplateDocumentCache;
  return *cache;
}

constexpr int kEditions = 100;
using EditionSet = std::bitset<kEditions>;

// A folder opened for looking names up in it (not for reading it).
class FolderHandle {
 public:
  // A folder JoinPath does not join with "/" is not opened: every name may then be there.
  explicit FolderHandle(const std::u16string& folder) {
    if (!folder.empty() && folder.back() != u'\\')
      fd_ = open(ToUtf8(folder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  ~FolderHandle() {
    if (fd_ >= 0) close(fd_);
  }
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;

  std::optional<FileIdentity> Identity() const {
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0) return std::nullopt;
    return IdentityOf(st);
  }

  enum class Lookup {
    kNoEntry,    // the folder has no entry of that name
    kNoFile,     // an entry that is no file (a folder, a dangling link)
    kMayBeFile,  // CheckFile tells
  };
  // `name` in the folder, whose path is `path`; what the request knows of the path already
  // is not asked again.
  Lookup Find(const std::string& name, const std::string& path) const {
    if (fd_ < 0) return Lookup::kMayBeFile;
    RequestFiles* request = RequestFiles::Current();
    struct stat st;
    if (int known = request ? request->KnownStat(path, false, st) : -1; known >= 0) {
      if (known != 0) return known == ENOENT ? Lookup::kNoEntry : Lookup::kNoFile;
    } else if (fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno == ENOENT ? Lookup::kNoEntry : Lookup::kNoFile;
    } else if (request) {
      request->KnowLinkStat(path, st);
    }
    if (S_ISLNK(st.st_mode) && fstatat(fd_, name.c_str(), &st, 0) != 0) return Lookup::kNoFile;
    return S_ISDIR(st.st_mode) ? Lookup::kNoFile : Lookup::kMayBeFile;
  }

 private:
  int fd_ = -1;
};

// The editions a template folder has no entry for, per folder and name stem, while the
// folder stays the same: adding, removing or renaming an entry changes its times. Entries
// that exist (also dangling links, whose target may appear) are looked up every time.
class AbsentEditions {
 public:
  EditionSet Find(const std::string& key, const FileIdentity& folder) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->key != key) continue;
      if (!(it->folder == folder)) return {};
      entries_.splice(entries_.begin(), entries_, it);
      return it->absent;
    }
    return {};
  }

  void Keep(const std::string& key, const FileIdentity& folder, EditionSet absent) {
    std::lock_guard lock(mutex_);
    entries_.remove_if([&](const Entry& e) { return e.key == key; });
    entries_.push_front(Entry{key, folder, absent});
    if (entries_.size() > kCapacity) entries_.pop_back();
  }

 private:
  static constexpr size_t kCapacity = 32;
  struct Entry {
    std::string key;
    FileIdentity folder;
    EditionSet absent;
  };
  std::mutex mutex_;
  std::list<Entry> entries_;
};

AbsentEditions& KeptAbsentEditions() {
  static AbsentEditions* const kept = new AbsentEditions;
  return *kept;
}

}  // namespace

std::vector<std::u16string> FindTemplateFile(const std::u16string& folder, std::u16string_view knd,
                                             std::u16string_view version) {
  return Steps::Run([&](Steps& s) {
    // The file system needs no object of its own here.
    s.step = u"Создание Scripting.FileSystemObject";
    s.step = u"Поиск каталога";
    if (!(CheckFolder(folder) & kItemExists)) {
      s.step.clear();
      Raise(kPathNotFound, u"Нет каталога");
    }
    s.step = u"Создание коллекции файлов";
    std::vector<std::u16string> found;

    // Opening the listing only tests access; the listing itself is not read.
    s.step = u"Проверка каталога";
    if (const int code = FolderListingError(folder)) {
      if (FileErrorNumber(code) == kPermissionDenied) Raise(kPathFileAccessError, u"Нет доступа");
      RaiseFileError(code, folder);
    }

    s.step = u"Получение полного имени файла";
    std::u16string path =
        JoinPath(folder, std::u16string(knd) + u"_" + std::u16string(version) + u"_00.tif");
    const size_t edition = path.size() - 6;  // the two digits before ".tif"

    s.step = u"Поиск файлов шаблона";
    // Each name is first looked up in the opened folder, which spares walking the whole
    // path a hundred times; CheckFile then tests the few that are there.
    FolderHandle opened(folder);
    std::string name = ToUtf8(std::u16string_view(path).substr(path.find_last_of(u'/') + 1));
    const std::optional<FileIdentity> folderBefore = opened.Identity();
    const std::string key = ToUtf8(path);
    EditionSet absent = folderBefore ? KeptAbsentEditions().Find(key, *folderBefore) : EditionSet();
    for (int nn = 0; nn < kEditions; ++nn) {
      if (absent[nn]) continue;
      const char tens = char('0' + nn / 10), units = char('0' + nn % 10);
      path[edition] = char16_t(tens);
      path[edition + 1] = char16_t(units);
      name[name.size() - 6] = tens;
      name[name.size() - 5] = units;
      const FolderHandle::Lookup lookup = opened.Find(name, ToUtf8(path));
      if (lookup == FolderHandle::Lookup::kNoEntry) absent.set(nn);
      if (lookup != FolderHandle::Lookup::kMayBeFile) continue;
      if (CheckFile(path) & kItemExists) found.push_back(path);
    }
    if (folderBefore && MayKeep(*folderBefore, opened.Identity()))
      KeptAbsentEditions().Keep(key, *folderBefore, absent);
    s.step = u"Возвращаем результат";
    return found;
  });
}

bool IsTemplateFileName(std::u16string_view path) {
  size_t slash = path.find_last_of(u"\\/");
  std::u16string_view name = slash == std::u16string_view::npos ? path : path.substr(slash + 1);
  if (name.size() != 22) return false;
  const std::u16string_view ending = u".tif";
  for (size_t i = 0; i < 4; ++i)
    if (Lower(name[18 + i]) != ending[i]) return false;
  for (size_t i = 0; i < 18; ++i) {
    const char16_t c = name[i];
    const bool ok = i == 7 || i == 15 ? c == u'_' : i == 9 ? c == u'.' : IsDigit(c);
    if (!ok) return false;
  }
  return true;
}

void CheckTemplateFile(const std::u16string& path) {
  const int flags = CheckFile(path);
  if (!(flags & kItemExists))
    Raise(err::kTemplateMissing, u"Отсутствует файл шаблона печати (" + path + u")");
  if (!(flags & kItemReadable))
    Raise(err::kTemplateUnreadable, u"Нет доступа к файлу шаблона печати (" + path + u")");
}

std::u16string ReadTemplateText(const std::u16string& path, int32_t tag) {
  return Steps::Run([&](Steps& s) {
    std::u16string text;
    s.step = u"Загрузка Tiff-файла (" + path + u")";
    OpenedTemplate opened(path);  // released on every path out of the read
    s.step = u"Получение числа страниц Tiff-файла";
    const int32_t pages = engine::GetNumberPages();
    s.step = u"Получение ограничения на длину текста в тэге (" + DecimalText(tag) + u")";
    const size_t limit = static_cast<size_t>(TemplateTagLimit(tag));
    for (int32_t page = 1; page <= pages; ++page) {
      s.step = u"Получение данных с " + DecimalText(page) + u" страницы Tiff-файла";
      const int32_t size = engine::GetSizeTagValue(page, tag);
      std::u16string piece;
      if (size > 0) piece = engine::GetTagW(page, tag, size);
      text += piece;
      if (piece.size() < limit) break;
    }
    return text;
  });
}

namespace {

std::unique_ptr<XmlDocument> LoadTemplateDocument(const std::u16string& path, int32_t tag,
                                                  bool tied) {
  return Steps::Run([&](Steps& s) {
    s.step = u"Проверка доступности файла";
    CheckTemplateFile(path);
    s.step.clear();
    const std::string name = ToUtf8(path);
    const std::optional<FileIdentity> before = IdentityInRequest(name);
    std::shared_ptr<const XmlDocument> kept =
        before ? KeptTemplateDocuments().Find(name, tag, *before) : nullptr;
    std::u16string text;
    if (!kept) text = ReadTemplateText(path, tag);
    s.step = u"Создание MSXML2.DOMDocument.4.0";
    std::unique_ptr<XmlDocument> document = CreateXmlDocument();
    s.step = u"Загрузка XML-текста";
    if (kept) {
      document->ShareKeptContent(kept);
    } else {
      if (!text.empty() &&
          !(IsStylesheetTag(tag) ? document->LoadStylesheet(text) : document->LoadXml(text)))
        Raise(err::kGeneral, document->ParseError());
      // Kept only when the file did not change while it was read.
      if (before && MayKeep(*before, IdentityOf(name))) {
        std::shared_ptr<XmlDocument> parsed = std::move(document);
        if (IsStylesheetTag(tag)) parsed->ShareCompiledForm(std::make_shared<StylesheetMemo>());
        document = CreateXmlDocument();
        document->ShareKeptContent(parsed);
        KeptTemplateDocuments().Keep(name, tag, *before, std::move(parsed));
      }
    }
    if (!tied) document->ShareCompiledForm(nullptr);
    s.step = u"Возврат результата";
    return document;
  });
}

}  // namespace

std::unique_ptr<XmlDocument> LoadTemplateXml(const std::u16string& path, int32_t tag) {
  return LoadTemplateDocument(path, tag, false);
}

std::unique_ptr<XmlDocument> LoadTemplateStylesheet(const std::u16string& path, int32_t tag) {
  return LoadTemplateDocument(path, tag, IsStylesheetTag(tag));
}

std::u16string ChooseTemplateFile(Steps& s, const std::u16string& folder,
                                  const DocumentIdentity& identity) {
  s.step = u"Проверка каталога шаблонов печати";
  const int folderFlags = CheckFolder(folder);
  if (!(folderFlags & kItemExists))
    Raise(err::kTemplateFolderMissing, u"Отсутствует каталог шаблонов печати (" + folder + u")");
  if (!(folderFlags & kItemReadable))
    Raise(err::kTemplateFolderUnreadable,
          u"Нет доступа к каталогу шаблонов печати (" + folder + u")");

  const std::u16string stem = identity.knd + u"_" + identity.formatVersion + u"_";
  std::u16string path;
  if (!identity.printVersion.empty()) {
    s.step = u"Получение полного имени файла шаблона печати 23XML";
    path = JoinPath(folder, stem + identity.printVersion + u".tif");
  } else {
    s.step = u"Получение полного имени файла шаблона печати 23XML: поиск";
    std::vector<std::u16string> candidates;
    try {
      candidates = FindTemplateFile(folder, identity.knd, identity.formatVersion);
    } catch (const KavrinError& e) {
      if (e.Number() == kPermissionDenied || e.Number() == kPathFileAccessError)
        Raise(err::kTemplateFolderUnreadable,
              u"Нет доступа к каталогу шаблонов печати (" + folder + u")");
      if (e.Number() == kPathNotFound)
        Raise(err::kTemplateFolderMissing,
              u"Отсутствует каталог шаблонов печати (" + folder + u")");
      throw;
    }
    s.step = u"Получение полного имени файла шаблона печати 23XML: выбор";
    while (!candidates.empty() && path.empty()) {
      if (IsTemplateFileName(candidates.back())) path = candidates.back();
      candidates.pop_back();
    }
    if (path.empty()) {
      // A name that never exists: the check below reports the template as missing.
      s.step = u"Получение полного имени файла шаблона печати 23XML: пусто";
      path = JoinPath(folder, stem + u"??.tif");
    }
  }
  s.step = u"Проверка файла шаблона печати";
  CheckTemplateFile(path);
  return path;
}

}  // namespace kavrinprt
