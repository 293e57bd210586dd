#include "preview/MouseWheel.h"

#include <QApplication>
#include <QHash>
#include <QPointer>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>

namespace kavrinprt {

namespace {

// One filter per application object: it sees wheel events before the widget under the
// pointer and hands those of registered windows to their targets.
class WheelRouter : public QObject {
 public:
  explicit WheelRouter(QObject* parent) : QObject(parent) {}

  QHash<const QWidget*, IMouseWheelTarget*> targets;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Wheel || !watched->isWidgetType()) return false;
    const QWidget* window = static_cast<QWidget*>(watched)->window();
    const auto found = targets.constFind(window);
    if (found == targets.constEnd()) return false;
    const auto* wheel = static_cast<QWheelEvent*>(event);
    const QPoint angle = wheel->angleDelta();
    const bool horizontal = angle.y() == 0 && angle.x() != 0;
    // Qt counts a sideways turn to the left as positive; the target counts to the right.
    const int delta = horizontal ? -angle.x() : angle.y();
    const auto modifiers = wheel->modifiers();
    if (delta != 0) {
      found.value()->MouseWheeling(horizontal,
                                   static_cast<int16_t>(std::clamp(delta, -32768, 32767)),
                                   modifiers.testFlag(Qt::ControlModifier) ? 8 : 0,
                                   modifiers.testFlag(Qt::ShiftModifier) ? 4 : 0);
    }
    event->accept();
    return true;
  }
};

QPointer<WheelRouter> router;

WheelRouter* Router() {
  if (!router && QCoreApplication::instance()) {
    router = new WheelRouter(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(router);
  }
  return router;
}

}  // namespace

void HookMouseWheel(QWidget* window, IMouseWheelTarget* target) {
  WheelRouter* r = Router();
  if (!r || !window) return;
  const bool known = r->targets.contains(window);
  r->targets.insert(window, target);
  if (!known) {
    QObject::connect(window, &QObject::destroyed, r, [r, window] { r->targets.remove(window); });
  }
}

bool IsMouseWheelHooked(const QWidget* window) {
  return router && router->targets.contains(window);
}

}  // namespace kavrinprt
