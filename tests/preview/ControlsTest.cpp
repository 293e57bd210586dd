// The component's own controls: the combo box, the label, the wheel routing and the key
// codes, as real widgets.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <memory>

#include "errors/Text.h"
#include "errors/TheError.h"
#include "preview/MouseWheel.h"
#include "support/FailureOf.h"
#include "uicontrols/UIComboBox.h"
#include "uicontrols/UIControls.h"
#include "uicontrols/UILabel.h"

using namespace kavrinprt;

namespace {

// The value -1 means that no event has been seen yet; the KeyUp handler below relies on it to keep
// only the first release.
struct KeyRecord {
  int16_t code = -1;
  int16_t shift = -1;
};

// The tests depend on this order and count: four items at indexes 0 to 3, with an empty text at 2
// and the only non-percentage text at 3.
std::unique_ptr<UIComboBox> ComboWithItems(QWidget* parent = nullptr) {
  auto combo = std::make_unique<UIComboBox>(parent);
  for (const char16_t* item : {u"500%", u"100%", u"", u"По ширине окна"}) combo->AddItem(item);
  return combo;
}

}  // namespace

TEST(UIComboBox, PickingAnItemRaisesClickWithTheTextAlreadySet) {
  auto combo = ComboWithItems();
  combo->show();
  std::u16string textAtClick;
  int clicks = 0;
  QObject::connect(combo.get(), &UIComboBox::Click, [&] {
    ++clicks;
    // Read inside the handler, because reading after the key click could not show whether the text
    // was set before or after the signal.
    textAtClick = combo->Text();
  });
  combo->ListIndex(2);  // from code: no Click
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(combo->ListIndex(), 2);
  // Down moves from index 2, the empty item, to index 3, which is a user's choice and so raises
  // Click once.
  QTest::keyClick(combo->Combo(), Qt::Key_Down);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(textAtClick, u"По ширине окна");
  EXPECT_EQ(combo->ListIndex(), 3);
}

TEST(UIComboBox, KeyEventsCarryVirtualCodesAndTheModifierMask) {
  auto combo = ComboWithItems();
  combo->show();
  // QTest presses and releases the modifier keys too: the key itself is the last key down
  // and the first key up.
  KeyRecord down, up;
  QObject::connect(combo.get(), &UIComboBox::KeyDown, [&](int16_t& code, int16_t shift) {
    down = {code, shift};
  });
  QObject::connect(combo.get(), &UIComboBox::KeyUp, [&](int16_t& code, int16_t shift) {
    if (up.code == -1) up = {code, shift};
  });
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int16_t code;
    int16_t shift;
  };
  // The modifier mask adds 1 for Shift, 2 for Ctrl and 4 for Alt, so Ctrl+Shift gives 3. The
  // keypad flag adds nothing to the mask but changes the code: minus is 189 on the main keys and
  // 109 on the keypad.
  const Case cases[] = {
      {Qt::Key_A, Qt::NoModifier, 65, 0},
      {Qt::Key_A, Qt::ControlModifier, 65, 2},
      {Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, 65, 3},
      {Qt::Key_Minus, Qt::ControlModifier, 189, 2},
      {Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier, 109, 2},
      {Qt::Key_Return, Qt::NoModifier, 13, 0},
      {Qt::Key_F2, Qt::AltModifier, 113, 4},
  };
  for (const Case& c : cases) {
    // Both records must be reset for each case; otherwise the KeyUp handler would still hold the
    // release from the first case and ignore the later ones.
    down = up = {};
    QTest::keyClick(combo->Combo(), c.key, c.modifiers);
    EXPECT_EQ(down.code, c.code) << c.key;
    EXPECT_EQ(down.shift, c.shift) << c.key;
    EXPECT_EQ(up.code, c.code) << c.key;
    EXPECT_EQ(up.shift, c.shift) << c.key;
  }
}

TEST(UIComboBox, EnterAndEscapeReachTheWindowAndSelectNothing) {
  QDialog dialog;
  auto combo = ComboWithItems(&dialog);
  int clicks = 0;
  QObject::connect(combo.get(), &UIComboBox::Click, [&] { ++clicks; });
  dialog.show();
  combo->Text(u"100%");
  QTest::keyClick(combo->Combo(), Qt::Key_Return);
  EXPECT_EQ(clicks, 0);  // Enter is no choice from the list
  EXPECT_EQ(combo->Text(), u"100%");
  EXPECT_TRUE(dialog.isVisible());
  // The combo box is a child of the dialog, so an Escape it does not consume travels up to
  // QDialog, which answers by rejecting and hiding itself.
  QTest::keyClick(combo->Combo(), Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(UIComboBox, ListAndItemFailuresUseTheirNumbersAndTexts) {
  auto combo = ComboWithItems();
  EXPECT_EQ(combo->ListCount(), 4);
  EXPECT_EQ(combo->List(2), u"");
  EXPECT_EQ(combo->List(3), u"По ширине окна");
  // All four failures carry the number -1, so only the description tells them apart. The trace
  // names the expected text, as the checks sit in a shared lambda.
  auto expectFailure = [](auto&& call, const std::u16string& text) {
    SCOPED_TRACE(ToUtf8(text));
    const KavrinError e = test::FailureOf(call);
    EXPECT_EQ(e.Number(), -1);
    EXPECT_EQ(e.Description(), text);
  };
  // ListCount() is 4 and the last valid index is 3, so this asks for the first index past the end.
  expectFailure([&] { combo->List(combo->ListCount()); },
                u"Неправильно указан индекс элемента в выпадающем списке");
  expectFailure([&] { combo->List(-1); },
                u"Неправильно указан индекс элемента в выпадающем списке");
  expectFailure([&] { combo->AddItem(u"x", 9); },
                u"Не удалось дополнить выпадающий список у поля ввода.");
  expectFailure([&] { combo->RemoveItem(4); },
                u"Не удалось удалить элемент из выпадающего списка поля ввода.");
  // Inserting at 0 pushes "500%" to index 1, and removing index 0 must bring it back to the head
  // of the list.
  combo->AddItem(u"first", 0);
  EXPECT_EQ(combo->List(0), u"first");
  combo->RemoveItem(0);
  EXPECT_EQ(combo->List(0), u"500%");
  combo->Clear();
  EXPECT_EQ(combo->ListCount(), 0);
}

TEST(UIComboBox, TypedTextStaysAsTyped) {
  auto combo = ComboWithItems();
  combo->show();
  // The field is emptied first so that the typed character becomes the whole text.
  combo->Text(u"");
  QTest::keyClicks(combo->Combo(), QStringLiteral("5"));
  // No completion from "500%", no insertion into the list.
  EXPECT_EQ(combo->Text(), u"5");
  // An editable QComboBox by default adds unknown text to its list on Enter; the count must stay
  // at 4 here.
  QTest::keyClick(combo->Combo(), Qt::Key_Return);
  EXPECT_EQ(combo->ListCount(), 4);
  EXPECT_EQ(combo->Text(), u"5");
}

// Setting the start drops the current selection, as the zero length after SelStart(5) shows, so
// callers set SelStart first and SelLength second. In "120 %", start 1 and length 2 select "20".
TEST(UIComboBox, SelectionStartAndLength) {
  auto combo = ComboWithItems();
  combo->Text(u"120 %");
  combo->SelStart(0);
  combo->SelLength(5);
  EXPECT_EQ(combo->SelStart(), 0);
  EXPECT_EQ(combo->SelLength(), 5);
  EXPECT_EQ(combo->Edit()->selectedText(), QStringLiteral("120 %"));
  combo->SelStart(5);
  EXPECT_EQ(combo->SelStart(), 5);
  EXPECT_EQ(combo->SelLength(), 0);
  combo->SelStart(1);
  combo->SelLength(2);
  EXPECT_EQ(combo->Edit()->selectedText(), QStringLiteral("20"));
}

TEST(UIComboBox, HeightFollowsTheRealComboBox) {
  QWidget host;
  UIComboBox combo(&host);
  host.show();
  // The requested height of 120 is not kept: the control takes the height its inner combo box asks
  // for, and only the width of 200 is honoured.
  combo.setGeometry(10, 10, 200, 120);
  EXPECT_EQ(combo.height(), combo.Combo()->sizeHint().height());
  EXPECT_EQ(combo.Combo()->geometry(), QRect(0, 0, 200, combo.height()));
  QFont big = combo.font();
  // Tripling the font size changes the preferred height, so the next check shows that the control
  // refits itself without another setGeometry call.
  big.setPointSize(big.pointSize() * 3);
  combo.setFont(big);
  EXPECT_EQ(combo.height(), combo.Combo()->sizeHint().height());
  combo.Enabled(false);
  EXPECT_FALSE(combo.Enabled());
}

namespace {

// Format_RGB32 gives opaque pixels, so they can be compared directly with qRgb values.
QImage Grab(QWidget& widget) {
  return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Columns holding a pixel different from `background`.
std::pair<int, int> InkColumns(const QImage& image, QRgb background) {
  // The start values are deliberately out of range. An image without ink returns {width, -1}, so
  // first > last, or a second of -1, means that nothing was drawn.
  int first = image.width(), last = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != background) {
        first = std::min(first, x);
        last = std::max(last, x);
      }
  return {first, last};
}

}  // namespace

TEST(UILabel, LineBreaksWrappingAndAmpersand) {
  UILabel label;
  label.resize(160, 200);
  // Three line breaks produce three empty lines, which puts the text at index 3. Wrapping may add
  // more lines after it, hence the check for at least four.
  label.Caption(u"\r\n\r\n\r\nЛист 3 : генерация tiff");
  QStringList lines = label.DrawnLines();
  ASSERT_GE(lines.size(), 4);
  EXPECT_EQ(lines[0], QString());
  EXPECT_EQ(lines[2], QString());
  EXPECT_TRUE(lines[3].startsWith(QStringLiteral("Лист 3")));

  label.Caption(u"Налоговая декларация по налогу на добавленную стоимость");
  lines = label.DrawnLines();
  EXPECT_GT(lines.size(), 1);
  for (const QString& line : lines) EXPECT_FALSE(line.trimmed().isEmpty()) << line.toStdString();
  // The lines are joined without a separator, so a space lost at a wrap would run two words
  // together and fail the comparison. simplified() only evens out surplus whitespace.
  EXPECT_EQ(lines.join(QString()).simplified(),
            QStringLiteral("Налоговая декларация по налогу на добавленную стоимость"));

  // The ampersand must stay visible instead of being taken as a mnemonic marker, as Qt labels may
  // do.
  label.Caption(u"Иванов & Ко");
  EXPECT_EQ(label.DrawnLines(), QStringList{QStringLiteral("Иванов & Ко")});
}

TEST(UILabel, LineThatFitsOnlyPartlyIsNotDrawn) {
  UILabel label;
  const int line = QFontMetrics(label.font()).height();
  // Room for two and a half lines: with a line height of 20 the label is 50 high, while three
  // lines need 60, so the third is left out whole.
  label.resize(400, line * 2 + line / 2);
  label.Caption(u"один\nдва\nтри");
  EXPECT_EQ(label.DrawnLines(), (QStringList{QStringLiteral("один"), QStringLiteral("два")}));
}

TEST(UILabel, CentredAndRightAlignedText) {
  UILabel label;
  label.resize(300, 40);
  label.BackStyle(1);
  label.BackColor(Qt::white);
  label.ForeColor(Qt::black);
  label.Caption(u"ШШШШ");
  label.Alignment(2);
  auto [first, last] = InkColumns(Grab(label), qRgb(255, 255, 255));
  // Stops here if nothing was drawn, since the margins compared below would be meaningless.
  ASSERT_LE(first, last);
  // Columns run from 0 to 299, so 299 - last is the right margin. Ink from 100 to 199 would leave
  // 100 on both sides; two pixels of difference are tolerated.
  EXPECT_NEAR(first, 299 - last, 2);
  // As the checks show, 1 aligns to the right edge, 0 to the left and 2 to the centre.
  label.Alignment(1);
  std::tie(first, last) = InkColumns(Grab(label), qRgb(255, 255, 255));
  EXPECT_GE(last, 296);
  label.Alignment(0);
  std::tie(first, last) = InkColumns(Grab(label), qRgb(255, 255, 255));
  EXPECT_LE(first, 3);
}

TEST(UILabel, TransparentStyleShowsWhatLiesBehind) {
  QWidget host;
  host.setAutoFillBackground(true);
  QPalette p = host.palette();
  p.setColor(QPalette::Window, QColor(0, 128, 0));
  host.setPalette(p);
  host.resize(200, 60);
  // The host owns the label as its parent, so there is no delete.
  auto* label = new UILabel(&host);
  label->setGeometry(0, 0, 200, 60);
  label->BackColor(Qt::white);
  label->ForeColor(Qt::white);  // the see-through colour: nothing shows
  label->Caption(u"Текст");
  label->BackStyle(0);
  EXPECT_EQ(InkColumns(Grab(host), qRgb(0, 128, 0)).second, -1);
  label->ForeColor(Qt::black);
  const QImage withText = Grab(host);
  EXPECT_GE(InkColumns(withText, qRgb(0, 128, 0)).second, 0);
  // This point lies in the bottom right corner, away from the short caption, so it shows the
  // background alone: the host's green when transparent, the label's white once BackStyle is 1.
  EXPECT_EQ(withText.pixel(190, 50), qRgb(0, 128, 0));
  label->BackStyle(1);
  EXPECT_EQ(Grab(host).pixel(190, 50), qRgb(255, 255, 255));
}

namespace {

// Both the widget and the receiver of its wheel calls, which is why the tests pass the same
// pointer twice to HookMouseWheel.
struct WheelWindow : QWidget, IMouseWheelTarget {
  struct Call {
    bool horizontal;
    int16_t delta;
    int32_t control;
    int32_t shift;
  };
  std::vector<Call> calls;
  void MouseWheeling(bool Horizontal, int16_t Delta, int32_t Control, int32_t Shift) override {
    calls.push_back({Horizontal, Delta, Control, Shift});
  }
};

// Only the angle delta is filled in, at 120 units for one wheel notch; the pixel delta stays
// empty. sendEvent delivers before it returns, so the recorded calls can be checked without
// running an event loop.
void SendWheel(QWidget* target, QPoint angle, Qt::KeyboardModifiers modifiers) {
  QWheelEvent event(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(), angle,
                    Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &event);
}

}  // namespace

TEST(MouseWheel, WheelAnywhereInTheWindowReachesMouseWheeling) {
  auto window = std::make_unique<WheelWindow>();
  auto* child = new QLineEdit(window.get());
  HookMouseWheel(window.get(), window.get());
  window->show();
  // Sent to the child but expected at the window, which shows that the hook covers the widgets
  // inside it.
  SendWheel(child, {0, -120}, Qt::NoModifier);
  SendWheel(child, {0, -120}, Qt::ControlModifier);
  // Ctrl arrives as 8 and Shift as 4, each in its own argument, unlike the key event mask, where
  // they are 2 and 1.
  SendWheel(window.get(), {0, 240}, Qt::ShiftModifier | Qt::ControlModifier);
  // The horizontal sign is reversed on the way: an angle of -120 arrives as a delta of 120,
  // whereas vertical deltas keep their sign.
  SendWheel(child, {-120, 0}, Qt::NoModifier);  // tilted to the right
  // Must hold before the indexed checks below, which would otherwise read past the end of the
  // vector.
  ASSERT_EQ(window->calls.size(), 4u);
  EXPECT_EQ(window->calls[0].delta, -120);
  EXPECT_FALSE(window->calls[0].horizontal);
  EXPECT_EQ(window->calls[0].control, 0);
  EXPECT_EQ(window->calls[1].delta, -120);
  EXPECT_EQ(window->calls[1].control, 8);
  EXPECT_EQ(window->calls[2].delta, 240);
  EXPECT_EQ(window->calls[2].control, 8);
  EXPECT_EQ(window->calls[2].shift, 4);
  EXPECT_TRUE(window->calls[3].horizontal);
  EXPECT_EQ(window->calls[3].delta, 120);
}

TEST(MouseWheel, RegistrationEndsWithItsWindowAndOthersAreUntouched) {
  auto window = std::make_unique<WheelWindow>();
  // Kept only as a lookup key for after the window is destroyed; it must not be dereferenced then.
  const QWidget* address = window.get();
  HookMouseWheel(window.get(), window.get());
  EXPECT_TRUE(IsMouseWheelHooked(address));
  // Destroying the window is enough to end its registration; no explicit unhooking is needed.
  window.reset();
  EXPECT_FALSE(IsMouseWheelHooked(address));

  // A window that is not registered gets its wheel events as before.
  QComboBox plain;
  plain.addItems({QStringLiteral("a"), QStringLiteral("b")});
  plain.show();
  // One notch down moves a plain QComboBox from index 0 to 1, its ordinary Qt behaviour.
  SendWheel(&plain, {0, -120}, Qt::NoModifier);
  EXPECT_EQ(plain.currentIndex(), 1);

  // A new window at a reused address registers again.
  auto again = std::make_unique<WheelWindow>();
  HookMouseWheel(again.get(), again.get());
  SendWheel(again.get(), {0, 120}, Qt::NoModifier);
  EXPECT_EQ(again->calls.size(), 1u);
}

TEST(UIControls, VirtualKeyCodesOfQtKeys) {
  struct Case {
    int key;
    Qt::KeyboardModifiers modifiers;
    int code;
  };
  // Codes belong to keys, not characters: Plus with Shift and Equal both give 187, Minus and
  // Underscore both give 189, and Cyrillic letters give the code of the Latin letter on the same
  // key. The keypad flag selects separate codes, such as 96 instead of 48 for zero.
  const Case cases[] = {
      {Qt::Key_0, Qt::NoModifier, 48},
      {Qt::Key_0, Qt::KeypadModifier, 96},
      {Qt::Key_Plus, Qt::KeypadModifier, 107},
      {Qt::Key_Plus, Qt::ShiftModifier, 187},
      {Qt::Key_Equal, Qt::NoModifier, 187},
      {Qt::Key_Minus, Qt::KeypadModifier, 109},
      {Qt::Key_Minus, Qt::NoModifier, 189},
      {Qt::Key_Underscore, Qt::ShiftModifier, 189},
      {Qt::Key_Escape, Qt::NoModifier, 27},
      {Qt::Key_Enter, Qt::KeypadModifier, 13},
      {Qt::Key_PageDown, Qt::NoModifier, 34},
      {Qt::Key_Z, Qt::NoModifier, 90},
      {0x0424, Qt::NoModifier, 65},  // Ф, on the key of A
      {0x0439, Qt::NoModifier, 81},  // й, on the key of Q
  };
  for (const Case& c : cases) {
    QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
    EXPECT_EQ(VirtualKeyCode(event), c.code) << std::hex << c.key;
  }
  // Shift contributes 1 and Alt 4, which makes 5.
  EXPECT_EQ(ModifierMask(Qt::ShiftModifier | Qt::AltModifier), 5);
}

TEST(UIControls, SetWindowTextUnicodeReachesEveryKindOfControl) {
  QWidget window;
  auto* label = new UILabel(&window);
  auto* combo = new UIComboBox(&window);
  auto* edit = new QLineEdit(&window);
  // The same call must find the right property for each kind of widget: window title, label
  // caption, combo text or line edit content.
  SetWindowTextUnicode(&window, u"Просмотр. Тарвелин");
  SetWindowTextUnicode(label, u"Ёлка");
  SetWindowTextUnicode(combo, u"По высоте окна");
  SetWindowTextUnicode(edit, u"№ 1");
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Просмотр. Тарвелин"));
  EXPECT_EQ(label->Caption(), u"Ёлка");
  EXPECT_EQ(combo->Text(), u"По высоте окна");
  EXPECT_EQ(edit->text(), QStringLiteral("№ 1"));
}
