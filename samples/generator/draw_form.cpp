// Draws the page images of the demonstration form: the boxes of the page markup (comb cells
// for fields with digits) and the captions, lines and marks of the form description.
// Writes one bilevel PNG per sheet code, CODE.png, into the output folder.
//
//   draw_form MARKUP.xml FORM.xml OUTPUT-FOLDER [DPI]
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Doc = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

// A document without a root element is refused as well, so callers use xmlDocGetRootElement
// without a null check. The returned Doc owns the tree: node pointers taken from it are valid only
// while it lives.
Doc ReadXml(const char* path) {
  Doc doc(xmlReadFile(path, nullptr, XML_PARSE_NONET), xmlFreeDoc);
  if (!doc || !xmlDocGetRootElement(doc.get()))
    throw std::runtime_error(std::string("не удалось прочитать XML ") + path);
  return doc;
}

bool Is(xmlNodePtr n, const char* name) {
  return n->type == XML_ELEMENT_NODE &&
         std::strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

std::string Attr(xmlNodePtr n, const char* name) {
  xmlChar* v = xmlGetProp(n, reinterpret_cast<const xmlChar*>(name));
  std::string s = v ? reinterpret_cast<char*>(v) : "";
  xmlFree(v);
  return s;
}

// The fallback replaces only a missing or empty attribute: with a fallback of 3, size="" gives 3,
// while text that does not start with a number gives 0 through strtod.
double Num(xmlNodePtr n, const char* name, double fallback = 0) {
  std::string s = Attr(n, name);
  return s.empty() ? fallback : std::strtod(s.c_str(), nullptr);
}

std::string Text(xmlNodePtr n) {
  xmlChar* v = xmlNodeGetContent(n);
  std::string s = v ? reinterpret_cast<char*>(v) : "";
  xmlFree(v);
  return s;
}

class Page {
 public:
  // The pixel size is millimetres times dpi / 25.4, rounded: 210 x 297 mm at 200 dpi gives 1653.5
  // x 2338.6, so an image of 1654 x 2339.
  Page(double widthMm, double heightMm, double dpi)
      : scale_(dpi / 25.4),
        surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(std::lround(widthMm * scale_)),
                                            int(std::lround(heightMm * scale_))),
                 cairo_surface_destroy),
        cr_(cairo_create(surface_.get()), cairo_destroy) {
    // A new image surface is all zeros, which is black in RGB24, so the sheet is painted white
    // first.
    cairo_set_source_rgb(cr_.get(), 1, 1, 1);
    cairo_paint(cr_.get());
    cairo_set_source_rgb(cr_.get(), 0, 0, 0);
    cairo_scale(cr_.get(), scale_, scale_);  // user units are millimetres from here on
  }

  void Frame(double l, double t, double w, double h, double line) {
    cairo_set_line_width(cr_.get(), line);
    cairo_rectangle(cr_.get(), l, t, w, h);
    cairo_stroke(cr_.get());
  }

  // A comb field: the box divided into `cells` character cells by short ticks.
  void Comb(double l, double t, double w, double h, int cells) {
    Frame(l, t, w, h, 0.25);
    cairo_set_line_width(cr_.get(), 0.2);
    // The frame already draws both outer edges, so only the inner borders are added, over the full
    // height: w = 50 with 5 cells gives ticks 10, 20, 30 and 40 mm from the left edge. One cell
    // gives none.
    for (int i = 1; i < cells; ++i) {
      double x = l + w * i / cells;
      cairo_move_to(cr_.get(), x, t);
      cairo_line_to(cr_.get(), x, t + h);
    }
    cairo_stroke(cr_.get());
  }

  void Line(double x1, double y1, double x2, double y2, double width) {
    cairo_set_line_width(cr_.get(), width);
    cairo_move_to(cr_.get(), x1, y1);
    cairo_line_to(cr_.get(), x2, y2);
    cairo_stroke(cr_.get());
  }

  void Mark(double l, double t, double w, double h) {
    cairo_rectangle(cr_.get(), l, t, w, h);
    cairo_fill(cr_.get());
  }

  // `rotate`: degrees counter-clockwise about the text's top left corner (90: reads upwards).
  void Caption(const std::string& text, double l, double t, double w, double size, bool bold,
               char align, double rotate) {
    std::unique_ptr<PangoLayout, decltype(&g_object_unref)> layout(
        pango_cairo_create_layout(cr_.get()), g_object_unref);
    std::unique_ptr<PangoFontDescription, decltype(&pango_font_description_free)> font(
        pango_font_description_from_string("Liberation Sans"), pango_font_description_free);
    pango_font_description_set_weight(font.get(), bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // Letter height in millimetres; the layout works in user units (mm).
    pango_font_description_set_absolute_size(font.get(), size * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font.get());
    pango_layout_set_text(layout.get(), text.c_str(), -1);
    // Without a width the text is not wrapped and the alignment is not applied; with one, it wraps
    // at w. Letters other than C and R align left.
    if (w > 0) {
      pango_layout_set_width(layout.get(), int(w * PANGO_SCALE));
      pango_layout_set_alignment(layout.get(), align == 'C'   ? PANGO_ALIGN_CENTER
                                               : align == 'R' ? PANGO_ALIGN_RIGHT
                                                              : PANGO_ALIGN_LEFT);
    }
    cairo_save(cr_.get());
    // Shift first, then rotate, so that the text turns about (l, t) and not about the page corner.
    // Cairo's y axis points down and its positive angles turn clockwise, hence the minus sign. The
    // restore below keeps both changes out of later drawing.
    cairo_translate(cr_.get(), l, t);
    cairo_rotate(cr_.get(), -rotate * M_PI / 180);
    cairo_move_to(cr_.get(), 0, 0);
    // The layout was created under the unrotated matrix and must be fitted to the current one
    // before it is shown.
    pango_cairo_update_layout(cr_.get(), layout.get());
    pango_cairo_show_layout(cr_.get(), layout.get());
    cairo_restore(cr_.get());
  }

  // Thresholds the drawing to pure black and white and writes it as PNG.
  void Save(const std::string& path) {
    // Pending drawing must reach the pixel memory before it is read directly; the mark_dirty call
    // below then tells cairo that the pixels were changed without it.
    cairo_surface_flush(surface_.get());
    unsigned char* data = cairo_image_surface_get_data(surface_.get());
    int stride = cairo_image_surface_get_stride(surface_.get());
    int w = cairo_image_surface_get_width(surface_.get());
    int h = cairo_image_surface_get_height(surface_.get());
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(data + size_t(y) * stride);
      for (int x = 0; x < w; ++x) {
        uint32_t p = row[x];
        // Integer luminance from 0 to 255, the weights adding up to 1000. The cut below turns 159
        // black and leaves 160 white, so a smoothed edge pixel goes black from about 38 % ink.
        uint32_t lum =
            (((p >> 16) & 0xFF) * 299 + ((p >> 8) & 0xFF) * 587 + (p & 0xFF) * 114) / 1000;
        row[x] = lum < 160 ? 0xFF000000u : 0xFFFFFFFFu;
      }
    }
    cairo_surface_mark_dirty(surface_.get());
    if (cairo_surface_write_to_png(surface_.get(), path.c_str()) != CAIRO_STATUS_SUCCESS)
      throw std::runtime_error("не удалось записать " + path);
  }

 private:
  // Declared before surface_ because the surface's size is computed from it; cr_ comes last so
  // that the context is destroyed before the surface it draws on.
  double scale_;
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface_;
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr_;
};

void DrawMarkupBoxes(Page& page, xmlNodePtr sheet) {
  for (xmlNodePtr f = sheet->children; f; f = f->next) {
    if (!Is(f, "DOCFIELD") && !Is(f, "CONSTANT")) continue;
    if (Attr(f, "print").empty() || Attr(f, "print") == "0") continue;
    double l = Num(f, "left"), t = Num(f, "top"), w = Num(f, "width"), h = Num(f, "height");
    int cells = int(Num(f, "digits"));
    if (cells > 0)
      page.Comb(l, t, w, h, cells);
    else
      page.Frame(l, t, w, h, 0.25);
  }
}

void DrawFormItems(Page& page, xmlNodePtr sheet) {
  for (xmlNodePtr n = sheet->children; n; n = n->next) {
    if (Is(n, "TEXT")) {
      // Only the first letter counts, and only in upper case: Center gives C, while center gives
      // c, which Caption aligns left.
      std::string align = Attr(n, "align");
      page.Caption(Text(n), Num(n, "left"), Num(n, "top"), Num(n, "width"), Num(n, "size", 3),
                   Attr(n, "bold") == "1", align.empty() ? 'L' : align[0], Num(n, "rotate"));
    } else if (Is(n, "LINE")) {
      page.Line(Num(n, "x1"), Num(n, "y1"), Num(n, "x2"), Num(n, "y2"), Num(n, "width", 0.3));
    } else if (Is(n, "MARK")) {
      page.Mark(Num(n, "left"), Num(n, "top"), Num(n, "width"), Num(n, "height"));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 5) {
    std::fprintf(stderr, "Использование: draw_form MARKUP.xml FORM.xml КАТАЛОГ [DPI]\n");
    return 2;
  }
  try {
    Doc markup = ReadXml(argv[1]);
    Doc form = ReadXml(argv[2]);
    double dpi = argc == 5 ? std::strtod(argv[4], nullptr) : 200;
    xmlNodePtr formRoot = xmlDocGetRootElement(form.get());
    double width = Num(formRoot, "width", 210), height = Num(formRoot, "height", 297);
    std::map<std::string, xmlNodePtr> items;
    for (xmlNodePtr s = formRoot->children; s; s = s->next)
      if (Is(s, "SHEET")) items[Attr(s, "code")] = s;
    int drawn = 0;
    // The markup decides which images exist: a form sheet whose code it lacks is not drawn, and a
    // markup sheet without form items still gets its boxes.
    for (xmlNodePtr s = xmlDocGetRootElement(markup.get())->children; s; s = s->next) {
      if (!Is(s, "SHEET")) continue;
      std::string code = Attr(s, "code");
      Page page(width, height, dpi);
      if (auto it = items.find(code); it != items.end()) DrawFormItems(page, it->second);
      DrawMarkupBoxes(page, s);
      page.Save(std::string(argv[3]) + "/" + code + ".png");
      ++drawn;
    }
    if (drawn == 0) throw std::runtime_error("в разметке нет ни одного листа");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "draw_form: %s\n", e.what());
    return 1;
  }
  // Releases the font caches, so that leak checkers see a clean exit.
  pango_cairo_font_map_set_default(nullptr);
  // The order follows the dependencies: the font map uses cairo's fonts and cairo uses fontconfig,
  // so fontconfig is finalised last. The pages are already destroyed by now, as cairo's reset
  // requires.
  cairo_debug_reset_static_data();
  FcFini();
  return 0;
}
