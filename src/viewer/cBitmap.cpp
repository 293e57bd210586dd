#include "viewer/cBitmap.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <cmath>

#include "viewer/cGDIP.h"

namespace kavrinprt {

namespace {

constexpr double kMetresPerInch = 0.0254;
constexpr int kAllocationLimitMB = 1024;

// Qt keeps resolutions as whole dots per metre; a resolution of whole dots per inch is
// restored exactly from them (the rounding error is below 0.013 dpi).
float DotsPerInch(int dotsPerMetre) {
  const double dpi = dotsPerMetre * kMetresPerInch;
  const double whole = std::round(dpi);
  return static_cast<float>(std::fabs(dpi - whole) < 0.013 ? whole : dpi);
}

int DotsPerMetre(float dpi) {
  return static_cast<int>(std::lround(dpi / kMetresPerInch));
}

}  // namespace

// The encoded file, kept so that another frame can be decoded after the file is gone.
struct cBitmap::Source {
  QByteArray bytes;

  QImage ReadFrame(int frame, int& status) const {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // Sheets at 600 dpi in colour exceed Qt's default limit of 128 MB a decoded image.
    reader.setAllocationLimit(kAllocationLimitMB);
    if (!reader.canRead()) {
      status = gdip::UnknownImageFormat;
      return {};
    }
    if (frame > 0 && !reader.jumpToImage(frame)) {
      // Formats read one frame after the other (animations) have no random access.
      for (int i = 0; i < frame; ++i) {
        if (reader.read().isNull()) {
          status = gdip::InvalidParameter;
          return {};
        }
      }
    }
    QImage image = reader.read();
    status = image.isNull() ? gdip::GenericError : gdip::Ok;
    return image;
  }

  int CountFrames() const {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const int count = reader.imageCount();
    return count > 0 ? count : 1;
  }
};

cBitmap::cBitmap() = default;
cBitmap::~cBitmap() {
  Dispose();
}

int32_t cBitmap::Done(int32_t status) {
  CurErr = status;
  if (status != gdip::Ok && gdip) gdip->Error(status, QStringLiteral("cBitmap"));
  return status;
}

void cBitmap::ReadParameters() {
  width_ = image_.width();
  height_ = image_.height();
  pixelFormat_ = static_cast<int32_t>(image_.format());
  xdpi_ = image_.isNull() ? 0 : DotsPerInch(image_.dotsPerMeterX());
  ydpi_ = image_.isNull() ? 0 : DotsPerInch(image_.dotsPerMeterY());
}

int32_t cBitmap::CreateFromFile(const std::u16string& file) {
  Dispose();
  QFile input(QString::fromStdU16String(file));
  if (!input.exists()) return Done(gdip::FileNotFound);
  if (QFileInfo(input).isDir()) return Done(gdip::AccessDenied);
  if (!input.open(QIODevice::ReadOnly)) {
    return Done(input.error() == QFileDevice::PermissionsError ? gdip::AccessDenied
                                                               : gdip::FileNotFound);
  }
  auto source = std::make_unique<Source>();
  source->bytes = input.readAll();
  input.close();
  int status = gdip::Ok;
  QImage image = source->ReadFrame(0, status);
  if (status != gdip::Ok) return Done(status);
  image_ = std::move(image);
  frameCount_ = source->CountFrames();
  source_ = std::move(source);
  ReadParameters();
  return Done(gdip::Ok);
}

int32_t cBitmap::CreateThumbFromImage(int32_t lWidth, int32_t lHeight, const cBitmap& source) {
  if (&source == this || !source.HasImage() || lWidth <= 0 || lHeight <= 0)
    return Done(gdip::InvalidParameter);
  Dispose();
  const QImage& from = source.image_;
  // 32-bit pixels, as a thumbnail of the drawing platform has them: drawn without a
  // conversion on every paint.
  const QImage::Format format =
      from.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
  if (lWidth == source.width_ && lHeight == source.height_) {
    image_ = from.convertToFormat(format);
    ReadParameters();
    xdpi_ = source.xdpi_;
    ydpi_ = source.ydpi_;
  } else {
    image_ = from.convertToFormat(format).scaled(lWidth, lHeight, Qt::IgnoreAspectRatio,
                                                 Qt::SmoothTransformation);
    ReadParameters();
    // The same paper size at the new pixel size.
    xdpi_ = source.xdpi_ * static_cast<float>(lWidth) / static_cast<float>(source.width_);
    ydpi_ = source.ydpi_ * static_cast<float>(lHeight) / static_cast<float>(source.height_);
  }
  if (image_.isNull()) {
    ReadParameters();
    return Done(gdip::OutOfMemory);
  }
  image_.setDotsPerMeterX(DotsPerMetre(xdpi_));
  image_.setDotsPerMeterY(DotsPerMetre(ydpi_));
  frameCount_ = 1;
  return Done(gdip::Ok);
}

int32_t cBitmap::Dispose() {
  image_ = QImage();
  source_.reset();
  width_ = height_ = pixelFormat_ = frameCount_ = 0;
  xdpi_ = ydpi_ = 0;
  return Done(gdip::Ok);
}

int32_t cBitmap::SetResolution(float xdpi, float ydpi) {
  if (!HasImage() || !(xdpi > 0) || !(ydpi > 0)) return Done(gdip::InvalidParameter);
  xdpi_ = xdpi;
  ydpi_ = ydpi;
  image_.setDotsPerMeterX(DotsPerMetre(xdpi));
  image_.setDotsPerMeterY(DotsPerMetre(ydpi));
  return Done(gdip::Ok);
}

int32_t cBitmap::SelectActiveFrame(int32_t lFrame, bool lIsGIF) {
  if (!HasImage() || lFrame < 0 || lFrame >= frameCount_) return Done(gdip::InvalidParameter);
  // Qt counts the pages of a TIFF and the frames of an animation alike.
  (void)lIsGIF;
  // An image held in memory only (a copy) has its one frame selected already.
  if (!source_) return Done(gdip::Ok);
  int status = gdip::Ok;
  QImage image = source_->ReadFrame(lFrame, status);
  if (status != gdip::Ok) return Done(status);
  image_ = std::move(image);
  ReadParameters();
  return Done(gdip::Ok);
}

}  // namespace kavrinprt
