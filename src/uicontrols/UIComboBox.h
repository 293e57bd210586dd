#pragma once
// The component's own drop-down combo box: an editable text field with a list below it,
// Unicode throughout. Its height always follows the real combo box inside it.
#include <QWidget>

#include <cstdint>
#include <string>

class QComboBox;
class QLineEdit;

namespace kavrinprt {

class UIComboBox : public QWidget {
  Q_OBJECT

 public:
  explicit UIComboBox(QWidget* parent = nullptr);
  ~UIComboBox() override;

  // The text of the edit field.
  std::u16string Text() const;
  void Text(std::u16string_view text);
  // The text of list item `index` (0-based); raises -1 "Неправильно указан индекс элемента
  // в выпадающем списке" for an index outside the list.
  std::u16string List(int32_t index) const;
  int32_t ListCount() const;
  // The selected item, -1 for none. Setting it from code raises no Click.
  int32_t ListIndex() const;
  void ListIndex(int32_t index);
  // Inserts `text` at `index`; -1 appends. Raises -1 "Не удалось дополнить выпадающий
  // список у поля ввода." for a position outside the list.
  void AddItem(std::u16string_view text, int32_t index = -1);
  // Raises -1 "Не удалось удалить элемент из выпадающего списка поля ввода." for an index
  // outside the list.
  void RemoveItem(int32_t index);
  void Clear();
  // The selection of the edit field: writing SelStart keeps the end, writing SelLength
  // keeps the start.
  int32_t SelStart() const;
  void SelStart(int32_t start);
  int32_t SelLength() const;
  void SelLength(int32_t length);
  bool Enabled() const;
  void Enabled(bool enabled);
  // 0 transparent, 1 opaque: the background of the drop-down list.
  int32_t BackStyle() const { return backStyle_; }
  void BackStyle(int32_t style);
  QColor ForeColor() const;
  void ForeColor(const QColor& color);
  QColor BackColor() const;
  void BackColor(const QColor& color);

  QComboBox* Combo() const { return combo_; }
  QLineEdit* Edit() const;

 signals:
  // The user picked an item from the list; Text is already the picked item.
  void Click();
  // A key went down / up in the edit field: Windows virtual key code and the 1/2/4 mask.
  // A handler that sets KeyCode to 0 takes the key: the field and the window do not see it.
  void KeyDown(int16_t& KeyCode, int16_t Shift);
  void KeyUp(int16_t& KeyCode, int16_t Shift);
  // The control lost the input focus (not to its own drop-down list).
  void LostFocus();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void FollowComboHeight();
  void ApplyColors();

  QComboBox* combo_ = nullptr;
  int32_t backStyle_ = 1;
  bool passedOn_ = false;
};

}  // namespace kavrinprt
