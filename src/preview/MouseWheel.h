#pragma once
// Mouse-wheel routing: wheel input anywhere in a registered window is delivered to that
// window's MouseWheeling instead of the widget under the pointer. The registration ends
// with its window.
#include <cstdint>

class QWidget;

namespace kavrinprt {

class IMouseWheelTarget {
 public:
  virtual ~IMouseWheelTarget() = default;
  // Horizontal: a sideways wheel. Delta: signed movement, 120 a notch, positive away from
  // the user or to the right. Control: 8 while Ctrl is held, else 0. Shift: 4 or 0.
  virtual void MouseWheeling(bool Horizontal, int16_t Delta, int32_t Control, int32_t Shift) = 0;
};

// Registers `window` (a top-level widget) with its target; a second registration of the
// same window replaces the target.
void HookMouseWheel(QWidget* window, IMouseWheelTarget* target);
// Whether `window` is registered (its entry goes when the window is destroyed).
bool IsMouseWheelHooked(const QWidget* window);

}  // namespace kavrinprt
