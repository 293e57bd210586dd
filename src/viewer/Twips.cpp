/*
 * Converts twips to screen pixels and places widgets by the result. A screen's logical DPI gives
 * the twips per pixel of each axis, and position and size are divided by them and rounded one by
 * one.
 */
#include "viewer/Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace kavrinprt::viewer {

namespace {
constexpr double kTwipsPerInch = 1440.0;
constexpr double kFallbackDpi = 96.0;

// No widget means the primary screen. Without a screen, or with a DPI that is not positive, 96
// applies, so callers can divide by the result: 1440 / 96 = 15 twips per pixel.
double LogicalDpi(const QWidget* widget, bool horizontal) {
  const QScreen* screen = widget ? widget->screen() : QGuiApplication::primaryScreen();
  if (!screen) return kFallbackDpi;
  double dpi = horizontal ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY();
  return dpi > 0 ? dpi : kFallbackDpi;
}
}  // namespace

float TwipsPerPixelX(const QWidget* widget) {
  return static_cast<float>(kTwipsPerInch / LogicalDpi(widget, true));
}

float TwipsPerPixelY(const QWidget* widget) {
  return static_cast<float>(kTwipsPerInch / LogicalDpi(widget, false));
}

QRect TwipsToPixels(const QWidget* widget, int32_t left, int32_t top, int32_t width,
                    int32_t height) {
  const double tx = TwipsPerPixelX(widget);
  const double ty = TwipsPerPixelY(widget);
  // At 144 DPI a pixel is 10 twips: 25 twips are 2.5 pixels and become 2, 35 become 4.
  return QRect(RoundHalfEven(left / tx), RoundHalfEven(top / ty), RoundHalfEven(width / tx),
               RoundHalfEven(height / ty));
}

void PlaceInTwips(QWidget* widget, int32_t left, int32_t top, int32_t width, int32_t height) {
  widget->setGeometry(TwipsToPixels(widget, left, top, width, height));
}

int32_t RoundHalfEven(double value) {
  // The default floating-point rounding mode takes halves to the even neighbour.
  return static_cast<int32_t>(std::nearbyint(value));
}

}  // namespace kavrinprt::viewer
