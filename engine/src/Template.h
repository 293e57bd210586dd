#pragma once
// A print template: a multi-page TIFF whose pages are the sheet forms, with private ASCII tags
// (UTF-8 texts) and the sheet code of each page in its PageName tag.
#include <tiffio.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Layout.h"

namespace morvapdoc {

struct PageCodes;

// A decoded page. Bilevel pages are packed MSB first with 1 = black; gray pages hold one
// byte a pixel with 0 = black and 255 = white.
struct PageImage {
  int width = 0;
  int height = 0;
  double xdpi = 0;
  double ydpi = 0;
  bool bilevel = true;
  int stride = 0;  // bytes per row
  std::vector<uint8_t> pixels;
  // A template page's coded forms, made when first written (null for composed sheets).
  std::shared_ptr<PageCodes> codes;
};

struct PageInfo {
  int width = 0;
  int height = 0;
  double xdpi = 0;
  double ydpi = 0;
  std::string code;  // PageName
};

// Registers the private tags with libtiff (once per process).
void RegisterPrivateTags();

// Characters a page's piece of a tag holds at most before the text continues on the next page.
int32_t TagLimit(int32_t tag);

// Identifies one version of a template file: a file changed or replaced gets another.
struct FileIdentity {
  uint64_t device = 0, inode = 0;
  int64_t size = 0, mtimeNs = 0, ctimeNs = 0;
  auto operator<=>(const FileIdentity&) const = default;
};

// Decoded template pages shared by every thread of the process between requests, so that a
// request of one sheet does not decode its page again. Bounded in memory, least recently
// used pages go first. A kept page's G4 code, made when first written, is kept with it only
// when it is no larger than the page's pixels.
class PageImageCache {
 public:
  static constexpr size_t kDefaultLimit = 64u << 20;
  static PageImageCache& Process();
  std::shared_ptr<const PageImage> Find(const FileIdentity& file, int page);
  void Keep(const FileIdentity& file, int page, std::shared_ptr<const PageImage> image);

 private:
  void Trim();  // drops the least recently used pages beyond the limit; lock_ held
  std::mutex lock_;
  size_t limit_ = kDefaultLimit, bytes_ = 0;  // bytes of pixels kept at most, and kept
  uint64_t clock_ = 0;
  std::map<std::pair<FileIdentity, int>, std::pair<std::shared_ptr<const PageImage>, uint64_t>>
      entries_;
};

class Template {
 public:
  static std::unique_ptr<Template> Open(const std::string& path);
  ~Template();

  int Pages() const { return pages_; }
  const std::string& Path() const { return path_; }
  // The text of `tag` on `page` (from 1); empty when absent.
  const std::u16string& TagText(int page, int tag);
  // A text joined across pages at its per-page limit, as UTF-8.
  std::string JoinedText(int tag);
  const PageInfo& Info(int page);
  // The first page (from 1) whose PageName equals code; 0 for none.
  int FindPage(const std::string& code);
  // The engine's page layout (tag 50400), read once while the template is open.
  const LayoutTable& Layout();
  // The decoded page, decoded once while the template is open.
  std::shared_ptr<const PageImage> Image(int page);

 private:
  Template() = default;
  void Select(int page);
  std::string ReadAscii(int tag);
  [[noreturn]] void FailTiff(const std::string& what);

  static int OnTiffMessage(TIFF*, void* self, const char* module, const char* fmt, va_list ap);
  static int OnTiffWarning(TIFF*, void* self, const char* module, const char* fmt, va_list ap);

  std::string path_;
  FileIdentity identity_;
  bool identified_ = false;
  TIFF* tiff_ = nullptr;
  int pages_ = 0;
  std::string lastTiffError_;
  int damagedPage_ = 0;
  std::string pageDamage_;
  int cachedPage_ = 0, cachedTag_ = 0;
  std::u16string cachedText_;
  std::vector<PageInfo> infos_;
  std::vector<bool> infoRead_;
  std::map<int, std::shared_ptr<const PageImage>> images_;
  std::unique_ptr<LayoutTable> layout_;
};

}  // namespace morvapdoc
