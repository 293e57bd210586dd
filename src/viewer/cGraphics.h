#pragma once
// One drawing surface of the imaging layer, over QPainter.
#include <QColor>
#include <QPainter>
#include <cstdint>
#include <memory>

class QPaintDevice;

namespace kavrinprt {

class cBitmap;
class cGDIP;

class cGraphics {
 public:
  cGraphics();
  ~cGraphics();
  cGraphics(const cGraphics&) = delete;
  cGraphics& operator=(const cGraphics&) = delete;

  cGDIP* gdip = nullptr;
  int32_t CurErr = 0;

  // The painter; null when there is no surface.
  QPainter* Handle() const { return painter_.get(); }

  // A surface on a paint device (a widget inside its paint event, or an image).
  int32_t CreateFromHdc(QPaintDevice* lHdc);
  // Low quality and nearest neighbour draw fast, every other mode smooths.
  int32_t SetInterpolationMode(int32_t eMode);
  int32_t InterpolationMode() const { return mode_; }
  int32_t Clear(const QColor& color);
  // Draws the source rectangle (pixels of the image) into the destination rectangle.
  int32_t DrawImageRectRectI(const cBitmap& bitmap, int32_t dstx, int32_t dsty, int32_t lDstWidth,
                             int32_t lDstHeight, int32_t srcx, int32_t srcy, int32_t lSrcWidth,
                             int32_t lSrcHeight);
  int32_t Dispose();

 private:
  int32_t Done(int32_t status);

  std::unique_ptr<QPainter> painter_;
  int32_t mode_ = 0;
};

}  // namespace kavrinprt
