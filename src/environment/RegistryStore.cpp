/*
 * Keeps registry branches as REGEDIT4 text files, one per root, and works out where each file
 * lives. A read goes from RegistryFilePath through OpenStoreFile and ReadStoreFile to Parse, which
 * builds a File of keys and values; a write turns a File into text with Serialize and hands it to
 * WriteWholeFile. LoadShared puts two memos before the parsing: that of the running request, then
 * a process-wide map guarded by a mutex and checked by file identity. Store takes no lock itself,
 * so a caller that loads, changes and stores must hold a WriteLock throughout.
 */
#include "environment/RegistryStore.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "engineapi/FlatApiDllCalls.h"
#include "errors/FileDescriptor.h"
#include "errors/FileIdentity.h"
#include "errors/OutputFile.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "errors/WinApiDllError.h"

namespace kavrinprt::regstore {

namespace {

namespace fs = std::filesystem;

// Folds by fixed offsets, whatever the locale: А (0x0410) becomes а (0x0430) and Я (0x042F)
// becomes я (0x044F). Ё lies outside that block and needs a case of its own; letters of other
// alphabets stay as they are.
char16_t FoldCase(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c + 0x20;
  if (c >= 0x0410 && c <= 0x042F) return c + 0x20;  // А..Я
  if (c == 0x0401) return 0x0451;                   // Ё
  return c;
}

struct RootNames {
  std::u16string_view full, brief;
};

// CurrentUser leaves the switch for the final return, so a value outside the enumeration gets the
// current user's names too.
RootNames NamesOf(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::ClassesRoot:
      return {u"HKEY_CLASSES_ROOT", u"HKCR"};
    case RegistryRoot::LocalMachine:
      return {u"HKEY_LOCAL_MACHINE", u"HKLM"};
    case RegistryRoot::CurrentUser:
      break;
  }
  return {u"HKEY_CURRENT_USER", u"HKCU"};
}

// `line` counts from 1; for a continued line Parse passes the number of its first physical line.
[[noreturn]] void Corrupt(const std::string& fileName, size_t line, std::u16string_view what) {
  Raise(kRegStoreCorrupt, u"Повреждён файл реестра " + FromUtf8(fileName) + u" (строка " +
                              DecimalText(static_cast<long long>(line)) + u": " +
                              std::u16string(what) + u")");
}

// A carriage return counts as a blank, which lets files with CRLF line ends parse like those with
// LF.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `maxDigits` must not exceed 8, or the shifts would overflow 32 bits. "1f" gives 1 * 16 + 15 =
// 31. After a failure `out` may hold a partial number.
bool ParseHexNumber(std::string_view s, uint32_t& out, size_t maxDigits) {
  if (s.empty() || s.size() > maxDigits) return false;
  out = 0;
  for (char c : s) {
    int d = HexDigit(c);
    if (d < 0) return false;
    out = out * 16 + static_cast<uint32_t>(d);
  }
  return true;
}

// A quoted name or string at the start of `s`, with the escapes \\ and \" undone; the rest
// of `s` follows the closing quote.
bool TakeQuoted(std::string_view& s, std::string& out) {
  // On failure `s` stays as it was, so the caller can try another form of data; `out` may already
  // hold part of the text.
  if (s.empty() || s.front() != '"') return false;
  out.clear();
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    // A backslash before any other character is kept literally: `a\\b` and `a\b` inside the quotes
    // both give a\b.
    if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
      out.push_back(s[++i]);
    } else if (c == '"') {
      s.remove_prefix(i + 1);
      return true;
    } else {
      out.push_back(c);
    }
  }
  return false;
}

// Takes one or two digits per item, so "1,ff" gives 01 ff. Empty data is valid and yields no
// bytes, but an empty item between commas is not.
bool ParseHexBytes(std::string_view s, std::vector<uint8_t>& out) {
  out.clear();
  while (true) {
    s = TrimBlanks(s);
    if (s.empty()) return true;
    size_t comma = s.find(',');
    std::string_view item = TrimBlanks(s.substr(0, comma));
    uint32_t b = 0;
    if (!ParseHexNumber(item, b, 2)) return false;
    out.push_back(static_cast<uint8_t>(b));
    if (comma == std::string_view::npos) return true;
    s.remove_prefix(comma + 1);
    if (TrimBlanks(s).empty()) return false;  // a trailing comma
  }
}

// The inverse of TakeQuoted: only the backslash and the quote are escaped, the two characters that
// it unescapes.
std::string Quote(std::u16string_view text) {
  std::string out = "\"";
  for (char c : ToUtf8(text)) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// Parse splits the text at line feeds before it looks at quotes, so a string with a line break
// could not be read back from the quoted form.
bool NeedsHexForm(std::u16string_view text) {
  for (char16_t c : text)
    if (c < 0x20) return true;  // line breaks and other controls have no quoted form
  return false;
}

// `prefixLength` is what already stands on the line before the first byte, so that the first break
// falls in the right column.
std::string HexBytes(const std::vector<uint8_t>& bytes, size_t prefixLength) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  size_t column = prefixLength;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) {
      out.push_back(',');
      ++column;
      // Breaks come only after a comma, and Parse joins the pieces again: "01,\" followed by "
      // 02" reads as "01,02". A column of 74 still takes two digits, a comma and the backslash,
      // which makes 78.
      if (column > 74) {
        out += "\\\n  ";
        column = 2;
      }
    }
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
    column += 2;
  }
  return out;
}

// share/kavrinprt/registry beside the component: the installed layout first, then the
// build tree's (lib/ and share/ side by side).
fs::path MachineStoreFolder() {
  // Worked out once per process and then reused. When neither folder exists the build tree's path
  // is returned anyway, and loading from it finds no file and gives an empty store.
  static const fs::path folder = [] {
    const fs::path own = ComponentFolder();
    for (const char* relative : {KV_REGISTRY_INSTALL_RELATIVE, "../share/kavrinprt/registry"}) {
      std::error_code ec;
      fs::path candidate = (own / relative).lexically_normal();
      if (fs::is_directory(candidate, ec)) return candidate;
    }
    return (own / "../share/kavrinprt/registry").lexically_normal();
  }();
  return folder;
}

fs::path UserStoreFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, since it would make the store depend on the current
  // folder.
  if (xdg && *xdg == '/') return fs::path(xdg) / "kavrinprt";
  const char* home = std::getenv("HOME");
  std::string homeDir = home && *home ? home : "";
  // The password database is asked only when HOME is unset or empty; a relative HOME is not
  // replaced by it and ends in the empty path below.
  if (homeDir.empty()) {
    if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) homeDir = pw->pw_dir;
  }
  // Without a home folder there is no per-user store: reads find nothing, writes fail.
  if (homeDir.empty() || homeDir.front() != '/') return fs::path();
  return fs::path(homeDir) / ".config" / "kavrinprt";
}

// `code` serves twice: as the error number raised and as the source of the system's description.
[[noreturn]] void RaiseFileError(int code, std::u16string_view what, const std::string& path) {
  SystemErrorText e = DescribeSystemError(code);
  Raise(code, std::u16string(what) + u" " + FromUtf8(path) + u": " + e.text);
}

}  // namespace

// Comparing lengths first is sound because folding maps one code unit to exactly one.
bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

// The pointer leads into `values` and is good only until that vector is changed.
const Value* Key::Find(std::u16string_view name) const {
  for (const Value& v : values)
    if (SameName(v.name, name)) return &v;
  return nullptr;
}

// Casting const away is sound here, as the object was reached through a non-const Key.
Value* Key::Find(std::u16string_view name) {
  return const_cast<Value*>(static_cast<const Key*>(this)->Find(name));
}

const Key* File::Find(std::u16string_view path) const {
  for (const Key& k : keys)
    if (SameName(k.path, path)) return &k;
  return nullptr;
}

// Returns the key under any spelling of its case, keeping the spelling first seen. The reference
// lasts until `keys` next grows or loses an element.
Key& File::Obtain(std::u16string_view path) {
  if (const Key* k = Find(path)) return const_cast<Key&>(*k);
  keys.push_back(Key{std::u16string(path), {}});
  return keys.back();
}

std::u16string_view RootName(RegistryRoot root) {
  return NamesOf(root).full;
}

File Parse(std::string_view text, RegistryRoot root, const std::string& fileName) {
  // Drops a UTF-8 byte order mark, which would otherwise make the header line fail to match.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  File file;
  // Points into file.keys, whose elements move when it grows or shrinks; each section line
  // therefore sets it anew.
  Key* current = nullptr;
  bool header = false;
  size_t lineNumber = 0;
  while (!text.empty()) {
    // One logical line: physical lines ending in "\" continue on the next one.
    size_t startLine = lineNumber + 1;
    std::string line;
    while (true) {
      size_t end = text.find('\n');
      std::string_view piece = TrimBlanks(text.substr(0, end));
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
      ++lineNumber;
      if (!line.empty()) piece = TrimBlanks(piece);
      // The backslash goes before the pieces are joined. On the last line of the text there is
      // nothing to continue with, so there it stays as data.
      if (!piece.empty() && piece.back() == '\\' && !text.empty()) {
        piece.remove_suffix(1);
        line += piece;
        continue;
      }
      line += piece;
      break;
    }
    std::string_view l = line;
    if (l.empty() || l.front() == ';') continue;
    // The header must be the first line that is neither blank nor a comment. A text without any
    // such line, an empty file included, parses to an empty File.
    if (!header) {
      if (l != "REGEDIT4" && l != "Windows Registry Editor Version 5.00")
        Corrupt(fileName, startLine, u"нет заголовка REGEDIT4");
      header = true;
      continue;
    }
    if (l.front() == '[') {
      if (l.back() != ']') Corrupt(fileName, startLine, u"нет закрывающей скобки");
      l = l.substr(1, l.size() - 2);
      // A minus after the bracket, as in [-HKCU\A], deletes the key instead of opening it.
      bool remove = !l.empty() && l.front() == '-';
      if (remove) l.remove_prefix(1);
      std::u16string full = FromUtf8(l);
      std::u16string path;
      bool matched = false;
      // Both the long and the short root name are accepted, but only as a whole component: for the
      // current user "HKCU\A" gives the path "A", "HKCU" alone gives "", and "HKCUX" does not
      // match.
      for (std::u16string_view rootName : {NamesOf(root).full, NamesOf(root).brief}) {
        if (SameName(std::u16string_view(full).substr(0, rootName.size()), rootName) &&
            (full.size() == rootName.size() || full[rootName.size()] == u'\\')) {
          path = full.size() > rootName.size() ? full.substr(rootName.size() + 1) : u"";
          matched = true;
          break;
        }
      }
      if (!matched) Corrupt(fileName, startLine, u"раздел другой ветви реестра");
      if (remove) {
        // Takes the key and those below it. The separator test keeps siblings that merely share a
        // prefix: deleting "A" removes "A\B" but leaves "AB".
        std::erase_if(file.keys, [&](const Key& k) {
          return SameName(k.path, path) ||
                 (k.path.size() > path.size() && k.path[path.size()] == u'\\' &&
                  SameName(std::u16string_view(k.path).substr(0, path.size()), path));
        });
        // The old pointer may dangle after the erase, and a value line that follows a deleted
        // section belongs to no key.
        current = nullptr;
      } else {
        current = &file.Obtain(path);
      }
      continue;
    }
    if (!current) Corrupt(fileName, startLine, u"значение вне раздела");
    Value value;
    std::string name;
    // The sign @ leaves value.name empty, which is how the key's default value is stored.
    if (l.front() == '@') {
      l.remove_prefix(1);
    } else if (TakeQuoted(l, name)) {
      value.name = FromUtf8(name);
    } else {
      Corrupt(fileName, startLine, u"неверное имя значения");
    }
    l = TrimBlanks(l);
    if (l.empty() || l.front() != '=') Corrupt(fileName, startLine, u"нет знака \"=\"");
    l = TrimBlanks(l.substr(1));
    std::string data;
    // An unquoted minus deletes the value if an earlier line set it; deleting an absent one is no
    // error.
    if (l == "-") {
      std::erase_if(current->values, [&](const Value& v) { return SameName(v.name, value.name); });
      continue;
    } else if (TakeQuoted(l, data)) {
      if (!TrimBlanks(l).empty()) Corrupt(fileName, startLine, u"лишний текст после строки");
      value.type = kRegString;
      value.text = FromUtf8(data);
    } else if (l.substr(0, 6) == "dword:") {
      if (!ParseHexNumber(TrimBlanks(l.substr(6)), value.number, 8))
        Corrupt(fileName, startLine, u"неверное значение dword");
      value.type = kRegDword;
    } else if (l.substr(0, 3) == "hex") {
      l.remove_prefix(3);
      uint32_t type = kRegBinary;
      if (!l.empty() && l.front() == '(') {
        size_t close = l.find(')');
        if (close == std::string_view::npos || !ParseHexNumber(l.substr(1, close - 1), type, 8))
          Corrupt(fileName, startLine, u"неверный тип значения");
        l.remove_prefix(close + 1);
      }
      if (l.empty() || l.front() != ':' || !ParseHexBytes(l.substr(1), value.bytes))
        Corrupt(fileName, startLine, u"неверные шестнадцатеричные данные");
      value.type = static_cast<int32_t>(type);
      // Makes Serialize write these bytes back as they were read, even for types that have a
      // quoted or dword form.
      value.fromBytes = true;
      // 41,42,00 gives the text "AB"; without a zero byte the whole data is the text.
      if (type == kRegString) {  // a string kept in hex form: UTF-8 up to the terminating zero
        std::string s(value.bytes.begin(), value.bytes.end());
        value.text = FromUtf8(s.substr(0, s.find('\0')));
      } else if (type == kRegDword) {
        if (value.bytes.size() != 4) Corrupt(fileName, startLine, u"неверная длина dword");
        // The bytes are little-endian: 01,02,00,00 gives 0x0201, that is 513. The last byte is
        // cast before the shift so that its top bit does not run into the sign of an int.
        value.number = value.bytes[0] | value.bytes[1] << 8 | value.bytes[2] << 16 |
                       static_cast<uint32_t>(value.bytes[3]) << 24;
      }
    } else {
      Corrupt(fileName, startLine, u"неизвестный вид данных");
    }
    // A repeated name replaces the earlier value in its place, so the last one in the file wins
    // and the order of values is kept.
    if (Value* existing = current->Find(value.name)) {
      *existing = std::move(value);
    } else {
      current->values.push_back(std::move(value));
    }
  }
  return file;
}

// Produces text that Parse accepts for the same root. Root names come out in their long form, and
// comments of a parsed file are not carried over because File does not hold them.
std::string Serialize(const File& file, RegistryRoot root) {
  std::string out = "REGEDIT4\n";
  const std::string rootName = ToUtf8(RootName(root));
  for (const Key& key : file.keys) {
    out += "\n[" + rootName + (key.path.empty() ? "" : "\\" + ToUtf8(key.path)) + "]\n";
    for (const Value& v : key.values) {
      std::string line = v.name.empty() ? "@=" : Quote(v.name) + "=";
      // The quoted form is for text that was set as text and has no control characters; a string
      // read from hex goes back to hex unchanged.
      if (v.type == kRegString && !v.fromBytes && !NeedsHexForm(v.text)) {
        line += Quote(v.text);
      } else if (v.type == kRegDword && !v.fromBytes) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", v.number);
        line += buf;
      } else {
        std::vector<uint8_t> bytes = v.bytes;
        // Text that cannot be quoted becomes UTF-8 bytes with a closing zero, the form from which
        // Parse recovers the text.
        if (v.type == kRegString && !v.fromBytes) {
          std::string s = ToUtf8(v.text);
          bytes.assign(s.begin(), s.end());
          bytes.push_back(0);
        }
        if (v.type != kRegBinary) {
          char buf[24];
          std::snprintf(buf, sizeof buf, "hex(%x):", static_cast<unsigned>(v.type));
          line += buf;
        } else {
          line += "hex:";
        }
        // line.size() is evaluated before the append, so it counts just the name and the type
        // prefix.
        line += HexBytes(bytes, line.size());
      }
      out += line + "\n";
    }
  }
  return out;
}

namespace {

// What a store file parses to, kept while the file is unchanged.
struct ParsedFile {
  // Taken before the file was read; an entry answers only while a newly opened file still has this
  // identity.
  FileIdentity identity;
  std::shared_ptr<const File> file;
};

// Guards g_parsed. It is held for lookups and insertions, not while a file is read or parsed, so
// two threads may parse the same file at once and the later insertion stays.
std::mutex g_parsedMutex;
std::map<std::string, ParsedFile> g_parsed;  // by file path

// Opens a store file for reading; none when it does not exist. `identity`, when given,
// receives the open file's identity.
Fd OpenStoreFile(const std::string& path, std::optional<FileIdentity>* identity = nullptr) {
  // Non-blocking, so that a FIFO at the path is refused at once instead of waited on.
  Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!file.IsOpen()) {
    // A missing file or folder is an ordinary case and comes back as a closed Fd. Refused access
    // raises 5, other failures 1016.
    if (errno != ENOENT && errno != ENOTDIR)
      Raise(errno == EACCES || errno == EPERM ? 5 : 1016, u"Не удалось");
    return file;
  }
  struct stat st;
  // Checks the opened descriptor rather than the path, so the file examined is the very one that
  // will be read.
  if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode))
    Raise(1016, u"Файл реестра не является обычным файлом (" + FromUtf8(path) + u")");
  if (identity) *identity = IdentityOf(st);
  ::fcntl(file.Get(), F_SETFL, ::fcntl(file.Get(), F_GETFL) & ~O_NONBLOCK);
  return file;
}

// Reads the whole of an open store file.
std::string ReadStoreFile(const Fd& file) {
  std::string text;
  char buf[16384];
  while (true) {
    ssize_t n = ::read(file.Get(), buf, sizeof buf);
    // A read interrupted by a signal is repeated; it is neither an error nor the end of the file.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Raise(1016, u"Не удалось");
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

}  // namespace

// Parses afresh on each call and returns a File of the caller's own, free to be changed and passed
// to Store.
File Load(RegistryRoot root) {
  const std::string path = RegistryFilePath(root);
  if (path.empty()) return File{};
  const Fd file = OpenStoreFile(path);
  if (!file.IsOpen()) return File{};
  return Parse(ReadStoreFile(file), root, path);
}

namespace {

std::shared_ptr<const File> LoadSharedFrom(RegistryRoot root, const std::string& path) {
  std::optional<FileIdentity> before;
  // The file is opened even when its parsed form is in the map, so a file that has gone or can no
  // longer be opened is noticed at once.
  const Fd store = OpenStoreFile(path, &before);
  if (!store.IsOpen()) return std::make_shared<const File>();
  if (before) {
    std::lock_guard lock(g_parsedMutex);
    auto it = g_parsed.find(path);
    // The shared pointer keeps this File alive for its holders even after a newer one takes its
    // place in the map.
    if (it != g_parsed.end() && it->second.identity == *before) return it->second.file;
  }
  auto file = std::make_shared<const File>(Parse(ReadStoreFile(store), root, path));
  // The second identity is taken after the reading, from the same descriptor: a file changed
  // meanwhile is still returned but not kept for later calls.
  if (before && MayKeep(*before, IdentityOfOpen(store.Get()))) {
    std::lock_guard lock(g_parsedMutex);
    g_parsed.insert_or_assign(path, ParsedFile{*before, file});
  }
  return file;
}

}  // namespace

// Within a request the first result stands, even that of a missing file, until Store forgets the
// path.
std::shared_ptr<const File> LoadShared(RegistryRoot root) {
  const std::string path = RegistryFilePath(root);
  if (path.empty()) return std::make_shared<const File>();
  // A request reads each store file once.
  RequestFiles* request = RequestFiles::Current();
  if (request)
    if (std::shared_ptr<const void> kept = request->Kept(RequestFiles::kSettingsFile, path))
      return std::static_pointer_cast<const File>(kept);
  std::shared_ptr<const File> file = LoadSharedFrom(root, path);
  if (request) request->Keep(RequestFiles::kSettingsFile, path, file);
  return file;
}

// Waits until other holders let go. The lock is advisory and binds only those who take it too.
WriteLock::WriteLock(RegistryRoot root) {
  const std::string path = RegistryFilePath(root);
  if (path.empty()) Raise(3, u"Не определён домашний каталог пользователя");
  const fs::path folder = fs::path(path).parent_path();
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec) RaiseFileError(ec.value(), u"Не удалось создать каталог настроек", folder.string());
    ::chmod(folder.c_str(), 0700);  // per-user settings are the user's alone
  }
  // The folder is locked, not the file: Store replaces the file by a rename, and a lock on the old
  // file would not hold for the new one.
  folder_.Reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_.IsOpen()) RaiseFileError(errno, u"Нет доступа к каталогу настроек", folder.string());
  while (::flock(folder_.Get(), LOCK_EX) != 0 && errno == EINTR) {
  }
}

WriteLock::~WriteLock() = default;  // closing the folder releases the lock

void Store(const File& file, RegistryRoot root) {
  const std::string path = RegistryFilePath(root);
  const std::string bytes = Serialize(file, root);
  // The per-user settings are the user's alone.
  const int failure = WriteWholeFile(path, bytes, OutputFile::Kind::Private);
  // Forgets the path before a failure is raised, so the next LoadShared looks at the file again
  // whatever the write achieved.
  if (RequestFiles* request = RequestFiles::Current()) request->Forget(path);
  if (failure) RaiseFileError(failure, u"Не удалось записать файл реестра", path);
}

}  // namespace kavrinprt::regstore

namespace kavrinprt {

std::string RegistryFilePath(RegistryRoot root) {
  std::string fileName = ToUtf8(regstore::RootName(root)) + ".reg";
  // A non-empty KAVRINPRT_REGISTRY moves the files of all roots into one folder, where their
  // names, such as HKEY_LOCAL_MACHINE.reg, keep them apart.
  if (const char* folder = std::getenv("KAVRINPRT_REGISTRY"); folder && *folder)
    return (std::filesystem::path(folder) / fileName).string();
  if (root == RegistryRoot::CurrentUser) {
    const std::filesystem::path folder = regstore::UserStoreFolder();
    // An empty path tells callers that there is no store: loads give an empty File and WriteLock
    // raises 3.
    return folder.empty() ? std::string() : (folder / fileName).string();
  }
  return (regstore::MachineStoreFolder() / fileName).string();
}

}  // namespace kavrinprt
