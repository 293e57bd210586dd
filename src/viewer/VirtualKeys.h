#pragma once
// Key events in the system's terms: Windows virtual key codes and the 1/2/4 modifier mask
// (Shift, Ctrl, Alt), as the hosts of the viewer expect them in its key events.
#include <Qt>
#include <cstdint>

class QKeyEvent;

namespace kavrinprt::viewer {

// The virtual key code of a key event: letters by their key position (also in a Cyrillic
// layout), digits and the numeric keypad apart (48-57 / 96-105, plus 187 / 107, minus
// 189 / 109). 0 for a key without a code.
int16_t VirtualKeyCode(const QKeyEvent& event);

// 1 for Shift, 2 for Ctrl, 4 for Alt, added together.
int16_t ShiftMask(Qt::KeyboardModifiers modifiers);

}  // namespace kavrinprt::viewer
