#pragma once
// An up-down (spin) control: two arrow buttons, stacked or side by side as the control is
// higher or wider, that step a value within a range, optionally written into a buddy text
// box, whose own text is then the value stepped from.
#include <QWidget>
#include <cstdint>

class QLineEdit;
class QToolButton;

namespace kavrinprt {

class UpDownControl : public QWidget {
  Q_OBJECT
 public:
  explicit UpDownControl(QWidget* parent = nullptr);

  int32_t Min() const { return min_; }
  int32_t Max() const { return max_; }
  int32_t Value() const { return value_; }
  void setMin(int32_t value);
  void setMax(int32_t value);
  // Raises Change when the value differs; a buddy shows the new value.
  void setValue(int32_t value);

  // The text box that shows the value; its Up and Down keys step the value too.
  void setBuddy(QLineEdit* buddy);
  QLineEdit* Buddy() const { return buddy_; }

  // One step up or down, from the buddy's number when it holds one, kept within the range.
  void StepUp();
  void StepDown();

  QToolButton* UpButton() const { return up_; }
  QToolButton* DownButton() const { return down_; }

 signals:
  void Change();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Step(int32_t delta);

  int32_t min_ = 0;
  int32_t max_ = 10;
  int32_t value_ = 0;
  QLineEdit* buddy_ = nullptr;
  QToolButton* up_ = nullptr;
  QToolButton* down_ = nullptr;
};

}  // namespace kavrinprt
