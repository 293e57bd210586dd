#pragma once
// Helpers shared by the component's own controls and forms: Unicode window texts, Windows
// virtual key codes and modifier masks of Qt key events, and twips on the screen.
#include <QRect>
#include <QString>
#include <Qt>

#include <string>
#include <string_view>

class QKeyEvent;
class QWidget;

namespace kavrinprt {

QString ToQString(std::u16string_view text);
std::u16string FromQString(const QString& text);

// Sets a window's text: the caption of a top-level window, the text of a button, label,
// line edit, UILabel (Caption) or UIComboBox (Text).
void SetWindowTextUnicode(QWidget* window, std::u16string_view text);

// The Windows virtual key code of a key event (13 Enter, 27 Esc, 48..57 digits of the main
// row, 65..90 letters, 96..105 and 106..111 the numeric keypad, 187 "=+", 189 "-_" ...);
// 0 for a key without one.
int VirtualKeyCode(const QKeyEvent& event);
// The modifier mask of key events: 1 Shift, 2 Ctrl, 4 Alt, added together.
int ModifierMask(Qt::KeyboardModifiers modifiers);

// Twips (1/1440 inch) and pixels with the primary screen's logical DPI.
int TwipsToPixelsX(double twips);
int TwipsToPixelsY(double twips);
double PixelsToTwipsX(int pixels);
double PixelsToTwipsY(int pixels);
QRect TwipsToPixels(double left, double top, double width, double height);

// Rounds to a whole number with halves to the even neighbour, as the system rounds scale
// and position values.
int RoundHalfEven(double value);

}  // namespace kavrinprt
