#pragma once
// The imaging layer's owner object: start and stop bookkeeping for the image and drawing
// wrappers (cBitmap, cGraphics, cFont) and the texts of their status codes.
#include <QObject>
#include <QString>
#include <cstdint>

namespace kavrinprt {

// Status codes of the imaging wrappers, numbered as the drawing platform numbers them.
namespace gdip {
enum Status : int32_t {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
  FontStyleNotFound = 15,
  NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
  PropertyNotFound = 19,
  PropertyNotSupported = 20,
};

// Interpolation modes of scaled drawing.
enum InterpolationMode : int32_t {
  InterpolationModeDefault = 0,
  InterpolationModeLowQuality = 1,
  InterpolationModeHighQuality = 2,
  InterpolationModeBilinear = 3,
  InterpolationModeBicubic = 4,
  InterpolationModeNearestNeighbor = 5,
  InterpolationModeHighQualityBilinear = 6,
  InterpolationModeHighQualityBicubic = 7,
};
}  // namespace gdip

class cGDIP : public QObject {
  Q_OBJECT
 public:
  // Starts the imaging layer: takes a start token, counted process-wide.
  cGDIP();
  // Stops it if a token was obtained.
  ~cGDIP() override;

  // The token of this start (0: not started).
  uintptr_t Token() const { return token_; }
  // Number of owner objects started and not yet stopped in the process.
  static int32_t ActiveCount();

  // Reports a failed call of a wrapper: raises Error with the status text.
  void Error(int32_t lGdiError, const QString& sClassName);

  // "Generic Error" ... "Property Not Supported"; "Unknown GDI+ Error" for any other code.
  static QString StatusText(int32_t status);

 signals:
  void ErrorRaised(int32_t lGdiError, const QString& sErrorDesc, const QString& sClassName);

 private:
  uintptr_t token_ = 0;
};

}  // namespace kavrinprt
