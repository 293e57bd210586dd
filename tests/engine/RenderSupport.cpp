/*
 * Builds the inputs of the rendering tests and reads the engine's results back. MakeDocument turns
 * sheet descriptions into XML and WriteFormTemplate draws a matching two-page form; Render takes
 * both through the engine's open, build and close calls. DecodeSymbols then reads the barcodes
 * from a millimetre area of a rendered page, so a test can compare them with the values it put in.
 * The functions share no state of their own; the folder and template path come from the caller.
 */
#include "RenderSupport.h"

#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

namespace enginetest {

// Line ends become character references because an XML parser turns a raw one in an attribute into
// a space and a raw carriage return in text into a line feed. UTF-8 letters pass through bytewise,
// as none of their bytes equals an escaped character.
std::string XmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

static std::string Num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

std::string MakeDocument(const std::vector<SheetSpec>& sheets, const std::string& caption,
                         const std::string& knd) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DOCUMENT knd=\"" + knd +
      "\" version=\"5.01000_00\" md5=\"0123456789ABCDEF0123456789ABCDEF\" caption=\"" +
      XmlEscape(caption) + "\">";
  int n = 0;
  for (const auto& s : sheets) {
    ++n;
    xml += "<SHEET code=\"" + s.code + "\" pageNumber=\"" + std::to_string(n) +
           "\" width=\"210\" height=\"297\" guid=\"" + s.guid + "\">";
    for (const auto& f : s.fields) {
      xml += "<" + f.tag;
      // An unprinted field gets no box, so its four measures are ignored.
      if (f.printed)
        xml += " print=\"1\" left=\"" + Num(f.left) + "\" top=\"" + Num(f.top) + "\" width=\"" +
               Num(f.width) + "\" height=\"" + Num(f.height) + "\"";
      if (f.inBarcode) xml += " incBarCode=\"1\"";
      xml += " " + f.extra + ">" + XmlEscape(f.value) + "</" + f.tag + ">";
    }
    xml += s.inner + "</SHEET>";
  }
  return xml + "</DOCUMENT>";
}

std::filesystem::path WriteFormTemplate(const std::filesystem::path& dir, double dpi, bool bilevel,
                                        const std::string& layout) {
  // Rounded to the nearest dot: at 200 dpi 210 mm is 1653.5, giving 1654, and 297 mm gives 2339.
  const int w = int(std::lround(210 / 25.4 * dpi)), h = int(std::lround(297 / 25.4 * dpi));
  const std::string text =
      layout.empty()
          ? "<LAYOUT><DEFAULT><PDF417 left=\"10\" top=\"250\" width=\"120\" height=\"40\"/>"
            "</DEFAULT></LAYOUT>"
          : layout;
  // A frame and a ruled line every 10 mm on the left margin: ink that must stay as it was.
  const auto ink = [w, h, dpi](int x, int y) {
    const int m = int(dpi / 10);
    return x < 3 || y < 3 || x >= w - 3 || y >= h - 3 || (x < m && y % int(dpi / 2.54) == 0);
  };
  std::vector<TemplatePage> pages = {
      {.code = "11510011",
       .width = w,
       .height = h,
       .dpi = dpi,
       .bilevel = bilevel,
       .ink = ink,
       .tags = {{50400, text}}},
      {.code = "11510012", .width = w, .height = h, .dpi = dpi, .bilevel = bilevel, .ink = ink},
  };
  // The name is fixed, so another call for the same folder writes to the same path; tests use this
  // to change the layout.
  const auto path = dir / "1151001_5.01000_00.tif";
  WriteTemplate(path, pages);
  return path;
}

std::vector<Decoded> DecodeSymbols(const Raster& page, double left, double top, double width,
                                   double height, bool qr) {
  const int x0 = std::max(0, int(left / 25.4 * page.xdpi)),
            y0 = std::max(0, int(top / 25.4 * page.ydpi));
  const int x1 = std::min(page.width, int((left + width) / 25.4 * page.xdpi));
  const int y1 = std::min(page.height, int((top + height) / 25.4 * page.ydpi));
  // The area with a white margin, as a scanner sees it.
  const int margin = 20, cw = x1 - x0 + 2 * margin, ch = y1 - y0 + 2 * margin;
  // At 200 dpi a 120 mm width from left 10 spans dots 78 to 1023, so 945 plus two margins makes
  // 985 columns.
  std::vector<uint8_t> crop(size_t(cw) * ch, 255);
  for (int y = y0; y < y1; ++y)
    std::copy_n(&page.gray[size_t(y) * page.width + x0], x1 - x0,
                &crop[size_t(y - y0 + margin) * cw + margin]);
  ZXing::DecodeHints hints;
  hints.setFormats(qr ? ZXing::BarcodeFormat::QRCode : ZXing::BarcodeFormat::PDF417);
  hints.setTryHarder(true);
  hints.setTryRotate(false);
  hints.setMaxNumberOfSymbols(255);
  // Symbols of a sequence may come in any order; callers sort by sequenceIndex before joining
  // texts.
  const auto results = ZXing::ReadBarcodes({crop.data(), cw, ch, ZXing::ImageFormat::Lum}, hints);
  std::vector<Decoded> out;
  for (const auto& r : results) {
    if (!r.isValid()) continue;
    Decoded d;
    d.text = r.text();
    const auto eci = r.bytesECI();
    d.bytesEci.assign(eci.begin(), eci.end());
    d.hasEci = r.hasECI();
    d.sequenceIndex = r.sequenceIndex();
    d.sequenceSize = r.sequenceSize();
    d.sequenceId = r.sequenceId();
    out.push_back(std::move(d));
  }
  return out;
}

int32_t Render(const std::filesystem::path& templ, const std::string& xml,
               const std::filesystem::path& target, const std::string& pages) {
  if (InitMORVAPDOCW(U16(templ.string()).c_str()) != 0) return IsErrorMORVAPDOC(nullptr);
  const int32_t rc =
      BuildPDocumentW(U16(xml).c_str(), U16(target.string()).c_str(), U16(pages).c_str(), -1, 1, 0);
  // Closed after a failed build too, with the result already saved in rc.
  FreeMORVAPDOC();
  return rc;
}

std::vector<std::string> FolderEntries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename());
  // Directory iteration has no specified order, and tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::string RunCommand(const std::string& command) {
  // Closing the pipe on return waits for the command, so files it writes are complete by then. If
  // popen fails, the result is empty.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  std::array<char, 4096> buffer;
  size_t n;
  while (pipe && (n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
    out.append(buffer.data(), n);
  return out;
}

}  // namespace enginetest
