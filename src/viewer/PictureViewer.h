#pragma once
// The control that shows the image of one sheet: at a scale or fitted to the width, the
// height or both, placed by an alignment, with scroll bars that appear only when the image
// does not fit. Lengths are in twips (1/1440 inch), converted with the screen's logical DPI.
#include <QFrame>
#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <QRect>
#include <cstdint>
#include <memory>
#include <string>

class QScrollBar;

namespace kavrinprt {

class cBitmap;
class cGDIP;

class PictureViewer : public QFrame {
  Q_OBJECT
 public:
  explicit PictureViewer(QWidget* parent = nullptr);
  ~PictureViewer() override;

  // Horizontal code (0 centred, 1 right, 2 left, 3 fit the width) + vertical code (0 centred,
  // 4 bottom, 8 top, 12 fit the height).
  int32_t Alignment() const { return hAlign_ + vAlign_; }
  void setAlignment(int32_t value);
  int32_t hAlignment() const { return hAlign_; }
  void sethAlignment(int32_t value);
  int32_t vAlignment() const { return vAlign_; }
  void setvAlignment(int32_t value);

  // The scale in effect (in a fit mode the one the fit produced). Writing it in a fit mode
  // raises 0x80040001.
  float CurrentScale() const { return scale_; }
  void setCurrentScale(float value);

  // 0 without an image, else the frames of the image held.
  int32_t TotalFrames() const;
  // 0: nothing loaded; else the 1-based frame last selected.
  int32_t CurrentFrame() const { return frame_; }
  void setCurrentFrame(int32_t value);

  // 0 flat, 1 three-dimensional.
  int16_t Appearance() const { return appearance_; }
  void setAppearance(int16_t value);
  // 0 none, 1 single.
  int16_t BorderStyle() const { return borderStyle_; }
  void setBorderStyle(int16_t value);

  // Drops the image; unless `PreserveImage`, shows the empty area.
  void Clear(bool PreserveImage);
  // Loads the first image of a file as the viewer's own copy; the file is not kept open.
  // An unreadable image gives an empty area, not an error.
  void LoadFromFile(const std::u16string& strFile);

  // `Delta` wheel notches, positive away from the user: one notch moves by 1/100 of the image.
  void ScrollVertical(float Delta);
  void ScrollHorizontal(float Delta);

  // A screen of the image down (1) or up (-1), as far as the vertical bar goes.
  void ScrollPage(int direction);
  // The image pixel shown at a point of the viewer, and the scrolling that brings an image
  // pixel under a point (as near as the bars allow).
  QPointF ImagePointAt(const QPoint& point) const;
  void ScrollImagePointTo(const QPointF& imagePoint, const QPoint& point);
  // The image's size at scale 1.0, in twips; empty without an image.
  QSizeF ImageSizeTwips() const;
  // How many scaled copies of the image have been made for drawing.
  int ScaledCopies() const { return scaledCopies_; }

  // The client area and the image at the current scale, in twips.
  int32_t ScaleWidth() const;
  int32_t ScaleHeight() const;
  int32_t DisplayWidth() const { return displayW_; }
  int32_t DisplayHeight() const { return displayH_; }
  // 1 (low quality) above scale 1.0, else 3 (bilinear).
  int32_t InterpolationMode() const { return interpolation_; }
  float ScreenTwipsPerPixelX() const { return screenTppX_; }
  float ScreenTwipsPerPixelY() const { return screenTppY_; }
  float ImageTwipsPerPixelX() const { return imageTppX_; }
  float ImageTwipsPerPixelY() const { return imageTppY_; }

  // Scroll bar values are thousandths of the display size of the image.
  QScrollBar* hsb() const { return hsb_; }
  QScrollBar* vsb() const { return vsb_; }

  // The drawing the next paint makes, in pixels: destination inside the client area,
  // source inside the image. `draw` is false when nothing of the image is drawn.
  struct PaintPlan {
    bool draw = false;
    QRect destination;
    QRect source;
  };
  PaintPlan PlanPaint() const;

 signals:
  void Click();
  void KeyDown(int16_t KeyCode, int16_t Shift);
  void KeyPress(int16_t KeyAscii);
  void KeyUp(int16_t KeyCode, int16_t Shift);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void RefreshCycle(float requested);
  void ComputeLayout(float requested);
  void UpdateScrollBars();
  void PaintImage(bool refresh);
  void ReadScreenResolution();
  void ApplyFrameStyle();
  void DropImage();
  const QImage& ScaledCopy(const QSize& size);
  void UpdateCursor();
  int32_t HsbHeight() const;
  int32_t VsbWidth() const;

  int32_t hAlign_ = 0;
  int32_t vAlign_ = 0;
  float scale_ = 1.0f;
  std::unique_ptr<cGDIP> gdip_;
  std::unique_ptr<cBitmap> image_;
  int32_t frame_ = 0;
  int32_t interpolation_ = 3;
  int32_t displayW_ = 0;
  int32_t displayH_ = 0;
  float screenTppX_ = 15;
  float screenTppY_ = 15;
  float imageTppX_ = 15;
  float imageTppY_ = 15;
  int32_t focusedBar_ = 0;
  int16_t appearance_ = 1;
  int16_t borderStyle_ = 1;
  QScrollBar* hsb_ = nullptr;
  QScrollBar* vsb_ = nullptr;
  // The image drawn at the display size, made once per image and size.
  QImage scaled_;
  qint64 scaledOf_ = 0;
  int scaledCopies_ = 0;
  // A drag with the left button: where it started and the bars' values then.
  bool dragging_ = false;
  bool dragMoved_ = false;
  QPoint dragStart_;
  QPoint dragValues_;
};

}  // namespace kavrinprt
