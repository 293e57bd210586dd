/*
 * Wraps an editable QComboBox in a widget whose list, selection and text are driven through
 * index-based methods and reported through signals. The edit text and the selected index are kept
 * as two separate states, so the methods that change the list save the text and put it back where
 * Qt would overwrite it. Keys and focus changes of the inner combo box and its line edit pass
 * through eventFilter before Qt handles them. Colours and fonts set on the wrapper reach the inner
 * widgets through changeEvent.
 */
#include "uicontrols/UIComboBox.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include "errors/TheError.h"
#include "uicontrols/UIControls.h"

namespace kavrinprt {

namespace {

bool IsDialogKey(int key) {
  return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

}  // namespace

UIComboBox::UIComboBox(QWidget* parent) : QWidget(parent) {
  combo_ = new QComboBox(this);
  // Must come before the calls below that use the line edit: a combo box that is not editable has
  // none, and setCompleter would do nothing.
  combo_->setEditable(true);
  // The text typed stays as typed: no completion, no insertion into the list on Enter.
  combo_->setInsertPolicy(QComboBox::NoInsert);
  combo_->setCompleter(nullptr);
  combo_->setMaxVisibleItems(30);
  combo_->installEventFilter(this);
  combo_->lineEdit()->installEventFilter(this);
  setFocusPolicy(Qt::StrongFocus);
  setFocusProxy(combo_);
  // activated is raised only by the user's choice, never by setting the index from code.
  connect(combo_, &QComboBox::activated, this, [this](int index) {
    if (index < 0) return;
    // The field holds the chosen text before Click is emitted, so a handler that reads Text gets
    // the new value.
    combo_->setEditText(combo_->itemText(index));
    emit Click();
  });
  // Typing leaves the list: the selected index no longer stands for the text.
  connect(combo_->lineEdit(), &QLineEdit::textEdited, this, [this] {
    if (combo_->currentIndex() < 0) return;
    QLineEdit* edit = combo_->lineEdit();
    const QString text = edit->text();
    const int cursor = edit->cursorPosition();
    // Qt empties the field when the index becomes -1, hence the saved text and cursor. setText
    // does not raise textEdited, so this handler is not entered again.
    combo_->setCurrentIndex(-1);
    edit->setText(text);
    edit->setCursorPosition(cursor);
  });
  ApplyColors();
  FollowComboHeight();
}

UIComboBox::~UIComboBox() = default;

QLineEdit* UIComboBox::Edit() const {
  return combo_->lineEdit();
}

std::u16string UIComboBox::Text() const {
  return FromQString(combo_->currentText());
}

void UIComboBox::Text(std::u16string_view text) {
  // Leaves the selected index alone: ListIndex may go on naming an item whose text differs from
  // the field's.
  combo_->setEditText(ToQString(text));
}

std::u16string UIComboBox::List(int32_t index) const {
  if (index < 0 || index >= combo_->count())
    Raise(-1, u"Неправильно указан индекс элемента в выпадающем списке");
  return FromQString(combo_->itemText(index));
}

int32_t UIComboBox::ListCount() const {
  return combo_->count();
}

int32_t UIComboBox::ListIndex() const {
  return combo_->currentIndex();
}

void UIComboBox::ListIndex(int32_t index) {
  // An index outside the list deselects instead of raising, which also empties the field. With 3
  // items, 3 and -5 both become -1.
  if (index < -1 || index >= combo_->count()) index = -1;
  combo_->setCurrentIndex(index);
  if (index >= 0) combo_->setEditText(combo_->itemText(index));
}

void UIComboBox::AddItem(std::u16string_view text, int32_t index) {
  // With 3 items, -1 becomes 3 and appends, as does 3 itself; 4 raises.
  if (index == -1) index = combo_->count();
  if (index < 0 || index > combo_->count())
    Raise(-1, u"Не удалось дополнить выпадающий список у поля ввода.");
  // Inserting changes neither the selection nor the edit text (Qt would select the first
  // item put into an empty list).
  const QString edit = combo_->currentText();
  const int selected = combo_->currentIndex();
  combo_->insertItem(index, ToQString(text));
  if (selected < 0) combo_->setCurrentIndex(-1);
  combo_->setEditText(edit);
}

void UIComboBox::RemoveItem(int32_t index) {
  if (index < 0 || index >= combo_->count())
    Raise(-1, u"Не удалось удалить элемент из выпадающего списка поля ввода.");
  // Removing the selected item can make Qt select a neighbour and show its text. Only the field's
  // text is restored, so ListIndex afterwards is whatever Qt selected.
  const QString edit = combo_->currentText();
  combo_->removeItem(index);
  combo_->setEditText(edit);
}

void UIComboBox::Clear() {
  combo_->clear();
  combo_->setEditText(QString());
}

int32_t UIComboBox::SelStart() const {
  const QLineEdit* edit = Edit();
  // After setSelection the cursor stands at the end of the selection, so the start has to come
  // from the selection itself.
  return edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
}

void UIComboBox::SelStart(int32_t start) {
  QLineEdit* edit = Edit();
  const int length = static_cast<int>(edit->text().size());
  // Read before anything moves, because the end of a selection stays fixed while its start
  // changes. With characters 2 to 6 selected out of 10, a start of 4 leaves 4 to 6 selected, and a
  // start of 8 only places the cursor.
  const int end = SelStart() + SelLength();
  start = std::clamp(start, 0, length);
  if (start >= end) {
    edit->setCursorPosition(start);
  } else {
    edit->setSelection(start, end - start);
  }
}

int32_t UIComboBox::SelLength() const {
  const QLineEdit* edit = Edit();
  return edit->hasSelectedText() ? edit->selectionLength() : 0;
}

void UIComboBox::SelLength(int32_t length) {
  QLineEdit* edit = Edit();
  const int start = SelStart();
  const int textLength = static_cast<int>(edit->text().size());
  // The start never exceeds the text length, so the upper bound is not negative, as std::clamp
  // requires. With 10 characters and start 7, a length of 5 becomes 3.
  length = std::clamp(length, 0, textLength - start);
  if (length == 0) {
    edit->setCursorPosition(start);
  } else {
    edit->setSelection(start, length);
  }
}

bool UIComboBox::Enabled() const {
  return combo_->isEnabled();
}

void UIComboBox::Enabled(bool enabled) {
  // Only the inner combo box is switched; the wrapper's own enabled state does not change.
  combo_->setEnabled(enabled);
}

void UIComboBox::BackStyle(int32_t style) {
  backStyle_ = style;
  ApplyColors();
}

QColor UIComboBox::ForeColor() const {
  return combo_->palette().color(QPalette::Text);
}

void UIComboBox::ForeColor(const QColor& color) {
  QPalette p = palette();
  p.setColor(QPalette::Text, color);
  // Set on the wrapper, from which the combo box inherits it; the getter reads it back there.
  setPalette(p);
  ApplyColors();
}

QColor UIComboBox::BackColor() const {
  return combo_->palette().color(QPalette::Base);
}

void UIComboBox::BackColor(const QColor& color) {
  QPalette p = palette();
  p.setColor(QPalette::Base, color);
  setPalette(p);
  ApplyColors();
}

void UIComboBox::ApplyColors() {
  // The drop-down list draws on its own background only in the opaque style.
  QPalette list = palette();
  if (backStyle_ == 0) list.setBrush(QPalette::Base, Qt::transparent);
  // The list gets a palette of its own, so it has to be set again after each palette or style
  // change. The wrapper's palette is not touched here, which keeps changeEvent from looping.
  combo_->view()->setPalette(list);
  combo_->view()->viewport()->setAutoFillBackground(backStyle_ != 0);
}

void UIComboBox::FollowComboHeight() {
  const int height = combo_->sizeHint().height();
  // The height follows the combo box's size hint, which depends on the font, so changeEvent calls
  // this again on a font change.
  setFixedHeight(height);
  combo_->setGeometry(0, 0, width(), height);
}

void UIComboBox::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  combo_->setGeometry(0, 0, width(), height());
}

void UIComboBox::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) FollowComboHeight();
  if (event->type() == QEvent::PaletteChange) ApplyColors();
}

bool UIComboBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched != combo_ && watched != combo_->lineEdit())
    return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      auto* key = static_cast<QKeyEvent*>(event);
      // A key the edit field passed on reaches the combo box next; it was raised already.
      const bool passedOn = watched == combo_ && passedOn_;
      // Cleared on each key event, so the mark covers just the one that follows.
      passedOn_ = false;
      if (!passedOn) {
        // Kept beside the code given to the handlers, so that a key whose code was 0 from the
        // start is not taken for a used one. Changing the code to another non-zero value has no
        // effect on the key.
        const auto original = static_cast<int16_t>(VirtualKeyCode(*key));
        int16_t code = original;
        const auto shift = static_cast<int16_t>(ModifierMask(key->modifiers()));
        if (event->type() == QEvent::KeyPress) {
          emit KeyDown(code, shift);
        } else {
          emit KeyUp(code, shift);
        }
        // A handler that sets the key code to 0 has used the key: it goes nowhere else.
        if (code == 0 && original != 0) {
          key->accept();
          return true;
        }
      }
      if (event->type() == QEvent::KeyPress && IsDialogKey(key->key())) {
        // Enter and Esc keep their meaning for the window: they go on to the parents.
        passedOn_ = watched != combo_;
        // Returning true stops the watched widget from handling the key, while ignoring it lets Qt
        // offer it to the parent. From the line edit that is the combo box, where passedOn_
        // prevents a second KeyDown.
        key->ignore();
        return true;
      }
      return false;
    }
    case QEvent::FocusOut: {
      auto* focus = static_cast<QFocusEvent*>(event);
      // Opening a popup such as the drop-down list does not count as leaving the control. The line
      // edit's own focus events raise nothing, so one departure is not reported twice.
      if (watched == combo_ && focus->reason() != Qt::PopupFocusReason) emit LostFocus();
      return false;
    }
    default:
      return false;
  }
}

}  // namespace kavrinprt
