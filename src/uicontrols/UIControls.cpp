/*
 * Small conversions between Qt and Windows conventions that controls and forms share. Text crosses
 * as UTF-16 without re-encoding, and one setter sends it to whichever text property a widget has.
 * Key events become Windows virtual key codes in stages: numeric ranges first, then a table of
 * named keys, then Cyrillic letters by their position on the keyboard. Twips and pixels convert
 * through one DPI lookup, and pixel results are rounded by the same half-to-even function.
 */
#include "uicontrols/UIControls.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>

#include <cmath>

#include "uicontrols/UIComboBox.h"
#include "uicontrols/UILabel.h"

namespace kavrinprt {

// The length comes from the view, so the text needs no terminating zero and embedded zeros
// survive. QString copies the characters here, so the view may end afterwards.
QString ToQString(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

std::u16string FromQString(const QString& text) {
  return text.toStdU16String();
}

// The casts pick the first matching type, and a widget of no listed type gets a window title; null
// is ignored. Buttons, QLabel and group boxes read "&" as a mnemonic marker, while UILabel draws
// it as it stands.
void SetWindowTextUnicode(QWidget* window, std::u16string_view text) {
  if (!window) return;
  const QString value = ToQString(text);
  if (auto* label = qobject_cast<UILabel*>(window)) {
    label->Caption(text);
  } else if (auto* combo = qobject_cast<UIComboBox*>(window)) {
    combo->Text(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(window)) {
    button->setText(value);
  } else if (auto* qlabel = qobject_cast<QLabel*>(window)) {
    qlabel->setText(value);
  } else if (auto* edit = qobject_cast<QLineEdit*>(window)) {
    edit->setText(value);
  } else if (auto* group = qobject_cast<QGroupBox*>(window)) {
    group->setTitle(value);
  } else {
    window->setWindowTitle(value);
  }
}

namespace {

// Keys of the Russian layout, by the Latin key of the same position.
int CyrillicKey(char16_t ch) {
  // The two strings run in parallel and must keep the same length and order. For example, Ф is at
  // position 12, where the Latin string has A, so the result is 65; Ж lands on ";" and gives 186.
  static const std::u16string_view kRussian = u"ЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮЁ";
  static const char kLatin[] = "QWERTYUIOP[]ASDFGHJKL;'ZXCVBNM,.`";
  const auto pos = kRussian.find(ch);
  if (pos == std::u16string_view::npos) return 0;
  switch (kLatin[pos]) {
    case '[':
      return 219;
    case ']':
      return 221;
    case ';':
      return 186;
    case '\'':
      return 222;
    case ',':
      return 188;
    case '.':
      return 190;
    case '`':
      return 192;
    default:
      // For Latin capitals the character code equals the virtual key code, so Й gives Q, which is
      // 81.
      return kLatin[pos];
  }
}

}  // namespace

int VirtualKeyCode(const QKeyEvent& event) {
  const int key = event.key();
  const bool keypad = event.modifiers().testFlag(Qt::KeypadModifier);
  // Qt numbers digits and Latin letters by their ASCII codes, which the virtual key codes share.
  // Only the keypad needs shifting: 5 there gives 96 + 5 = 101, on the main row 53.
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return keypad ? 96 + (key - Qt::Key_0) : key;
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return key;
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 112 + (key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Backspace:
      return 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return 9;
    case Qt::Key_Clear:
      return 12;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return 13;
    case Qt::Key_Shift:
      return 16;
    case Qt::Key_Control:
      return 17;
    case Qt::Key_Alt:
      return 18;
    case Qt::Key_Pause:
      return 19;
    case Qt::Key_CapsLock:
      return 20;
    case Qt::Key_Escape:
      return 27;
    case Qt::Key_Space:
      return 32;
    case Qt::Key_PageUp:
      return 33;
    case Qt::Key_PageDown:
      return 34;
    case Qt::Key_End:
      return 35;
    case Qt::Key_Home:
      return 36;
    case Qt::Key_Left:
      return 37;
    case Qt::Key_Up:
      return 38;
    case Qt::Key_Right:
      return 39;
    case Qt::Key_Down:
      return 40;
    case Qt::Key_Print:
      return 44;
    case Qt::Key_Insert:
      return 45;
    case Qt::Key_Delete:
      return 46;
    case Qt::Key_Meta:
      return 91;
    case Qt::Key_Menu:
      return 93;
    case Qt::Key_NumLock:
      return 144;
    case Qt::Key_ScrollLock:
      return 145;
    // Shifted digits of the main row.
    case Qt::Key_ParenRight:
      return 48;
    case Qt::Key_Exclam:
      return 49;
    case Qt::Key_At:
      return 50;
    case Qt::Key_NumberSign:
      return 51;
    case Qt::Key_Dollar:
      return 52;
    case Qt::Key_Percent:
      return 53;
    case Qt::Key_AsciiCircum:
      return 54;
    case Qt::Key_Ampersand:
      return 55;
    case Qt::Key_ParenLeft:
      return 57;
    // Shift+8 on the main row and the keypad's own key both arrive as an asterisk; only the keypad
    // modifier tells 56 from 106. Plus, minus, period and slash are split the same way.
    case Qt::Key_Asterisk:
      return keypad ? 106 : 56;
    case Qt::Key_Plus:
      return keypad ? 107 : 187;
    case Qt::Key_Equal:
      return 187;
    case Qt::Key_Minus:
      return keypad ? 109 : 189;
    case Qt::Key_Underscore:
      return 189;
    case Qt::Key_Period:
      return keypad ? 110 : 190;
    case Qt::Key_Greater:
      return 190;
    case Qt::Key_Slash:
      return keypad ? 111 : 191;
    case Qt::Key_Question:
      return 191;
    case Qt::Key_Comma:
    case Qt::Key_Less:
      return 188;
    case Qt::Key_Semicolon:
    case Qt::Key_Colon:
      return 186;
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl:
      return 222;
    case Qt::Key_QuoteLeft:
    case Qt::Key_AsciiTilde:
      return 192;
    case Qt::Key_BracketLeft:
    case Qt::Key_BraceLeft:
      return 219;
    case Qt::Key_Backslash:
    case Qt::Key_Bar:
      return 220;
    case Qt::Key_BracketRight:
    case Qt::Key_BraceRight:
      return 221;
    default:
      break;
  }
  // Qt gives letters beyond Latin-1 their Unicode value as key, while its special keys start far
  // above 0xFFFF and so stay out of this branch.
  if (key > 0xFF && key <= 0xFFFF) return CyrillicKey(QChar(key).toUpper().unicode());
  return 0;
}

// The bits add up, so Shift with Ctrl gives 3. Other modifiers, such as the keypad flag, are left
// out.
int ModifierMask(Qt::KeyboardModifiers modifiers) {
  int mask = 0;
  if (modifiers.testFlag(Qt::ShiftModifier)) mask |= 1;
  if (modifiers.testFlag(Qt::ControlModifier)) mask |= 2;
  if (modifiers.testFlag(Qt::AltModifier)) mask |= 4;
  return mask;
}

namespace {

// The result is always positive, because the twips conversions divide by it. Without a GUI
// application, a screen or a usable value it is 96.
double LogicalDpi(bool horizontal) {
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    if (QScreen* screen = app->primaryScreen()) {
      const double dpi = horizontal ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY();
      if (dpi > 0) return dpi;
    }
  }
  return 96.0;
}

}  // namespace

// nearbyint follows the current floating-point rounding mode, which by default sends 2.5 to 2 and
// 3.5 to 4.
int RoundHalfEven(double value) {
  return static_cast<int>(std::nearbyint(value));
}

int TwipsToPixelsX(double twips) {
  return RoundHalfEven(twips * LogicalDpi(true) / 1440.0);
}
int TwipsToPixelsY(double twips) {
  return RoundHalfEven(twips * LogicalDpi(false) / 1440.0);
}
// The result stays fractional: at 96 DPI a pixel is exactly 15 twips, but at 110 DPI about 13.09.
double PixelsToTwipsX(int pixels) {
  return pixels * 1440.0 / LogicalDpi(true);
}
double PixelsToTwipsY(int pixels) {
  return pixels * 1440.0 / LogicalDpi(false);
}

// Position and size are rounded separately, so a size doesn't depend on where the rectangle lies.
// At 96 DPI a left of 8 and a width of 8 each become 1 pixel, though their sum of 16 twips would
// also round to 1.
QRect TwipsToPixels(double left, double top, double width, double height) {
  return QRect(TwipsToPixelsX(left), TwipsToPixelsY(top), TwipsToPixelsX(width),
               TwipsToPixelsY(height));
}

}  // namespace kavrinprt
