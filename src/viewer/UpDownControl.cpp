/*
 * Steps a bounded whole number with two buttons or with the Up and Down keys of a text box. Clicks
 * and keys meet in Step, which picks the starting number and passes the result to setValue. There
 * the value is clamped, written to the buddy and announced, in that order, so a handler of Change
 * already finds the new text in the box.
 */
#include "viewer/UpDownControl.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>
#include <optional>

namespace kavrinprt {

namespace {

// The buddy's text as a whole number: spaces around, an optional sign, decimal digits.
std::optional<int32_t> NumberOf(const QString& text) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok, 10);
  if (!ok) return std::nullopt;
  return value;
}

}  // namespace

UpDownControl::UpDownControl(QWidget* parent) : QWidget(parent) {
  up_ = new QToolButton(this);
  up_->setObjectName(QStringLiteral("up"));
  up_->setArrowType(Qt::UpArrow);
  down_ = new QToolButton(this);
  down_->setObjectName(QStringLiteral("down"));
  down_->setArrowType(Qt::DownArrow);
  for (QToolButton* button : {up_, down_}) {
    // A held button keeps emitting clicked, so the value runs on; without focus the buttons leave
    // the keyboard with the text box.
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
  }
  connect(up_, &QToolButton::clicked, this, &UpDownControl::StepUp);
  connect(down_, &QToolButton::clicked, this, &UpDownControl::StepDown);
}

void UpDownControl::setMin(int32_t value) {
  min_ = value;
  // The other limit is dragged along because std::clamp needs min_ <= max_; setValue then pulls
  // the current value into the new range.
  if (max_ < min_) max_ = min_;
  setValue(value_);
}

void UpDownControl::setMax(int32_t value) {
  max_ = value;
  if (min_ > max_) min_ = max_;
  setValue(value_);
}

void UpDownControl::setValue(int32_t value) {
  const int32_t bounded = std::clamp(value, min_, max_);
  const bool changed = bounded != value_;
  value_ = bounded;
  const QString text = QString::number(value_);
  // Written even when value_ stays the same, which replaces text that is out of range or not a
  // number.
  if (buddy_ && buddy_->text() != text) buddy_->setText(text);
  if (changed) emit Change();
}

void UpDownControl::setBuddy(QLineEdit* buddy) {
  if (buddy_) buddy_->removeEventFilter(this);
  buddy_ = buddy;
  if (buddy_) buddy_->installEventFilter(this);
}

void UpDownControl::StepUp() {
  Step(1);
}
void UpDownControl::StepDown() {
  Step(-1);
}

void UpDownControl::Step(int32_t delta) {
  // A number typed but not yet stored wins over value_: with value_ 3 and "7" in the box, a step
  // up gives 8. Empty or unreadable text falls back to value_.
  int32_t from = value_;
  if (buddy_) {
    if (std::optional<int32_t> typed = NumberOf(buddy_->text())) from = *typed;
  }
  // Added in 64 bits, since a typed 2147483647 plus 1 would overflow int32_t before the clamp.
  const int64_t next = std::clamp<int64_t>(int64_t{from} + delta, min_, max_);
  setValue(static_cast<int32_t>(next));
}

void UpDownControl::resizeEvent(QResizeEvent*) {
  // Wider than high: the arrows side by side, down (left) and up (right).
  if (width() > height()) {
    const int half = width() / 2;
    down_->setArrowType(Qt::LeftArrow);
    up_->setArrowType(Qt::RightArrow);
    down_->setGeometry(0, 0, half, height());
    up_->setGeometry(half, 0, width() - half, height());
  } else {
    const int half = height() / 2;
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    up_->setGeometry(0, 0, width(), half);
    down_->setGeometry(0, half, width(), height() - half);
  }
}

bool UpDownControl::eventFilter(QObject* watched, QEvent* event) {
  if (watched == buddy_ && event->type() == QEvent::KeyPress && isEnabled()) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
      Step(key->key() == Qt::Key_Up ? 1 : -1);
      // Consumed here, so the text box does not handle the arrow key as well.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace kavrinprt
