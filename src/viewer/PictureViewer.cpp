/*
 * Shows one image in a frame with zoom, alignment, fit modes, scroll bars and dragging. Changes
 * that affect the layout go through RefreshCycle, which computes the scale and display size, then
 * sets up the bars, then repaints. Sizes are kept in twips, so image and screen resolutions can
 * differ, and become pixels only for geometry and drawing. The scroll bar values are the only
 * record of the scroll position: wheel, page, drag and point scrolling all set them, and PlanPaint
 * turns them into source and destination rectangles. Painting and point lookup share that plan, so
 * a point maps to the pixel shown there.
 */
#include "viewer/PictureViewer.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

#include "errors/OwnErrors.h"
#include "errors/TheError.h"
#include "uicontrols/UIControls.h"
#include "viewer/cBitmap.h"
#include "viewer/cGDIP.h"
#include "viewer/cGraphics.h"

namespace kavrinprt {

namespace {

// Alignment is two fields in one number: bits 1 and 2 horizontal, bits 4 and 8 vertical. Both bits
// of a field set means fit to that axis, so 15 fits the whole image.
constexpr int32_t kFitWidth = 3;
constexpr int32_t kFitHeight = 12;
constexpr int32_t kBarRange = 1000;  // scroll bar values are thousandths of the display size

// At 300 DPI a pixel is 4.8 twips. A resolution of zero counts as 1 DPI, which avoids dividing by
// zero.
float TwipsPerImagePixel(float dpi) {
  return 1440.0f / (dpi == 0 ? 1.0f : dpi);
}

}  // namespace

PictureViewer::PictureViewer(QWidget* parent) : QFrame(parent) {
  setFocusPolicy(Qt::StrongFocus);
  hsb_ = new QScrollBar(Qt::Horizontal, this);
  hsb_->setObjectName(QStringLiteral("hsb"));
  vsb_ = new QScrollBar(Qt::Vertical, this);
  vsb_->setObjectName(QStringLiteral("vsb"));
  for (QScrollBar* bar : {hsb_, vsb_}) {
    bar->setRange(0, kBarRange);
    bar->setSingleStep(10);
    bar->setPageStep(500);
    bar->hide();
    // The filter lets the viewer follow the bars' focus and raise KeyDown for keys pressed in
    // them.
    bar->installEventFilter(this);
    connect(bar, &QScrollBar::valueChanged, this, [this] { PaintImage(true); });
  }
  ReadScreenResolution();
  // Until a file supplies its own resolution, image pixels count as screen pixels.
  imageTppX_ = screenTppX_;
  imageTppY_ = screenTppY_;
  ApplyFrameStyle();
}

PictureViewer::~PictureViewer() = default;

void PictureViewer::ReadScreenResolution() {
  screenTppX_ = static_cast<float>(PixelsToTwipsX(1));
  screenTppY_ = static_cast<float>(PixelsToTwipsY(1));
}

void PictureViewer::ApplyFrameStyle() {
  if (borderStyle_ == 0) {
    setFrameStyle(QFrame::NoFrame);
  } else if (appearance_ == 0) {
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
  } else {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  }
}

void PictureViewer::setAppearance(int16_t value) {
  appearance_ = value;
  ApplyFrameStyle();
}

void PictureViewer::setBorderStyle(int16_t value) {
  borderStyle_ = value;
  ApplyFrameStyle();
}

void PictureViewer::setAlignment(int32_t value) {
  // The masks split the value: 6 gives 2 horizontally and 4 vertically.
  hAlign_ = value & 3;
  vAlign_ = value & 12;
  RefreshCycle(scale_);
}

void PictureViewer::sethAlignment(int32_t value) {
  hAlign_ = value & 3;
  RefreshCycle(scale_);
}

void PictureViewer::setvAlignment(int32_t value) {
  vAlign_ = value & 12;
  RefreshCycle(scale_);
}

void PictureViewer::setCurrentScale(float value) {
  // In a fit mode ComputeLayout derives the scale from the window and would discard a requested
  // one, so the request is refused before anything changes.
  if (vAlign_ == kFitHeight || hAlign_ == kFitWidth)
    Raise(err::kGeneral,
          u"Невозможно установить масштаб изображения для текущего режима выравнивания");
  RefreshCycle(value);
}

int32_t PictureViewer::TotalFrames() const {
  return image_ ? image_->FrameCount() : 0;
}

void PictureViewer::setCurrentFrame(int32_t value) {
  if (!image_) {
    frame_ = 0;
    return;
  }
  frame_ = value;
  // Frames count from 1 here and from 0 in the bitmap. With no image the current frame is 0.
  image_->SelectActiveFrame(value - 1, false);
  RefreshCycle(scale_);
}

// The area inside the frame in twips, including any strip the scroll bars cover; callers subtract
// the bars themselves. At 15 twips a pixel, 800 pixels give 12000.
int32_t PictureViewer::ScaleWidth() const {
  return RoundHalfEven(contentsRect().width() * static_cast<double>(screenTppX_));
}

int32_t PictureViewer::ScaleHeight() const {
  return RoundHalfEven(contentsRect().height() * static_cast<double>(screenTppY_));
}

// The thickness comes from the style and not from the bar's geometry, so it is usable before the
// bar has been placed or shown.
int32_t PictureViewer::HsbHeight() const {
  return RoundHalfEven(style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, hsb_) *
                       static_cast<double>(screenTppY_));
}

int32_t PictureViewer::VsbWidth() const {
  return RoundHalfEven(style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, vsb_) *
                       static_cast<double>(screenTppX_));
}

void PictureViewer::DropImage() {
  // The bitmap holds a plain pointer to the cGDIP object, so it must go first.
  image_.reset();
  gdip_.reset();
}

// The image is dropped either way. PreserveImage only skips the layout and repaint, so what is on
// the screen stays there until the next paint.
void PictureViewer::Clear(bool PreserveImage) {
  DropImage();
  frame_ = 0;
  if (!PreserveImage) RefreshCycle(scale_);
}

void PictureViewer::LoadFromFile(const std::u16string& strFile) {
  // Names the stage in progress; the handler below puts it in front of the error text.
  std::u16string step;
  try {
    step = u"Инициализация GDI+";
    // The old image goes before the new one is read, so a failed load leaves the viewer without an
    // image.
    DropImage();
    gdip_ = std::make_unique<cGDIP>();  // its failure notifications are not listened to

    step = u"Создание cBitmap";
    auto loaded = std::make_unique<cBitmap>();
    loaded->gdip = gdip_.get();
    image_ = std::make_unique<cBitmap>();
    image_->gdip = gdip_.get();

    step = u"Загрузка cBitmap";
    loaded->CreateFromFile(strFile);

    step = u"Чтение параметров cBitmap";
    const float xdpi = loaded->HorizontalResolution();
    const float ydpi = loaded->VerticalResolution();
    imageTppX_ = TwipsPerImagePixel(xdpi);
    imageTppY_ = TwipsPerImagePixel(ydpi);

    step = u"Дублирование cBitmap";
    // The viewer keeps a copy of the first frame, so the file is free at once.
    image_->CreateThumbFromImage(loaded->Width(), loaded->Height(), *loaded);
    loaded.reset();

    step = u"Разрешение cBitmap";
    image_->SetResolution(xdpi, ydpi);
    // The resolution is read back from the copy, so layout uses what the kept bitmap reports.
    imageTppX_ = TwipsPerImagePixel(image_->HorizontalResolution());
    imageTppY_ = TwipsPerImagePixel(image_->VerticalResolution());

    step = u"Выбор фрэйма";
    image_->SelectActiveFrame(0, false);
    frame_ = 1;

    step = u"Отображение";
    RefreshCycle(scale_);
  } catch (...) {
    // The failure is captured before the cleanup. It is raised again with its own number, and with
    // the stage added to its description.
    const KavrinError failure = CurrentFailure();
    DropImage();
    Raise(failure.Number(),
          step.empty() ? failure.Description() : step + u" : " + failure.Description());
  }
}

void PictureViewer::ScrollVertical(float Delta) {
  if (vsb_->isHidden()) return;
  // One unit of Delta is 10 thousandths of the image, and a positive Delta moves towards the top:
  // 3 lowers the value by 30. Setting the value repaints through the valueChanged connection.
  vsb_->setValue(
      std::clamp(RoundHalfEven(vsb_->value() - Delta * 10.0), vsb_->minimum(), vsb_->maximum()));
}

void PictureViewer::ScrollHorizontal(float Delta) {
  if (hsb_->isHidden()) return;
  hsb_->setValue(
      std::clamp(RoundHalfEven(hsb_->value() - Delta * 10.0), hsb_->minimum(), hsb_->maximum()));
}

void PictureViewer::ScrollPage(int direction) {
  if (vsb_->isHidden()) return;
  // A direction of 1 goes down by the visible part and -1 goes up, stopping at the ends.
  vsb_->setValue(std::clamp(vsb_->value() + direction * vsb_->pageStep(), vsb_->minimum(),
                            vsb_->maximum()));
}

QSizeF PictureViewer::ImageSizeTwips() const {
  if (!image_ || !image_->HasImage()) return {};
  return QSizeF(image_->Width() * static_cast<double>(imageTppX_),
                image_->Height() * static_cast<double>(imageTppY_));
}

// Scales the point's distance from the drawn image's corner by source size over drawn size. With a
// source starting at 10 and 200 wide, drawn 100 wide, a point 50 pixels in gives 10 + 50 * 2 =
// 110. Points outside the image are extrapolated, not clamped; with nothing drawn the result is
// (0, 0).
QPointF PictureViewer::ImagePointAt(const QPoint& point) const {
  const PaintPlan plan = PlanPaint();
  if (!plan.draw || plan.destination.isEmpty()) return {};
  const QPoint origin = contentsRect().topLeft() + plan.destination.topLeft();
  const QRect& d = plan.destination;
  const QRect& src = plan.source;
  return QPointF(src.x() + (point.x() - origin.x()) * double(src.width()) / d.width(),
                 src.y() + (point.y() - origin.y()) * double(src.height()) / d.height());
}

void PictureViewer::ScrollImagePointTo(const QPointF& imagePoint, const QPoint& point) {
  if (!image_ || scale_ <= 0 || displayW_ <= 0 || displayH_ <= 0) return;
  // Image pixels per screen pixel at the current scale.
  const double perPixelX = screenTppX_ / (scale_ * imageTppX_);
  // With 15 screen twips, 4.8 image twips and a scale of 0.5 this is 6.25.
  const double perPixelY = screenTppY_ / (scale_ * imageTppY_);
  // The visible area starts inside the frame, so the frame's offset is taken off before measuring.
  const QPoint inside = point - contentsRect().topLeft();
  const double left = imagePoint.x() - inside.x() * perPixelX;
  const double top = imagePoint.y() - inside.y() * perPixelY;
  // The inverse of the source position of PlanPaint.
  if (!hsb_->isHidden())
    hsb_->setValue(std::clamp(RoundHalfEven(left * imageTppX_ * scale_ * kBarRange / displayW_),
                              hsb_->minimum(), hsb_->maximum()));
  if (!vsb_->isHidden())
    vsb_->setValue(std::clamp(RoundHalfEven(top * imageTppY_ * scale_ * kBarRange / displayH_),
                              vsb_->minimum(), vsb_->maximum()));
}

void PictureViewer::RefreshCycle(float requested) {
  // The order matters: the bars need the display size computed here, and painting needs the bars'
  // visibility and values.
  ComputeLayout(requested);
  UpdateScrollBars();
  PaintImage(true);
}

void PictureViewer::ComputeLayout(float requested) {
  interpolation_ =
      requested > 1.0f ? gdip::InterpolationModeLowQuality : gdip::InterpolationModeBilinear;
  // Without an image the requested scale is only remembered; the next load starts from it.
  if (!image_) {
    scale_ = requested;
    return;
  }
  const double pixelW = image_->Width();
  const double pixelH = image_->Height();
  const double tppX = imageTppX_;
  const double tppY = imageTppY_;
  double wt = pixelW * tppX;  // the image's size at scale 1.0
  double ht = pixelH * tppY;
  // An empty image must not make the fit divisions below divide by zero.
  if (wt == 0) wt = 1;
  if (ht == 0) ht = 1;
  const double sw = ScaleWidth();
  const double sh = ScaleHeight();
  float fitH = static_cast<float>(sh / ht);
  float fitW = static_cast<float>(sw / wt);
  const bool byHeight = vAlign_ == kFitHeight;
  const bool byWidth = hAlign_ == kFitWidth;

  float scale = requested;
  if (byHeight && byWidth)
    scale = std::min(fitH, fitW);
  else if (byHeight)
    scale = fitH;
  else if (byWidth)
    scale = fitW;
  // Writes the displayed size in twips to the members. It runs twice: first to learn whether a bar
  // will be needed, then with the final scale.
  auto displaySize = [&](float s) {
    displayH_ = RoundHalfEven(s * pixelH * tppY);
    displayW_ = RoundHalfEven(s * pixelW * tppX);
  };
  displaySize(scale);

  // Room for the other scroll bar, which a fit on one axis can make appear.
  const int32_t firstDisplayH = displayH_;
  // An area smaller than the bar itself leaves no room at all, not a negative scale.
  if (sw < displayW_ && byHeight) {
    // A horizontal bar takes height from a height fit. With 9000 twips available, a 255 twip bar
    // and an image 10000 high, the scale drops from 0.9 to 0.8745.
    fitH = static_cast<float>(std::max(0.0, (sh - HsbHeight()) / ht));
    scale = fitH;
  }
  if (sh < firstDisplayH && byWidth) {
    fitW = static_cast<float>(std::max(0.0, (sw - VsbWidth()) / wt));
    scale = fitW;
  }
  // With both fits active the corrections above may each have set the scale, so the smaller one is
  // chosen again.
  if (byHeight && byWidth) scale = std::min(fitH, fitW);
  displaySize(scale);
  // The effective scale is stored, so later refreshes pass it on unchanged unless a fit mode
  // recalculates it.
  scale_ = scale;
}

void PictureViewer::UpdateScrollBars() {
  if (!image_) {
    for (QScrollBar* bar : {hsb_, vsb_}) {
      bar->hide();
      bar->setValue(0);
    }
    return;
  }
  const int32_t sw = ScaleWidth();
  const int32_t sh = ScaleHeight();
  // Each bar is decided against the whole area, before the strip of the other bar is taken off.
  const bool showH = sw < displayW_;
  const bool showV = sh < displayH_;
  // PlanPaint reads the values of hidden bars too, so an old value would shift the image although
  // it fits.
  if (!showH) hsb_->setValue(0);
  if (!showV) vsb_->setValue(0);
  const int32_t hsbH = HsbHeight();
  const int32_t vsbW = VsbWidth();
  const int32_t shLeft = sh - (showH ? hsbH : 0);
  const int32_t swLeft = sw - (showV ? vsbW : 0);
  // The page step is the visible part, so that the handle shows it and value + page = 1000.
  if (showV) {
    // The maximum is the hidden share of the image. For 20000 twips with 8000 visible it is 600
    // and the page 400; at 600 the view starts at 12000 and ends exactly at the bottom.
    const int32_t maximum =
        RoundHalfEven(static_cast<double>(displayH_ - shLeft) / displayH_ * kBarRange);
    vsb_->setMaximum(maximum);
    vsb_->setPageStep(std::max(1, kBarRange - maximum));
  }
  if (showH) {
    const int32_t maximum =
        RoundHalfEven(static_cast<double>(displayW_ - swLeft) / displayW_ * kBarRange);
    hsb_->setMaximum(maximum);
    hsb_->setPageStep(std::max(1, kBarRange - maximum));
  }
  const QPoint origin = contentsRect().topLeft();
  auto toPixels = [](int32_t twips, float tpp) { return RoundHalfEven(twips / tpp); };
  // Each bar stops where the other's strip begins, leaving the corner free. In a very small viewer
  // the remaining length can be negative and is held at 0.
  vsb_->setGeometry(origin.x() + toPixels(swLeft, screenTppX_), origin.y(),
                    toPixels(vsbW, screenTppX_), std::max(0, toPixels(shLeft, screenTppY_)));
  hsb_->setGeometry(origin.x(), origin.y() + toPixels(shLeft, screenTppY_),
                    std::max(0, toPixels(swLeft, screenTppX_)), toPixels(hsbH, screenTppY_));
  vsb_->setVisible(showV);
  hsb_->setVisible(showH);
  // The cursor depends on which bars are hidden, so it follows the visibility changes.
  UpdateCursor();
  // A bar that has just been hidden cannot keep the keyboard focus: the viewer takes it.
  if ((focusedBar_ == 1 && !showV) || (focusedBar_ == 2 && !showH)) {
    focusedBar_ = 0;
    setFocus(Qt::OtherFocusReason);
  }
}

PictureViewer::PaintPlan PictureViewer::PlanPaint() const {
  PaintPlan plan;
  if (!image_ || !image_->HasImage()) return plan;
  // isHidden reports the bar's own setting. isVisible would also be false while the whole viewer
  // is not on screen, and the plan would then ignore the bars.
  const int32_t availH = ScaleHeight() - (hsb_->isHidden() ? 0 : HsbHeight());
  const int32_t availW = ScaleWidth() - (vsb_->isHidden() ? 0 : VsbWidth());

  // Negative slack means the image is larger than the area: only the available part is drawn, from
  // the edge. Otherwise 0 and fit centre the image, 2 puts it left, and 1 keeps all the slack on
  // the left, which puts it right.
  int32_t offX = availW - displayW_;
  int32_t drawW = displayW_;
  if (offX < 0) {
    drawW = availW;
    offX = 0;
  } else if (hAlign_ == 0 || hAlign_ == kFitWidth) {
    offX /= 2;
  } else if (hAlign_ == 2) {
    offX = 0;
  }
  // The vertical rule is the same, with 8 for the top and 4 for the bottom.
  int32_t offY = availH - displayH_;
  int32_t drawH = displayH_;
  if (offY < 0) {
    drawH = availH;
    offY = 0;
  } else if (vAlign_ == 0 || vAlign_ == kFitHeight) {
    offY /= 2;
  } else if (vAlign_ == 8) {
    offY = 0;
  }
  if (screenTppX_ != 0 && screenTppY_ != 0) {
    // From here the offsets are whole pixels: 1000 twips at 15 per pixel give 66. The divisor is
    // held at 1 or more.
    offX /= std::max(1, RoundHalfEven(screenTppX_));
    offY /= std::max(1, RoundHalfEven(screenTppY_));
  }
  // A fit into an area without room yields scale 0, which the source calculation would divide by;
  // nothing is drawn then.
  if (scale_ == 0 || screenTppX_ == 0 || screenTppY_ == 0 || imageTppX_ == 0 || imageTppY_ == 0)
    return plan;
  const double scale = scale_;
  plan.draw = true;
  plan.destination =
      QRect(offX, offY, RoundHalfEven(drawW / screenTppX_), RoundHalfEven(drawH / screenTppY_));
  // An offset means the image fits on this axis and starts at its first pixel. Otherwise, a value
  // of 300 on a 20000 twip display is 6000 twips, which at 4.8 twips and scale 0.5 is image pixel
  // 2500.
  const int32_t srcLeft =
      offX != 0 ? 0 : RoundHalfEven(hsb_->value() / 1000.0 * displayW_ / imageTppX_ / scale);
  const int32_t srcTop =
      offY != 0 ? 0 : RoundHalfEven(vsb_->value() / 1000.0 * displayH_ / imageTppY_ / scale);
  plan.source = QRect(srcLeft, srcTop, RoundHalfEven(drawW / scale / imageTppX_),
                      RoundHalfEven(drawH / scale / imageTppY_));
  return plan;
}

void PictureViewer::PaintImage(bool refresh) {
  // Qt draws only inside a paint event: the drawing itself is in paintEvent.
  if (refresh && isVisible()) repaint();
}

// A sheet drawn smaller than its pixels is area-averaged (grey where thin black lines and
// letters fall between screen pixels), one drawn larger is interpolated: from a copy made
// at the display size once per image and size, so that painting and scrolling only copy.
const QImage& PictureViewer::ScaledCopy(const QSize& size) {
  const QImage& image = image_->Handle();
  const qint64 key = image.cacheKey();
  // QImage changes its cache key when its pixels change, so the key detects another image and the
  // size another scale. One copy is kept, and the returned reference holds until the next rebuild.
  if (scaledOf_ != key || scaled_.size() != size) {
    // Both formats have room for the intermediate shades that smoothing creates, which a black and
    // white image lacks. Grey images take one byte a pixel instead of four.
    const QImage source = image.isGrayscale() ? image.convertToFormat(QImage::Format_Grayscale8)
                                              : image.convertToFormat(QImage::Format_RGB32);
    scaled_ = source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaledOf_ = key;
    ++scaledCopies_;
  }
  return scaled_;
}

void PictureViewer::paintEvent(QPaintEvent* event) {
  // The frame is painted first, because the base class uses its own painter, which must be
  // finished before another starts on this widget.
  QFrame::paintEvent(event);
  cGraphics graphics;
  graphics.gdip = gdip_.get();
  if (graphics.CreateFromHdc(this) != gdip::Ok) return;
  QPainter& painter = *graphics.Handle();
  const QRect client = contentsRect();
  painter.fillRect(client, palette().window());
  const PaintPlan plan = PlanPaint();
  if (!plan.draw) return;
  painter.setClipRect(client);
  const QRect& d = plan.destination;
  const QRect& s = plan.source;
  // This is the size of the whole image, not of the visible part, so scrolling leaves it unchanged
  // and the cached copy stays valid.
  const QSize display(RoundHalfEven(displayW_ / screenTppX_),
                      RoundHalfEven(displayH_ / screenTppY_));
  const QImage& image = image_->Handle();
  // Copies above 64 million pixels (a sheet far above 500 %) are not made: the visible part
  // is interpolated as it is drawn.
  constexpr qint64 kLargestCopy = 64LL * 1024 * 1024;
  // The product is taken in 64 bits because large zooms exceed 32. A display of 8192 by 8192 is
  // exactly at the limit and still gets a copy.
  if (display.isEmpty() || qint64(display.width()) * display.height() > kLargestCopy) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    graphics.DrawImageRectRectI(*image_, client.x() + d.x(), client.y() + d.y(), d.width(),
                                d.height(), s.x(), s.y(), s.width(), s.height());
    return;
  }
  const QImage& copy = display == image.size() ? image : ScaledCopy(display);
  const double fx = double(display.width()) / image.width();
  const double fy = double(display.height()) / image.height();
  // The plan's source is in image pixels and must be moved to the copy: with an image 5000 wide
  // and a copy 1250 wide, 2500 becomes 625. The size is the destination's, so pixels are copied
  // one to one.
  const QRect part(RoundHalfEven(s.x() * fx), RoundHalfEven(s.y() * fy), d.width(), d.height());
  painter.drawImage(QPoint(client.x() + d.x(), client.y() + d.y()), copy, part);
}

void PictureViewer::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  // A new size changes the fit scale, the need for bars and their ranges, even when the scale
  // itself stays.
  RefreshCycle(scale_);
}

void PictureViewer::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  // The resolution is read again before the layout, because all sizes in twips depend on it.
  ReadScreenResolution();
  RefreshCycle(scale_);
}

void PictureViewer::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  // Another style can have bars of another thickness, which the layout subtracts.
  if (event->type() == QEvent::StyleChange) RefreshCycle(scale_);
}

void PictureViewer::UpdateCursor() {
  if (dragging_) {
    setCursor(Qt::ClosedHandCursor);
  } else if (!hsb_->isHidden() || !vsb_->isHidden()) {
    setCursor(Qt::OpenHandCursor);
  } else {
    unsetCursor();
  }
}

// A drag with the left button moves the sheet with the pointer.
void PictureViewer::mousePressEvent(QMouseEvent* event) {
  QFrame::mousePressEvent(event);
  if (event->button() != Qt::LeftButton) return;
  setFocus(Qt::MouseFocusReason);
  dragging_ = true;
  dragMoved_ = false;
  dragStart_ = event->position().toPoint();
  // Moves are measured from these starting values, not from the previous move, so rounding does
  // not add up and the sheet follows the pointer back after reaching an end.
  dragValues_ = QPoint(hsb_->value(), vsb_->value());
  UpdateCursor();
}

void PictureViewer::mouseMoveEvent(QMouseEvent* event) {
  QFrame::mouseMoveEvent(event);
  if (!dragging_) return;
  const QPoint moved = event->position().toPoint() - dragStart_;
  // Once moved more than 3 pixels, across and down added together, the press stays a drag even if
  // the pointer returns, and no Click follows.
  if (moved.manhattanLength() > 3) dragMoved_ = true;
  // The value moves against the pointer. At 15 twips a pixel and a display of 20000, 40 pixels to
  // the right lower it by 30.
  if (displayW_ > 0 && !hsb_->isHidden())
    hsb_->setValue(std::clamp(
        dragValues_.x() - RoundHalfEven(moved.x() * screenTppX_ * kBarRange / displayW_),
        hsb_->minimum(), hsb_->maximum()));
  if (displayH_ > 0 && !vsb_->isHidden())
    vsb_->setValue(std::clamp(
        dragValues_.y() - RoundHalfEven(moved.y() * screenTppY_ * kBarRange / displayH_),
        vsb_->minimum(), vsb_->maximum()));
}

void PictureViewer::mouseReleaseEvent(QMouseEvent* event) {
  QFrame::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  // Taken before the flag is cleared, because it decides below whether the release counts as a
  // click.
  const bool wasDrag = dragging_ && dragMoved_;
  dragging_ = false;
  UpdateCursor();
  if (!wasDrag && rect().contains(event->position().toPoint())) emit Click();
}

void PictureViewer::keyPressEvent(QKeyEvent* event) {
  // Keys that a scroll bar left unhandled arrive here too; the bar has raised KeyDown already.
  if (focusedBar_ == 0) {
    emit KeyDown(static_cast<int16_t>(VirtualKeyCode(*event)),
                 static_cast<int16_t>(ModifierMask(event->modifiers())));
    // Control characters other than Enter and Backspace raise no KeyPress, and neither does a key
    // that yields no text or more than one UTF-16 unit.
    const QString text = event->text();
    if (text.size() == 1 && (text[0].isPrint() || text[0] == u'\r' || text[0] == u'\b'))
      emit KeyPress(static_cast<int16_t>(text[0].unicode()));
  }
  // Esc goes on to the window, whose cancel button it activates.
  if (event->key() == Qt::Key_Escape)
    event->ignore();
  else
    event->accept();
}

void PictureViewer::keyReleaseEvent(QKeyEvent* event) {
  // Qt also reports releases while a key is held down and repeating; only the final one raises
  // KeyUp.
  if (focusedBar_ == 0 && !event->isAutoRepeat())
    emit KeyUp(static_cast<int16_t>(VirtualKeyCode(*event)),
               static_cast<int16_t>(ModifierMask(event->modifiers())));
  if (event->key() == Qt::Key_Escape)
    event->ignore();
  else
    event->accept();
}

bool PictureViewer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == hsb_ || watched == vsb_) {
    // The codes kept in focusedBar_ are 1 for the vertical bar, 2 for the horizontal one and 0 for
    // none.
    const int32_t bar = watched == vsb_ ? 1 : 2;
    switch (event->type()) {
      case QEvent::FocusIn:
        focusedBar_ = bar;
        break;
      case QEvent::FocusOut:
        // Only the bar on record may clear the record, so a late FocusOut of one bar cannot erase
        // the other's focus.
        if (focusedBar_ == bar) focusedBar_ = 0;
        break;
      case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // KeyDown is raised before the bar handles the key. The event then goes on through the
        // base class, so arrow and page keys still scroll.
        emit KeyDown(static_cast<int16_t>(VirtualKeyCode(*key)),
                     static_cast<int16_t>(ModifierMask(key->modifiers())));
        break;
      }
      default:
        break;
    }
  }
  return QFrame::eventFilter(watched, event);
}

}  // namespace kavrinprt
