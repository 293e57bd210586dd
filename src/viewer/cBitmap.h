#pragma once
// One raster image of the imaging layer, over QImage. A file is decoded through Qt's image
// plugins (TIFF through qt6-image-formats-plugins); a multi-page file keeps its encoded
// bytes in memory so that any page can be selected, while the file itself is not held.
#include <QImage>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>

namespace kavrinprt {

class cGDIP;

class cBitmap {
 public:
  cBitmap();
  ~cBitmap();
  cBitmap(const cBitmap&) = delete;
  cBitmap& operator=(const cBitmap&) = delete;

  // Where failures are reported (nothing: not reported).
  cGDIP* gdip = nullptr;
  // Status of the last call, 0 for success.
  int32_t CurErr = 0;

  // The image held; a null image when there is none.
  const QImage& Handle() const { return image_; }
  bool HasImage() const { return !image_.isNull(); }

  // Decodes the first page of a file; reads pixel format, size, resolution and page count.
  int32_t CreateFromFile(const std::u16string& file);
  // A new image of the given size made from the current frame of `source`; with the
  // source's own size it is an exact copy of that frame (one frame only).
  int32_t CreateThumbFromImage(int32_t lWidth, int32_t lHeight, const cBitmap& source);
  int32_t Dispose();

  // Whole pixels, kept from the last read.
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  // The QImage::Format of the image.
  int32_t PixelFormat() const { return pixelFormat_; }
  // Dots per inch.
  float HorizontalResolution() const { return xdpi_; }
  float VerticalResolution() const { return ydpi_; }
  int32_t SetResolution(float xdpi, float ydpi);

  // Selects frame `lFrame` (0-based) of the page dimension, or of the time dimension when
  // `lIsGIF`; the frame count is read the first time.
  int32_t SelectActiveFrame(int32_t lFrame, bool lIsGIF);
  // The frame count kept by SelectActiveFrame (and by the creation).
  int32_t FrameCount() const { return frameCount_; }

 private:
  struct Source;
  int32_t Done(int32_t status);
  void ReadParameters();

  QImage image_;
  std::unique_ptr<Source> source_;  // encoded bytes of a decoded file, for frame selection
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t pixelFormat_ = 0;
  float xdpi_ = 0;
  float ydpi_ = 0;
  int32_t frameCount_ = 0;
};

}  // namespace kavrinprt
