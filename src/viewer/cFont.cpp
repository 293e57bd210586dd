/*
 * Holds a QFont together with the style flags, unit, size, line height and family name recorded
 * when it was made. Both creation methods first empty the object, then build the font, let Record
 * take the measurements and add the name last. A failed creation therefore leaves an empty object
 * with the error in CurErr.
 */
#include "viewer/cFont.h"

#include <QFontMetricsF>
#include <QPaintDevice>

#include "viewer/cGDIP.h"

namespace kavrinprt {

int32_t cFont::Done(int32_t status) {
  CurErr = status;
  if (status != gdip::Ok && gdip) gdip->Error(status, QStringLiteral("cFont"));
  return status;
}

void cFont::Record(const QFont& font, int32_t style, int32_t unit, QPaintDevice* device) {
  font_ = font;
  created_ = true;
  style_ = style;
  unit_ = unit;
  // Qt gives a pixel size of -1 for a font set in points, hence the test; the point size is taken
  // then.
  size_ = static_cast<float>(unit == UnitPixel && font.pixelSize() > 0 ? font.pixelSize()
                                                                       : font.pointSizeF());
  const QFontMetricsF metrics = device ? QFontMetricsF(font, device) : QFontMetricsF(font);
  // Turns pixels into points below: at 96 DPI a height of 20 pixels is 20 * 72 / 96 = 15 points.
  const double dpi = device ? device->logicalDpiY() : 96.0;
  // Line height in pixels, or in points for a font measured in points.
  height_ =
      static_cast<float>(unit == UnitPoint ? metrics.height() * 72.0 / dpi : metrics.height());
}

int32_t cFont::CreateFont(const QFont& oFont, int32_t eFontStyle, int32_t eUnit) {
  Dispose();
  if (eUnit < UnitWorld || eUnit > UnitPoint) return Done(gdip::InvalidParameter);
  // Styles add up: a flag is set if either the argument or oFont asks for it.
  int32_t style = eFontStyle;
  if (oFont.bold()) style |= BoldFlag;
  if (oFont.italic()) style |= ItalicFlag;
  if (oFont.underline()) style |= UnderlineFlag;
  if (oFont.strikeOut()) style |= StrikeoutFlag;
  QFont font;
  font.setStyleHint(QFont::SansSerif);
  // The font is built on the generic sans-serif family; the family of oFont survives only in
  // name_.
  font.setFamilies({QStringLiteral("sans-serif")});
  if (oFont.pointSizeF() > 0)
    font.setPointSizeF(oFont.pointSizeF());
  else if (oFont.pixelSize() > 0)
    font.setPixelSize(oFont.pixelSize());
  font.setBold(style & BoldFlag);
  font.setItalic(style & ItalicFlag);
  font.setUnderline(style & UnderlineFlag);
  font.setStrikeOut(style & StrikeoutFlag);
  Record(font, style, eUnit, nullptr);
  name_ = oFont.family();
  return Done(gdip::Ok);
}

int32_t cFont::CreateFromHdc(QPaintDevice* lHdc, const QFont& oFont) {
  Dispose();
  if (!lHdc) return Done(gdip::InvalidParameter);
  const QFont font(oFont, lHdc);
  int32_t style = Regular;
  if (font.bold()) style |= BoldFlag;
  if (font.italic()) style |= ItalicFlag;
  if (font.underline()) style |= UnderlineFlag;
  if (font.strikeOut()) style |= StrikeoutFlag;
  Record(font, style, UnitPixel, lHdc);
  name_ = font.family();
  return Done(gdip::Ok);
}

int32_t cFont::Dispose() {
  font_ = QFont();
  created_ = false;
  name_.clear();
  size_ = height_ = 0;
  style_ = Regular;
  unit_ = UnitPoint;
  // Set directly, so clearing also wipes an earlier error; the creation methods must call this
  // before they report their own status.
  CurErr = gdip::Ok;
  return gdip::Ok;
}

}  // namespace kavrinprt
