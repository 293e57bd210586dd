/*
 * Wraps a QPainter so that drawing calls answer with status codes. CreateFromHdc opens the painter
 * on a device, the drawing calls need that painter, and Dispose or the destructor closes it.
 */
#include "viewer/cGraphics.h"

#include <QPaintDevice>

#include "viewer/cBitmap.h"
#include "viewer/cGDIP.h"

namespace kavrinprt {

cGraphics::cGraphics() = default;
cGraphics::~cGraphics() {
  Dispose();
}

// Stores the status, reports a failure to gdip if one is set, and returns the same status, so a
// method can end with it.
int32_t cGraphics::Done(int32_t status) {
  CurErr = status;
  if (status != gdip::Ok && gdip) gdip->Error(status, QStringLiteral("cGraphics"));
  return status;
}

// The old surface goes first, so a failed creation leaves none. The painter is kept only once
// begin has succeeded, and the remembered mode is applied to it because a new QPainter knows
// nothing of it.
int32_t cGraphics::CreateFromHdc(QPaintDevice* lHdc) {
  Dispose();
  if (!lHdc) return Done(gdip::InvalidParameter);
  auto painter = std::make_unique<QPainter>();
  if (!painter->begin(lHdc)) return Done(gdip::GenericError);
  painter_ = std::move(painter);
  return SetInterpolationMode(mode_);
}

int32_t cGraphics::SetInterpolationMode(int32_t eMode) {
  if (eMode < gdip::InterpolationModeDefault || eMode > gdip::InterpolationModeHighQualityBicubic)
    return Done(gdip::InvalidParameter);
  mode_ = eMode;
  // Without a surface the mode is just remembered until the next CreateFromHdc.
  if (!painter_) return Done(gdip::Ok);
  const bool fast =
      eMode == gdip::InterpolationModeLowQuality || eMode == gdip::InterpolationModeNearestNeighbor;
  painter_->setRenderHint(QPainter::SmoothPixmapTransform, !fast);
  return Done(gdip::Ok);
}

int32_t cGraphics::Clear(const QColor& color) {
  if (!painter_) return Done(gdip::InvalidParameter);
  QPaintDevice* device = painter_->device();
  painter_->fillRect(0, 0, device->width(), device->height(), color);
  return Done(gdip::Ok);
}

int32_t cGraphics::DrawImageRectRectI(const cBitmap& bitmap, int32_t dstx, int32_t dsty,
                                      int32_t lDstWidth, int32_t lDstHeight, int32_t srcx,
                                      int32_t srcy, int32_t lSrcWidth, int32_t lSrcHeight) {
  if (!painter_ || !bitmap.HasImage()) return Done(gdip::InvalidParameter);
  // An empty rectangle counts as success with nothing drawn.
  if (lDstWidth == 0 || lDstHeight == 0 || lSrcWidth == 0 || lSrcHeight == 0) return Done(gdip::Ok);
  painter_->drawImage(QRect(dstx, dsty, lDstWidth, lDstHeight), bitmap.Handle(),
                      QRect(srcx, srcy, lSrcWidth, lSrcHeight));
  return Done(gdip::Ok);
}

int32_t cGraphics::Dispose() {
  if (painter_) {
    if (painter_->isActive()) painter_->end();
    painter_.reset();
  }
  CurErr = gdip::Ok;
  return gdip::Ok;
}

}  // namespace kavrinprt
