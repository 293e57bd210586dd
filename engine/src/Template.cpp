/*
 * Opens a multi-page TIFF and hands out each page's texts, size, layout and decoded pixels. One
 * libtiff handle with one current directory serves all reads, so Select must make a page current
 * before a tag or its pixels are read. The libtiff handlers set in Open put messages into
 * lastTiffError_, which the reading methods turn into failures through FailTiff or Select. Results
 * are kept per Template, which has no lock of its own; decoded pages may also go into the
 * mutex-guarded PageImageCache, where other Templates opened on the same file version find them.
 */
#include "Template.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "EngineState.h"
#include "G4.h"
#include "MORVAPDOCh.h"
#include "Unicode.h"
#include "common/FileSettle.h"

namespace morvapdoc {
namespace {

// Must list the same tags as the table in ExtendTags: a tag named here but not there would never
// be found, and the table would be merged again on every call.
constexpr int kPrivateTags[] = {MORVAPDOC_TAG_MARKUP, MORVAPDOC_TAG_TRANSFORM, MORVAPDOC_TAG_CHECK,
                                MORVAPDOC_TAG_LAYOUT};
constexpr double kDefaultDpi = 200;
constexpr int64_t kMaxPixels = 400'000'000;  // a page beyond this is refused, not allocated

// The extender installed before ours. ExtendTags calls it last, so another user of libtiff in the
// process keeps its own tags.
TIFFExtendProc previousExtender = nullptr;

// libtiff calls this whenever it sets up a directory, so one handle comes here repeatedly; the
// lookup below avoids merging the same fields again.
void ExtendTags(TIFF* tif) {
  // The 1 in each row is the pass-count flag: TIFFGetField then gives a count before the text,
  // which ReadAscii has to allow for.
  static const TIFFFieldInfo fields[] = {
      {MORVAPDOC_TAG_MARKUP, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_ASCII, FIELD_CUSTOM, 1, 0,
       const_cast<char*>("PageMarkup")},
      {MORVAPDOC_TAG_TRANSFORM, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_ASCII, FIELD_CUSTOM, 1, 0,
       const_cast<char*>("PrintTransform")},
      {MORVAPDOC_TAG_CHECK, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_ASCII, FIELD_CUSTOM, 1, 0,
       const_cast<char*>("DataCheck")},
      {MORVAPDOC_TAG_LAYOUT, TIFF_VARIABLE, TIFF_VARIABLE, TIFF_ASCII, FIELD_CUSTOM, 1, 0,
       const_cast<char*>("PageLayout")},
  };
  bool known = true;
  for (int tag : kPrivateTags) known = known && TIFFFindField(tif, tag, TIFF_ASCII);
  if (!known) TIFFMergeFieldInfo(tif, fields, sizeof fields / sizeof fields[0]);
  if (previousExtender) previousExtender(tif);
}

// The RGBA raster comes from _TIFFmalloc, so it has to go back through _TIFFfree and not delete.
struct RasterDeleter {
  void operator()(uint32_t* p) const { _TIFFfree(p); }
};

}  // namespace

// Must run once only: a second TIFFSetTagExtender would return ExtendTags itself as the previous
// extender, and ExtendTags would then call itself without end.
void RegisterPrivateTags() {
  static std::once_flag once;
  std::call_once(once, [] { previousExtender = TIFFSetTagExtender(ExtendTags); });
}

PageImageCache& PageImageCache::Process() {
  static PageImageCache cache;
  return cache;
}

// A hit gets a new clock stamp, which moves it to the back of the queue for Trim. The returned
// pointer shares ownership, so the pixels outlive a later eviction.
std::shared_ptr<const PageImage> PageImageCache::Find(const FileIdentity& file, int page) {
  std::lock_guard<std::mutex> hold(lock_);
  const auto found = entries_.find({file, page});
  if (found == entries_.end()) return nullptr;
  found->second.second = ++clock_;
  return found->second.first;
}

void PageImageCache::Keep(const FileIdentity& file, int page,
                          std::shared_ptr<const PageImage> image) {
  const size_t size = image->pixels.size();
  std::lock_guard<std::mutex> hold(lock_);
  // An image larger than the whole limit would make Trim empty the cache and then drop the image
  // too.
  if (size > limit_) return;
  auto [at, added] = entries_.try_emplace({file, page}, image, 0);
  // Two threads may decode the same page at once; the first entry stays and its bytes are counted
  // once.
  if (!added) return;
  // The stamp has to be set before Trim: with the initial 0 the new entry would be the first to
  // go.
  at->second.second = ++clock_;
  bytes_ += size;
  Trim();
}

// bytes_ is the sum of the pixel sizes of all entries, so while it exceeds the limit there is at
// least one entry to drop.
void PageImageCache::Trim() {
  // Few pages fit the limit, so the least recently used is found by a scan.
  while (bytes_ > limit_) {
    auto oldest = entries_.begin();
    for (auto e = entries_.begin(); e != entries_.end(); ++e)
      if (e->second.second < oldest->second.second) oldest = e;
    bytes_ -= oldest->second.first->pixels.size();
    entries_.erase(oldest);
  }
}

// Counted in UTF-16 units, because JoinedText compares the limit with the size of the converted
// piece.
int32_t TagLimit(int32_t tag) {
  for (int t : kPrivateTags)
    if (t == tag) return 1'000'000;
  return 30'000;
}

// `self` is the Template that Open passed in. Only the latest message is kept, cut to 511 bytes.
int Template::OnTiffMessage(TIFF*, void* self, const char*, const char* fmt, va_list ap) {
  if (self) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    static_cast<Template*>(self)->lastTiffError_ = text;
  }
  return 1;  // handled: nothing goes to the process-wide handler
}

// Warnings are not shown, except a tag whose data lies beyond the end of the file: libtiff
// drops such a tag with a warning, and a truncated template must not pass for one that
// lacks the text.
int Template::OnTiffWarning(TIFF*, void* self, const char*, const char* fmt, va_list ap) {
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  // The test depends on the wording of libtiff's message.
  if (self && std::strstr(text, "IO error") != nullptr)
    static_cast<Template*>(self)->lastTiffError_ = text;
  return 1;
}

std::unique_ptr<Template> Template::Open(const std::string& path) {
  RegisterPrivateTags();
  // The object must exist before the TIFF is opened, as its address is given to the message
  // handlers. The constructor is private, hence no make_unique.
  std::unique_ptr<Template> t(new Template);
  t->path_ = path;
  // Non-blocking, so that a FIFO at the path is refused at once instead of waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) FailSystem(errno, "Не удалось открыть файл шаблона «" + path + "»");
  struct stat st;
  // If fstat fails the file can still be read, but without an identity its pages stay out of the
  // process-wide cache.
  t->identified_ = ::fstat(fd, &st) == 0;
  if (t->identified_ && !S_ISREG(st.st_mode)) {
    ::close(fd);
    Fail(MORVAPDOC_E_TEMPLATE, "Файл шаблона «" + path + "» не является обычным файлом");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (t->identified_)
    t->identity_ = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                    static_cast<int64_t>(st.st_size),
                    static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec,
                    static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, &Template::OnTiffMessage, t.get());
  TIFFOpenOptionsSetWarningHandlerExtR(options, &Template::OnTiffWarning, t.get());
  t->tiff_ = TIFFFdOpenExt(fd, path.c_str(), "r", options);
  TIFFOpenOptionsFree(options);
  // Until the open succeeds the descriptor is still ours to close; afterwards TIFFClose does it.
  if (!t->tiff_) {
    ::close(fd);
    t->FailTiff("Файл шаблона «" + path + "» не является файлом TIFF");
  }
  // Counting walks the whole directory chain, so a break in it leaves a message for the check
  // below.
  t->pages_ = TIFFNumberOfDirectories(t->tiff_);
  if (t->pages_ <= 0) t->FailTiff("В файле шаблона «" + path + "» нет страниц");
  // A directory chain or a tag cut off by the end of the file: the file is damaged.
  if (!t->lastTiffError_.empty()) t->FailTiff("Файл шаблона «" + path + "» повреждён");
  // Sized once and never again, so the references Info returns stay valid as long as the Template.
  t->infos_.resize(t->pages_);
  t->infoRead_.assign(t->pages_, false);
  return t;
}

Template::~Template() {
  if (tiff_) TIFFClose(tiff_);  // closes the descriptor too
}

// Appends whatever message is stored, so a caller clears lastTiffError_ before its work or an
// older message could be reported.
void Template::FailTiff(const std::string& what) {
  Fail(MORVAPDOC_E_TEMPLATE, lastTiffError_.empty() ? what : what + ": " + lastTiffError_);
}

void Template::Select(int page) {
  if (page < 1 || page > pages_)
    Fail(MORVAPDOC_E_ARGUMENT, "Нет страницы " + std::to_string(page) +
                                   " в файле шаблона (страниц " + std::to_string(pages_) + ")");
  // A page found damaged stays damaged, although libtiff has made it the current directory.
  if (page == damagedPage_) Fail(MORVAPDOC_E_TEMPLATE, pageDamage_);
  // Pages count from 1, libtiff's directories from 0.
  if (TIFFCurrentDirectory(tiff_) == static_cast<tdir_t>(page - 1)) return;
  lastTiffError_.clear();
  if (!TIFFSetDirectory(tiff_, static_cast<tdir_t>(page - 1)) || !lastTiffError_.empty()) {
    pageDamage_ =
        "Не удалось прочитать страницу " + std::to_string(page) + " файла шаблона «" + path_ + "»";
    if (!lastTiffError_.empty()) pageDamage_ += ": " + lastTiffError_;
    damagedPage_ = page;
    Fail(MORVAPDOC_E_TEMPLATE, pageDamage_);
  }
}

// Reads the current directory, so the caller selects the page first. An unknown tag, one of
// another type and an absent one all give an empty text.
std::string Template::ReadAscii(int tag) {
  const TIFFField* field = TIFFFindField(tiff_, static_cast<ttag_t>(tag), TIFF_ANY);
  if (!field || TIFFFieldDataType(field) != TIFF_ASCII) return {};
  const char* text = nullptr;
  if (TIFFFieldPassCount(field)) {
    uint32_t count32 = 0;
    uint16_t count16 = 0;
    // libtiff writes the count through the pointer, so its width must match the field's
    // declaration: 32 bits for TIFF_VARIABLE2, otherwise 16.
    const bool wide = TIFFFieldReadCount(field) == TIFF_VARIABLE2;
    const int ok = wide ? TIFFGetField(tiff_, tag, &count32, &text)
                        : TIFFGetField(tiff_, tag, &count16, &text);
    if (!ok || !text) return {};
    const size_t count = wide ? count32 : count16;
    // The count may include the closing zero: "abc" stored with count 4 gives 3 characters.
    // Without a zero the text ends at the count.
    return std::string(text, strnlen(text, count));
  }
  if (!TIFFGetField(tiff_, tag, &text) || !text) return {};
  return text;
}

// The reference points into a cache of one text, so reading another page or tag overwrites it;
// copy the text to keep it.
const std::u16string& Template::TagText(int page, int tag) {
  Select(page);
  if (page != cachedPage_ || tag != cachedTag_) {
    // No page has number 0, so if reading or converting throws, the cache matches nothing.
    cachedPage_ = 0;
    cachedText_ = ToUtf16(ReadAscii(tag));
    cachedPage_ = page, cachedTag_ = tag;
  }
  return cachedText_;
}

// A piece shorter than the limit ends the text. With a limit of 30,000, pieces of 30,000, 30,000
// and 1,200 units give 61,200, and later pages are not read.
std::string Template::JoinedText(int tag) {
  std::u16string text;
  const size_t limit = TagLimit(tag);
  for (int page = 1; page <= pages_; ++page) {
    const auto& piece = TagText(page, tag);
    text += piece;
    if (piece.size() < limit) break;
  }
  return ToUtf8(text);
}

const PageInfo& Template::Info(int page) {
  // Also checks the range of `page` before it is used as an index.
  Select(page);
  PageInfo& info = infos_[page - 1];
  if (infoRead_[page - 1]) return info;
  uint32_t w = 0, h = 0;
  TIFFGetField(tiff_, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tiff_, TIFFTAG_IMAGELENGTH, &h);
  if (w == 0 || h == 0 || static_cast<int64_t>(w) * h > kMaxPixels)
    Fail(MORVAPDOC_E_TEMPLATE,
         "Недопустимый размер страницы " + std::to_string(page) + " файла шаблона «" + path_ + "»");
  info.width = static_cast<int>(w);
  info.height = static_cast<int>(h);
  float xres = 0, yres = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tiff_, TIFFTAG_RESOLUTIONUNIT, &unit);
  // 78.74 dots per centimetre times 2.54 is 200 dpi. Any other unit gives 0, which leads to the
  // default below.
  const double perInch = unit == RESUNIT_CENTIMETER ? 2.54 : unit == RESUNIT_INCH ? 1.0 : 0.0;
  if (!TIFFGetField(tiff_, TIFFTAG_XRESOLUTION, &xres)) xres = 0;
  if (!TIFFGetField(tiff_, TIFFTAG_YRESOLUTION, &yres)) yres = xres;
  info.xdpi = xres > 0 && perInch > 0 ? xres * perInch : kDefaultDpi;
  info.ydpi = yres > 0 && perInch > 0 ? yres * perInch : info.xdpi;
  info.code = ReadAscii(TIFFTAG_PAGENAME);
  // Set last, so a page whose reading failed is read again by the next call.
  infoRead_[page - 1] = true;
  return info;
}

const LayoutTable& Template::Layout() {
  if (!layout_)
    layout_ = std::make_unique<LayoutTable>(LayoutTable::Parse(JoinedText(MORVAPDOC_TAG_LAYOUT)));
  return *layout_;
}

int Template::FindPage(const std::string& code) {
  if (code.empty()) return 0;  // a page without PageName serves no sheet
  // Info selects each page in turn, so a damaged page ahead of the match makes the search fail.
  for (int page = 1; page <= pages_; ++page)
    if (Info(page).code == code) return page;
  return 0;
}

// Looks in this Template first, then in the process-wide cache, and decodes only when both miss.
std::shared_ptr<const PageImage> Template::Image(int page) {
  if (auto found = images_.find(page); found != images_.end()) return found->second;
  const PageInfo& info = Info(page);
  Select(page);
  if (identified_)
    if (auto kept = PageImageCache::Process().Find(identity_, page)) return images_[page] = kept;
  auto image = std::make_shared<PageImage>();
  image->width = info.width;
  image->height = info.height;
  image->xdpi = info.xdpi;
  image->ydpi = info.ydpi;

  uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISWHITE, planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tiff_, TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tiff_, TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tiff_, TIFFTAG_PLANARCONFIG, &planar);
  if (!TIFFGetField(tiff_, TIFFTAG_PHOTOMETRIC, &photometric)) photometric = PHOTOMETRIC_MINISWHITE;
  const bool grayish =
      photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK;
  const std::string where =
      "Не удалось прочитать изображение страницы " + std::to_string(page) + " файла шаблона";
  // Cleared so that the check after decoding sees only messages from this decoding.
  lastTiffError_.clear();

  if (grayish && spp == 1 && (bps == 1 || bps == 8) && !TIFFIsTiled(tiff_)) {
    // Strips decode straight into the page buffer, row after row.
    image->bilevel = bps == 1;
    // A bilevel row is rounded up to whole bytes: 1654 pixels take 207 bytes, the last with 2
    // padding bits.
    image->stride = image->bilevel ? (info.width + 7) / 8 : info.width;
    if (static_cast<tmsize_t>(image->stride) != TIFFScanlineSize(tiff_)) FailTiff(where);
    image->pixels.resize(static_cast<size_t>(image->stride) * info.height);
    const tstrip_t strips = TIFFNumberOfStrips(tiff_);
    size_t offset = 0;
    for (tstrip_t s = 0; s < strips && offset < image->pixels.size(); ++s) {
      // The room left is passed on, so a strip cannot be written beyond the buffer.
      const tmsize_t got = TIFFReadEncodedStrip(tiff_, s, image->pixels.data() + offset,
                                                image->pixels.size() - offset);
      if (got < 0) FailTiff(where);
      offset += static_cast<size_t>(got);
    }
    // Bilevel pages are kept with 1 = black, gray pages with 0 = black.
    const bool invert = image->bilevel ? photometric == PHOTOMETRIC_MINISBLACK
                                       : photometric == PHOTOMETRIC_MINISWHITE;
    if (invert)
      for (auto& b : image->pixels) b = static_cast<uint8_t>(~b);
    // For a width of 1654 the remainder is 6 and the mask 0xFC, which clears the last 2 bits.
    // Inversion may have set them to 1, which means black.
    if (image->bilevel && info.width % 8)  // padding bits stay white
      for (int y = 0; y < info.height; ++y)
        image->pixels[static_cast<size_t>(y) * image->stride + image->stride - 1] &=
            static_cast<uint8_t>(0xFF << (8 - info.width % 8));
  } else {
    // Any other kind of page (colour, palette, tiles, 16 bits) is read through libtiff's
    // RGBA interface and kept as gray.
    std::unique_ptr<uint32_t, RasterDeleter> raster(static_cast<uint32_t*>(
        _TIFFmalloc(static_cast<tmsize_t>(info.width) * info.height * sizeof(uint32_t))));
    if (!raster) throw std::bad_alloc();
    // Top-left orientation gives the top row first, as in the strip branch. The final 0 lets
    // decoding go on after an error, which the message check below then catches.
    if (!TIFFReadRGBAImageOriented(tiff_, info.width, info.height, raster.get(),
                                   ORIENTATION_TOPLEFT, 0))
      FailTiff(where);
    image->bilevel = false;
    image->stride = info.width;
    image->pixels.resize(static_cast<size_t>(info.width) * info.height);
    const uint32_t* src = raster.get();
    for (auto& px : image->pixels) {
      const uint32_t p = *src++;
      const unsigned a = TIFFGetA(p);
      // The weights add up to 1000, so pure white stays 255.
      const unsigned gray = (299 * TIFFGetR(p) + 587 * TIFFGetG(p) + 114 * TIFFGetB(p)) / 1000;
      // Full alpha keeps the gray value, zero alpha gives 255.
      px = static_cast<uint8_t>((gray * a + 255 * (255 - a)) / 255);  // on white paper
    }
  }
  // libtiff's decoders report a damaged strip and go on with what they could make of it:
  // a form page with a hole or noise must not be printed as if it were the form.
  if (!lastTiffError_.empty()) FailTiff(where);
  // Set before the image is shared, since its holders get it as const.
  image->codes = std::make_shared<PageCodes>();
  images_[page] = image;
  // Without a known identity, or when Settled refuses the change time, the page is kept only in
  // images_.
  if (identified_ && filesettle::Settled(identity_.ctimeNs))
    PageImageCache::Process().Keep(identity_, page, image);
  return image;
}

}  // namespace morvapdoc
