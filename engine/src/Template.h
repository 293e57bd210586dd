#pragma once
// A print template: a multi-page TIFF whose pages are the sheet forms, with private ASCII tags
// (UTF-8 texts) and the sheet code of each page in its PageName tag.
#include <tiffio.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Layout.h"

namespace morvapdoc {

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
