/*
 * Turns a textual sheet description into drawn pages: ReadDescription parses it into sheets,
 * ReadForm loads the form page, and a Painter places texts, PDF417 symbols and bars over it
 * through cairo and pango. Texts are placed in points, while symbols and bars are placed in the
 * form's dots and converted with 72/dpi. Forms, pages and symbols share cairo's A1 layout with ink
 * as 1, so BitReversal is needed wherever rows cross to or from TIFF. Describe writes the same
 * format that ReadDescription reads, so the two must change together. Checks that fail end the
 * process through Die instead of returning an error.
 */
#include "pipeline.h"

#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>
#include <zint.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace pipeline {
namespace {

// Aborts without unwinding, so destructors do not run and callers need no error path after it.
[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "pipeline: %s\n", what.c_str());
  std::abort();
}

// cairo's A1 keeps the first pixel in the lowest bit of little-endian words: TIFF's bytes
// (first pixel highest) reversed.
}  // namespace

// The table is built on the first call and shared afterwards. Bit k moves to bit 7 - k, so 0x01
// becomes 0x80 and 0x0D becomes 0xB0; applying it twice gives the byte back, which is why reading
// and writing use the same table.
const uint8_t* BitReversal() {
  static const auto table = [] {
    static uint8_t t[256];
    for (int b = 0; b < 256; ++b) {
      int r = 0;
      for (int k = 0; k < 8; ++k) r |= ((b >> k) & 1) << (7 - k);
      t[b] = uint8_t(r);
    }
    return t;
  }();
  return table;
}

namespace {

// Tabs part fields and newlines end lines, so neither may appear raw in a value. The backslash is
// escaped too, otherwise a literal backslash followed by t would come back as a tab.
std::string Escaped(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\' || c == '\t' || c == '\n') out += '\\';
    out += c == '\t' ? 't' : c == '\n' ? 'n' : c;
  }
  return out;
}

std::string Unescaped(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A backslash that ends the string has nothing to escape and is kept as it is.
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    // Consuming the escaped character here keeps an escaped backslash from starting another
    // escape. Characters other than t and n stand for themselves.
    const char c = s[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
  }
  return out;
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // The unsigned type matters: a byte of 0x80 or more would otherwise give a negative index. 0xA7
  // becomes "a7".
  for (unsigned char b : bytes) out += {digits[b >> 4], digits[b & 15]};
  return out;
}

std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

}  // namespace

// Pages count from 1 here and from 0 in libtiff. The returned surface belongs to the caller, who
// releases it with FreeForm.
Form ReadForm(const std::string& path, int page) {
  TIFFSetWarningHandler(nullptr);  // the form's private tags are not libtiff's
  TIFF* in = TIFFOpen(path.c_str(), "r");
  if (!in || !TIFFSetDirectory(in, tdir_t(page - 1)))
    Die("no page " + std::to_string(page) + " in " + path);
  uint32_t width = 0, height = 0;
  uint16_t photometric = PHOTOMETRIC_MINISWHITE, bits = 1;
  float xdpi = 0, ydpi = 0;
  TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(in, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(in, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(in, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetField(in, TIFFTAG_XRESOLUTION, &xdpi);
  TIFFGetField(in, TIFFTAG_YRESOLUTION, &ydpi);
  if (bits != 1) Die(path + ": the pipeline reads bilevel forms only");
  Form form;
  form.width = int(width), form.height = int(height), form.xdpi = xdpi, form.ydpi = ydpi;
  form.surface = cairo_image_surface_create(CAIRO_FORMAT_A1, form.width, form.height);
  // The TIFF row is packed to whole bytes while cairo pads rows to 32 bits: a width of 10 takes 2
  // bytes here and a stride of 4 there, so rows are copied one by one.
  std::vector<uint8_t> row(size_t(TIFFScanlineSize(in)));
  unsigned char* data = cairo_image_surface_get_data(form.surface);
  const int stride = cairo_image_surface_get_stride(form.surface);
  const uint8_t* reversed = BitReversal();
  const uint8_t flip = photometric == PHOTOMETRIC_MINISWHITE ? 0 : 0xFF;  // ink is 1
  for (uint32_t y = 0; y < height; ++y) {
    TIFFReadScanline(in, row.data(), y, 0);
    unsigned char* out = data + size_t(y) * size_t(stride);
    for (size_t i = 0; i < row.size(); ++i) out[i] = reversed[uint8_t(row[i] ^ flip)];
  }
  TIFFClose(in);
  // The pixels were written behind cairo's back, so it must be told before it draws from the
  // surface.
  cairo_surface_mark_dirty(form.surface);
  return form;
}

// Clearing the pointer lets a caller that tests it, as the program's form cache does, see that
// nothing is loaded.
void FreeForm(Form& form) {
  cairo_surface_destroy(form.surface);
  form.surface = nullptr;
}

// Gives each sheet its own copy to draw on, so the loaded form stays unmarked for the next sheet.
// Equal format and width give equal strides, so one copy of stride times height is enough: 2480 by
// 3508 dots is 312 * 3508 bytes. The caller destroys the page.
cairo_surface_t* PageFrom(const Form& form) {
  cairo_surface_t* page = cairo_image_surface_create(CAIRO_FORMAT_A1, form.width, form.height);
  cairo_surface_flush(page);
  cairo_surface_flush(form.surface);
  const size_t bytes = size_t(cairo_image_surface_get_stride(page)) * size_t(form.height);
  std::memcpy(cairo_image_surface_get_data(page), cairo_image_surface_get_data(form.surface),
              bytes);
  cairo_surface_mark_dirty(page);
  return page;
}

// Makes an image of one pixel per module, which DrawSymbol scales up later; the caller destroys
// its surface. Codes below ZINT_ERROR are warnings and pass. A positive s.modules demands exactly
// that width, and zero skips the check.
SymbolBits Encode(const Symbol& s) {
  zint_symbol* symbol = ZBarcode_Create();
  symbol->symbology = BARCODE_PDF417;
  symbol->input_mode = DATA_MODE;
  symbol->eci = s.eci;
  symbol->option_1 = s.level;
  symbol->option_2 = s.columns;
  // Structured append links several symbols into one message, so a lone symbol leaves these fields
  // unset.
  if (s.count > 1) {
    symbol->structapp.index = s.index;
    symbol->structapp.count = s.count;
    std::snprintf(symbol->structapp.id, sizeof symbol->structapp.id, "%s", s.id.c_str());
  }
  if (ZBarcode_Encode(symbol, reinterpret_cast<const unsigned char*>(s.bytes.data()),
                      int(s.bytes.size())) >= ZINT_ERROR)
    Die(std::string("zint: ") + symbol->errtxt);
  if (s.modules > 0 && symbol->width != s.modules)
    Die("the PDF417 is " + std::to_string(symbol->width) + " modules wide, the engine's " +
        std::to_string(s.modules));
  SymbolBits out;
  out.modules = symbol->width;
  // Each barcode row is repeated rowModules times: 20 rows at 3 give a height of 60, and y = 7
  // reads encoded row 2.
  out.height = symbol->rows * s.rowModules;
  out.bits = cairo_image_surface_create(CAIRO_FORMAT_A1, out.modules, out.height);
  cairo_surface_flush(out.bits);
  unsigned char* data = cairo_image_surface_get_data(out.bits);
  const int stride = cairo_image_surface_get_stride(out.bits);
  for (int y = 0; y < out.height; ++y) {
    // A new surface starts cleared, so only dark modules are set. Module 37 is bit 5 of byte 4 in
    // zint's row and bit 5 of word 1 in cairo's.
    auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
    for (int x = 0; x < symbol->width; ++x)
      if ((symbol->encoded_data[y / s.rowModules][x >> 3] >> (x & 7)) & 1)
        row[x >> 5] |= 1u << (x & 31);
  }
  cairo_surface_mark_dirty(out.bits);
  ZBarcode_Delete(symbol);
  return out;
}

// The context is borrowed, not owned. Hinting is off so that glyph shapes and advances do not snap
// to the dot grid.
Painter::Painter(cairo_t* cr, bool mono)
    : cr_(cr), mono_(mono), layout_(pango_cairo_create_layout(cr)) {
  PangoContext* context = pango_layout_get_context(layout_);
  pango_cairo_context_set_resolution(context, 72);  // font sizes are points of user space
  pango_context_set_round_glyph_positions(context, FALSE);  // a point is several dots
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  if (mono) {
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_NONE);
    // The font options govern glyphs only; filled shapes and masks follow the context's own
    // setting.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  }
  pango_cairo_context_set_font_options(context, options);
  cairo_font_options_destroy(options);
  // Pango does not notice changes made to a context, so the layout is told to drop what it
  // computed under the old options.
  pango_layout_context_changed(layout_);
}

Painter::~Painter() {
  for (auto& [key, description] : fonts_) pango_font_description_free(description);
  g_object_unref(layout_);
}

// Antialiasing belongs to the context, so a new one needs it set again, and the layout must follow
// the new transformation. The context must outlive its use here: the TIFF loop destroys one per
// page and ends by switching back to a lasting one.
void Painter::Use(cairo_t* cr) {
  cr_ = cr;
  if (mono_) cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  pango_cairo_update_layout(cr, layout_);
}

void Painter::DrawForm(const Form& form) {
  cairo_save(cr_);
  // One surface pixel becomes one dot: at 300 dpi the factor is 0.24, so 2480 dots span 595.2
  // points. Masking paints only the ink and leaves the paper untouched.
  cairo_scale(cr_, 72.0 / form.xdpi, 72.0 / form.ydpi);
  cairo_set_source_rgb(cr_, 0, 0, 0);
  cairo_mask_surface(cr_, form.surface, 0, 0);
  cairo_restore(cr_);
}

void Painter::DrawText(const Text& t) {
  // A reference into the map: a new key yields null, and the description made below is stored in
  // place for later texts of the same font and size.
  PangoFontDescription*& font = fonts_[{t.font, t.size}];
  if (!font) {
    font = pango_font_description_from_string(t.font.c_str());
    pango_font_description_set_size(font, int(t.size * PANGO_SCALE + 0.5));
  }
  pango_layout_set_font_description(layout_, font);
  // The layout is shared between texts, so the width is set each time; -1 turns wrapping off.
  pango_layout_set_width(layout_, t.width > 0 ? int(t.width * PANGO_SCALE) : -1);
  pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_text(layout_, t.text.data(), int(t.text.size()));
  cairo_set_source_rgb(cr_, 0, 0, 0);
  if (t.rotate == 0) {
    cairo_move_to(cr_, t.x, t.y);
    pango_cairo_show_layout(cr_, layout_);
    return;
  }
  cairo_save(cr_);
  // Rotation turns about (cx, cy), and x and y are then offsets from that point. Cairo's positive
  // angles run clockwise with y downwards, so the negated angle turns positive values
  // anticlockwise.
  cairo_translate(cr_, t.cx, t.cy);
  cairo_rotate(cr_, -t.rotate * G_PI / 180);
  pango_cairo_update_layout(cr_, layout_);
  cairo_move_to(cr_, t.x, t.y);
  pango_cairo_show_layout(cr_, layout_);
  cairo_restore(cr_);
  // Brings the layout back to the restored transformation, so the next upright text is not laid
  // out for the rotated one.
  pango_cairo_update_layout(cr_, layout_);
}

void Painter::DrawSymbol(const Symbol& s, const SymbolBits& bits, double xdpi, double ydpi) {
  const double px = 72.0 / xdpi, py = 72.0 / ydpi;  // a dot in points
  cairo_save(cr_);
  // The quiet zone white: paper on a page, no ink on a bilevel image (an A1 image keeps ink only).
  if (mono_)
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
  else
    cairo_set_source_rgb(cr_, 1, 1, 1);
  // Two modules are added on every side, hence the 4 in width and height. With x = 100, moduleX =
  // 3 and 300 dpi, the left edge is (100 - 6) * 0.24 = 22.56 points.
  cairo_rectangle(cr_, (s.x - 2 * s.moduleX) * px, (s.y - 2 * s.moduleY) * py,
                  (bits.modules + 4) * s.moduleX * px, (bits.height + 4) * s.moduleY * py);
  cairo_fill(cr_);
  // Still under CLEAR, the mask below would erase the modules instead of inking them.
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  cairo_set_source_rgb(cr_, 0, 0, 0);
  cairo_translate(cr_, s.x * px, s.y * py);
  cairo_scale(cr_, s.moduleX * px, s.moduleY * py);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(bits.bits);
  // Nearest sampling keeps module edges hard when the image is enlarged.
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
  cairo_mask(cr_, pattern);
  cairo_pattern_destroy(pattern);
  cairo_restore(cr_);
}

void Painter::Draw(const Sheet& sheet, const Form& form) {
  DrawForm(form);
  DrawOver(sheet, form.xdpi, form.ydpi);
}

// Expects the form to be on the page already, from DrawForm or PageFrom. The order matters: a
// symbol's quiet zone wipes out whatever text or form lies under it, and bars come last, on top.
void Painter::DrawOver(const Sheet& sheet, double xdpi, double ydpi) {
  for (const Text& t : sheet.texts) DrawText(t);
  for (const Symbol& s : sheet.symbols) {
    SymbolBits bits = Encode(s);
    DrawSymbol(s, bits, xdpi, ydpi);
    cairo_surface_destroy(bits.bits);
  }
  const double px = 72.0 / xdpi, py = 72.0 / ydpi;
  for (const Bar& b : sheet.bars)
    cairo_rectangle(cr_, b.x * px, b.y * py, b.width * px, b.height * py);
  cairo_set_source_rgb(cr_, 0, 0, 0);
  cairo_fill(cr_);
}

// Must be called for each page before its first scanline, since every TIFF directory carries its
// own fields. The whole page is one strip.
void SetG4PageFields(TIFF* out, int width, int height, double xdpi, double ydpi) {
  TIFFSetField(out, TIFFTAG_IMAGEWIDTH, uint32_t(width));
  TIFFSetField(out, TIFFTAG_IMAGELENGTH, uint32_t(height));
  TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
  TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
  TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, uint32_t(height));
  TIFFSetField(out, TIFFTAG_XRESOLUTION, float(xdpi));
  TIFFSetField(out, TIFFTAG_YRESOLUTION, float(ydpi));
  TIFFSetField(out, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
}

// The data is synced before the rename, so the target name cannot come to point at unwritten
// contents after a crash; syncing the folder then makes the rename itself last. The descriptor
// stays the caller's to close.
void SyncAndPutInPlace(int fd, const std::string& staged, const std::string& target) {
  if (fsync(fd) != 0 || std::rename(staged.c_str(), target.c_str()) != 0)
    Die("cannot put " + target + " in place");
  const size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : target.substr(0, slash);
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || fsync(dir) != 0) Die("cannot sync " + folder);
  close(dir);
}

// form PATH
// sheet PAGE
// text FONT SIZE X Y ROTATE CX CY WIDTH TEXT
// symbol ECI LEVEL COLUMNS INDEX COUNT ID ROW_MODULES X Y MODULE_X MODULE_Y HEX_BYTES
// bar X Y WIDTH HEIGHT
// fields parted by tabs; texts with \\, \t and \n escaped.
std::string Describe(const std::string& formPath, const std::vector<Sheet>& sheets) {
  std::ostringstream out;
  // 17 significant digits bring every double back exactly when it is read again.
  out.precision(17);
  out << "form\t" << Escaped(formPath) << "\n";
  for (const Sheet& sheet : sheets) {
    out << "sheet\t" << sheet.formPage << "\n";
    for (const Text& t : sheet.texts)
      out << "text\t" << Escaped(t.font) << "\t" << t.size << "\t" << t.x << "\t" << t.y << "\t"
          << t.rotate << "\t" << t.cx << "\t" << t.cy << "\t" << t.width << "\t" << Escaped(t.text)
          << "\n";
    // An empty id is written as "-", which the reader turns back into an empty one.
    for (const Symbol& s : sheet.symbols)
      out << "symbol\t" << s.eci << "\t" << s.level << "\t" << s.columns << "\t" << s.index << "\t"
          << s.count << "\t" << (s.id.empty() ? "-" : s.id) << "\t" << s.rowModules << "\t" << s.x
          << "\t" << s.y << "\t" << s.moduleX << "\t" << s.moduleY << "\t" << Hex(s.bytes) << "\n";
    for (const Bar& b : sheet.bars)
      out << "bar\t" << b.x << "\t" << b.y << "\t" << b.width << "\t" << b.height << "\n";
  }
  return out.str();
}

// Lines attach to the latest sheet, so a text, symbol or bar before the first sheet line is fatal,
// as is a wrong field count. Empty lines are skipped, and formPath keeps its value when there is
// no form line.
std::vector<Sheet> ReadDescription(const std::string& text, std::string& formPath) {
  std::vector<Sheet> sheets;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    for (size_t at = 0;;) {
      const size_t tab = line.find('\t', at);
      // At the last field tab is npos, and the resulting huge length makes substr take the rest of
      // the line.
      f.push_back(line.substr(at, tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    if (f[0] == "form" && f.size() == 2) {
      formPath = Unescaped(f[1]);
    } else if (f[0] == "sheet" && f.size() == 2) {
      sheets.push_back({std::stoi(f[1]), {}, {}, {}});
    } else if (f[0] == "text" && f.size() == 10 && !sheets.empty()) {
      // The text is the last field of the line but precedes the rotation in the struct, so f[9]
      // comes before f[5].
      sheets.back().texts.push_back({Unescaped(f[1]), std::stod(f[2]), std::stod(f[3]),
                                     std::stod(f[4]), Unescaped(f[9]), std::stod(f[5]),
                                     std::stod(f[6]), std::stod(f[7]), std::stod(f[8])});
    } else if (f[0] == "symbol" && f.size() == 13 && !sheets.empty()) {
      Symbol s;
      s.eci = std::stoi(f[1]), s.level = std::stoi(f[2]), s.columns = std::stoi(f[3]);
      s.index = std::stoi(f[4]), s.count = std::stoi(f[5]), s.id = f[6] == "-" ? "" : f[6];
      s.rowModules = std::stoi(f[7]), s.x = std::stoi(f[8]), s.y = std::stoi(f[9]);
      s.moduleX = std::stoi(f[10]), s.moduleY = std::stoi(f[11]), s.bytes = Unhex(f[12]);
      sheets.back().symbols.push_back(std::move(s));
    } else if (f[0] == "bar" && f.size() == 5 && !sheets.empty()) {
      sheets.back().bars.push_back(
          {std::stoi(f[1]), std::stoi(f[2]), std::stoi(f[3]), std::stoi(f[4])});
    } else if (!line.empty()) {
      Die("not a line of a sheet description: " + line);
    }
  }
  return sheets;
}

}  // namespace pipeline
