#pragma once
// Twips (1/1440 inch) and screen pixels, converted with the screen's logical DPI.
#include <QRect>
#include <cstdint>

class QWidget;

namespace kavrinprt::viewer {

// Twips per screen pixel of the screen the widget is on (or of the primary screen).
float TwipsPerPixelX(const QWidget* widget);
float TwipsPerPixelY(const QWidget* widget);

// A rectangle given in twips, in pixels of the widget's screen (rounded, halves to even).
QRect TwipsToPixels(const QWidget* widget, int32_t left, int32_t top, int32_t width,
                    int32_t height);

// Places `widget` at a rectangle given in twips inside its parent.
void PlaceInTwips(QWidget* widget, int32_t left, int32_t top, int32_t width, int32_t height);

// Rounds to the nearest whole number, halves to the even neighbour.
int32_t RoundHalfEven(double value);

}  // namespace kavrinprt::viewer
