/*
 * Translates Qt key events into Windows virtual key codes and a modifier bit mask. A key is looked
 * up in up to three stages: the keypad table if the event carries the keypad modifier, then the
 * general table by Qt key, and last the physical position. The first stage that yields a code
 * other than 0 decides, so 0 means "not found here" inside the lookup and "no code" to the caller.
 */
#include "viewer/VirtualKeys.h"

#include <QKeyEvent>

namespace kavrinprt::viewer {

namespace {

// Letters and digits by their position on the keyboard (X11 key codes: evdev + 8), so that
// Ctrl with a letter gives the same code in a Cyrillic layout.
int16_t CodeOfKeyPosition(quint32 scanCode) {
  static constexpr char kRows[][11] = {"1234567890", "QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  // The key code of the first key in each row of kRows; the rest of the row follows without gaps.
  // Code 38 starts the third row and gives 'A', 40 gives 'D'. A code outside the four rows gives
  // 0.
  static constexpr quint32 kFirst[] = {10, 24, 38, 52};
  for (int row = 0; row < 4; ++row) {
    const quint32 length = static_cast<quint32>(std::char_traits<char>::length(kRows[row]));
    if (scanCode >= kFirst[row] && scanCode < kFirst[row] + length)
      return static_cast<int16_t>(kRows[row][scanCode - kFirst[row]]);
  }
  return 0;
}

int16_t CodeOfKeypadKey(int key) {
  // Keypad 5 gives 96 + 5 = 101, while the 5 of the main row gives 53.
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<int16_t>(96 + (key - Qt::Key_0));
  switch (key) {
    case Qt::Key_Asterisk:
      return 106;
    case Qt::Key_Plus:
      return 107;
    case Qt::Key_Minus:
      return 109;
    case Qt::Key_Period:
    // Both characters count as the decimal key, since the keyboard layout decides which one it
    // types.
    case Qt::Key_Comma:
      return 110;
    case Qt::Key_Slash:
      return 111;
    case Qt::Key_Enter:
      return 13;
    default:
      return 0;
  }
}

int16_t CodeOfKey(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<int16_t>('A' + (key - Qt::Key_A));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<int16_t>('0' + (key - Qt::Key_0));
  // F1 is 112 and the others follow in order, so F5 gives 116.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
    return static_cast<int16_t>(112 + (key - Qt::Key_F1));
  switch (key) {
    case Qt::Key_Backspace:
      return 8;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as a key of its own; the code stays that of Tab, and Shift shows only
    // in the mask.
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
    // The main row's punctuation, shifted or not (US positions).
    case Qt::Key_Semicolon:
    case Qt::Key_Colon:
      return 186;
    case Qt::Key_Equal:
    case Qt::Key_Plus:
      return 187;
    case Qt::Key_Comma:
    case Qt::Key_Less:
      return 188;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
      return 189;
    case Qt::Key_Period:
    case Qt::Key_Greater:
      return 190;
    case Qt::Key_Slash:
    case Qt::Key_Question:
      return 191;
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
    case Qt::Key_Apostrophe:
    case Qt::Key_QuoteDbl:
      return 222;
    // Shifted digits of the main row.
    case Qt::Key_ParenRight:
      return '0';
    case Qt::Key_Exclam:
      return '1';
    case Qt::Key_At:
      return '2';
    case Qt::Key_NumberSign:
      return '3';
    case Qt::Key_Dollar:
      return '4';
    case Qt::Key_Percent:
      return '5';
    case Qt::Key_AsciiCircum:
      return '6';
    case Qt::Key_Ampersand:
      return '7';
    // Only an asterisk without the keypad modifier gets here; the keypad's own has already been
    // answered with 106.
    case Qt::Key_Asterisk:
      return '8';
    case Qt::Key_ParenLeft:
      return '9';
    default:
      return 0;
  }
}

}  // namespace

int16_t VirtualKeyCode(const QKeyEvent& event) {
  const int key = event.key();
  // The keypad goes first because Qt uses the same key values for both blocks: Key_Plus is 107
  // there and 187 in the general table. Keypad keys missing from the first table, such as Home
  // with Num Lock off, fall through and get their usual code, here 36.
  if (event.modifiers() & Qt::KeypadModifier) {
    if (int16_t code = CodeOfKeypadKey(key)) return code;
  }
  if (int16_t code = CodeOfKey(key)) return code;
  // Reached when Qt's key is in neither table, as with a Cyrillic letter. Latin letters are
  // settled above by the character, not by the position.
  return CodeOfKeyPosition(event.nativeScanCode());
}

// The bits combine, so Ctrl with Shift gives 3; other modifiers, such as Meta or the keypad flag,
// leave no trace.
int16_t ShiftMask(Qt::KeyboardModifiers modifiers) {
  int16_t mask = 0;
  if (modifiers & Qt::ShiftModifier) mask |= 1;
  if (modifiers & Qt::ControlModifier) mask |= 2;
  if (modifiers & Qt::AltModifier) mask |= 4;
  return mask;
}

}  // namespace kavrinprt::viewer
