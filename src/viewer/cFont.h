#pragma once
// One font of the imaging layer, over QFont.
#include <QFont>
#include <QString>
#include <cstdint>

class QPaintDevice;

namespace kavrinprt {

class cGDIP;

class cFont {
 public:
  // Style flags and units, numbered as the drawing platform numbers them.
  enum Style : int32_t {
    Regular = 0,
    BoldFlag = 1,
    ItalicFlag = 2,
    UnderlineFlag = 4,
    StrikeoutFlag = 8
  };
  enum FontUnit : int32_t { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2, UnitPoint = 3 };

  cGDIP* gdip = nullptr;
  int32_t CurErr = 0;

  // The font; valid after a creation.
  const QFont& Handle() const { return font_; }
  bool HasFont() const { return created_; }

  // Name, size and style from `oFont`, made in the generic sans-serif family at that size;
  // `eFontStyle` adds style flags.
  int32_t CreateFont(const QFont& oFont, int32_t eFontStyle = Regular, int32_t eUnit = UnitPoint);
  // The font `oFont` as a paint device measures it.
  int32_t CreateFromHdc(QPaintDevice* lHdc, const QFont& oFont);
  int32_t Dispose();

  // Values recorded at creation.
  bool Bold() const { return (style_ & BoldFlag) != 0; }
  bool Italic() const { return (style_ & ItalicFlag) != 0; }
  bool Underline() const { return (style_ & UnderlineFlag) != 0; }
  bool StrikeOut() const { return (style_ & StrikeoutFlag) != 0; }
  const QString& Name() const { return name_; }
  float Size() const { return size_; }
  // Line height in the font's unit.
  float Height() const { return height_; }
  int32_t style() const { return style_; }
  int32_t Unit() const { return unit_; }

 private:
  int32_t Done(int32_t status);
  void Record(const QFont& font, int32_t style, int32_t unit, QPaintDevice* device);

  QFont font_;
  bool created_ = false;
  QString name_;
  float size_ = 0;
  float height_ = 0;
  int32_t style_ = 0;
  int32_t unit_ = UnitPoint;
};

}  // namespace kavrinprt
