/*
 * Drives the print settings dialog with simulated clicks and keys and checks what it leaves in the
 * holder object. Most tests take their printers from the fixture's vector through a replaceable
 * list source. Show schedules a test's steps on a zero timer and then enters the modal call, whose
 * event loop runs them. Widgets are therefore checked inside the callback, while the dialog
 * exists, and the returned code and the holder's final fields after the call.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "errors/TheError.h"
#include "support/CupsServer.h"
#include "support/FailureOf.h"
#include "uicontrols/UIComboBox.h"
#include "uicontrols/UIControls.h"
#include "viewer/UpDownControl.h"
#include "viewer/frmPrintSettings.h"

namespace kavrinprt {
namespace {

class PrintSettingsTest : public ::testing::Test {
 protected:
  // The source reads `printers` when it is called, so a test may still change the vector after
  // SetUp, as the one without printers does.
  void SetUp() override {
    owner.show();
    frmPrintSettings::SetPrinterListSource([this] { return printers; });
  }
  // The source is static and captures this fixture; left in place, it would point to a destroyed
  // object once the test ends.
  void TearDown() override { frmPrintSettings::SetPrinterListSource({}); }

  // `selected` is empty both for a text box with nothing selected and for a focus widget that is
  // no text box, so it is to be read together with `focused`.
  struct Outcome {
    int32_t result = -1;
    bool stayedOpen = false;
    QString focused;   // object name of the dialog's focus widget when `drive` ended
    QString selected;  // the selected text of that widget, for a text box
  };

  // ShowDialog on the holder; `drive` works on the open dialog. A dialog that `drive` leaves
  // open is then closed by the program, which leaves DialogResult as it was.
  Outcome Show(const std::function<void(frmPrintSettings&)>& drive) {
    Outcome outcome;
    // The timer can fire only when an event loop runs, which here is the modal loop inside
    // ShowDialog. That call blocks until the dialog closes, so the captured references stay valid
    // while `drive` works.
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<frmPrintSettings*>(QApplication::activeModalWidget());
      if (!dialog) {
        ADD_FAILURE() << "no modal print settings dialog";
        return;
      }
      drive(*dialog);
      // Read before done(0) below, which hides the dialog. A dialog that `drive` closed by OK,
      // Cancel or close() is already invisible here.
      outcome.stayedOpen = dialog->isVisible();
      // Asks the dialog for its own focus child, which Qt remembers even when the window is not
      // the active one.
      if (QWidget* focus = dialog->focusWidget()) {
        outcome.focused = focus->objectName();
        if (auto* box = qobject_cast<QLineEdit*>(focus)) outcome.selected = box->selectedText();
      }
      // Without this the modal loop would go on and ShowDialog would never return.
      if (outcome.stayedOpen) dialog->done(0);
    });
    outcome.result = holder.ShowDialog(&owner);
    return outcome;
  }

  // Replaces the text by key events, so the dialog sees each step: for "101" the box holds "",
  // "1", "10" and then "101".
  static void TypeInto(QLineEdit* box, const QString& text) {
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
  }

  QWidget owner;
  frmPrintSettings holder;
  // The flag marks the default printer: with no preselection, index 1 is the one expected to be
  // selected.
  std::vector<PrinterEntry> printers{
      {false, u"Кабинет 12"}, {true, u"Бухгалтерия"}, {false, u"PDF"}};
};

TEST_F(PrintSettingsTest, ControlsCaptionsAndPlaces) {
  Show([](frmPrintSettings& d) {
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Печать..."));
    EXPECT_EQ(d.size(), TwipsToPixels(0, 0, 4080, 4305).size());
    // Places are in twips and relative to the parent widget, so a caption inside a frame starts at
    // the frame's corner. A null text is not compared, whereas "" requires an empty text.
    const struct {
      const char* name;
      const char* text;
      int left, top, width, height;
    } controls[] = {
        {"lblPrinter", "Принтер:", 90, 90, 1230, 240},
        {"frPagesList", nullptr, 45, 450, 3975, 2445},
        {"lblPagesList", " Cтраницы ", 120, 0, 975, 255},
        {"rbAll", "", 135, 300, 200, 210},
        {"lblAll", "Все", 405, 300, 975, 255},
        {"lblEven", "Чётные", 405, 600, 975, 255},
        {"lblOdd", "Нечётные", 405, 900, 975, 255},
        {"rbList", "", 135, 1200, 200, 210},
        {"lblList", "Из списка:", 405, 1200, 975, 255},
        {"txtList", "", 135, 1530, 3705, 315},
        {"lblList2", "номера или диапазоны страниц, разделённые запятыми (например: 1,3,5-12)", 135,
         1890, 3705, 465},
        {"frCopiesNumber", nullptr, 45, 2925, 3975, 825},
        {"lblCopiesNumber", " Число копий ", 120, 0, 1095, 255},
        {"txtCopies", "1", 135, 325, 870, 315},
        {"updnCopies", nullptr, 1035, 315, 255, 315},
        {"lblCopies", "минимальное значение: 1, максимальное: 100", 1485, 270, 2355, 465},
        {"btnOK", "OK", 1395, 3825, 1275, 400},
        {"btnCancel", "OTMEHA", 2745, 3825, 1275, 400},
    };
    for (const auto& c : controls) {
      auto* widget = d.findChild<QWidget*>(QString::fromLatin1(c.name));
      // A failed ASSERT leaves only this lambda; Show then still closes the dialog.
      ASSERT_TRUE(widget) << c.name;
      EXPECT_EQ(widget->geometry(), TwipsToPixels(c.left, c.top, c.width, c.height)) << c.name;
      if (!c.text) continue;
      QString text;
      if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
      if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
      if (auto* box = qobject_cast<QLineEdit*>(widget)) text = box->text();
      EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.name;
    }
    EXPECT_EQ(d.cbPrinter->geometry().topLeft(), TwipsToPixels(900, 45, 0, 0).topLeft());
    EXPECT_TRUE(d.btnOK->isDefault());
    EXPECT_TRUE(d.rbAll->isChecked());
    EXPECT_TRUE(d.lblNoPrinter->isHidden());
  });
}

TEST_F(PrintSettingsTest, PrinterPreselectionAndAPrinterThatIsNotInstalled) {
  // An empty name selects the default printer, at index 1. A given name must match exactly, case
  // included: "pdf" does not find "PDF" and gives -1, with no fallback to the default. OK is
  // accepted even then.
  const struct {
    std::u16string preselect;
    int index;
  } cases[] = {{u"", 1}, {u"PDF", 2}, {u"Кабинет 12", 0}, {u"pdf", -1}, {u"Нет такого", -1}};
  for (const auto& c : cases) {
    holder.SelectedPrinter = c.preselect;
    const Outcome outcome = Show([&](frmPrintSettings& d) {
      ASSERT_EQ(d.cbPrinter->ListCount(), 3);
      EXPECT_EQ(d.cbPrinter->List(0), u"Кабинет 12");
      EXPECT_EQ(d.cbPrinter->List(2), u"PDF");
      EXPECT_EQ(d.cbPrinter->ListIndex(), c.index) << ToQString(c.preselect).toStdString();
      QTest::mouseClick(d.btnOK, Qt::LeftButton);
    });
    EXPECT_EQ(outcome.result, 1);
    // The preselection is no pick: the holder keeps the name it was given.
    EXPECT_EQ(holder.SelectedPrinter, c.preselect);
    EXPECT_EQ(holder.CopiesNumber, 1);
    EXPECT_EQ(holder.SelectedPages, u"");
  }
}

TEST_F(PrintSettingsTest, APickedPrinterIsKeptAndTheNextDialogStartsAfresh) {
  const Outcome first = Show([](frmPrintSettings& d) {
    QTest::keyClick(d.cbPrinter->Edit(), Qt::Key_Down);  // from the default to the next printer
    QTest::mouseClick(d.lblOdd, Qt::LeftButton);
    TypeInto(d.txtCopies, QStringLiteral("3"));
    QTest::keyClick(d.txtCopies, Qt::Key_Return);  // the default button
  });
  EXPECT_EQ(first.result, 1);
  EXPECT_EQ(holder.SelectedPrinter, u"PDF");
  EXPECT_EQ(holder.SelectedPages, u"нечет");
  EXPECT_EQ(holder.CopiesNumber, 3);

  // The new dialog opens with the kept printer, but copies and pages are back at 1 and all. Escape
  // does not undo the earlier pick, and the holder's own copies and pages are reset too.
  const Outcome second = Show([](frmPrintSettings& d) {
    EXPECT_EQ(d.cbPrinter->Text(), u"PDF");
    EXPECT_EQ(d.txtCopies->text(), QStringLiteral("1"));
    EXPECT_TRUE(d.rbAll->isChecked());
    QTest::keyClick(&d, Qt::Key_Escape);
  });
  EXPECT_EQ(second.result, 2);
  EXPECT_EQ(holder.CopiesNumber, 1);
  EXPECT_EQ(holder.SelectedPages, u"");
  EXPECT_EQ(holder.SelectedPrinter, u"PDF");
}

TEST_F(PrintSettingsTest, PagesAndCopiesAreCheckedOnlyAtOK) {
  // `pages` and `copies` are the holder's values after the call, also for input that OK refuses:
  // the dialog stores them while the user edits, so 101 copies are found in the holder although
  // the dialog stayed open.
  const struct {
    const char* name;
    std::function<void(frmPrintSettings&)> drive;
    int32_t result;
    bool stayedOpen;
    std::u16string pages;
    int32_t copies;
    const char* focused;
    const char* selected;
  } cases[] = {
      {"typing a list chooses it",
       [](frmPrintSettings& d) {
         QTest::keyClicks(d.txtList, QStringLiteral("1,3,5-12"));
         EXPECT_TRUE(d.rbList->isChecked());
         TypeInto(d.txtCopies, QStringLiteral("2"));
         QTest::mouseClick(d.btnOK, Qt::LeftButton);
       },
       1, false, u"1,3,5-12", 2, "", ""},
      {"a list with sheet 0",
       [](frmPrintSettings& d) {
         QTest::keyClicks(d.txtList, QStringLiteral("0-3"));
         QTest::mouseClick(d.btnOK, Qt::LeftButton);
       },
       0, true, u"0-3", 1, "txtList", "0-3"},
      {"even sheets, 101 copies",
       [](frmPrintSettings& d) {
         QTest::mouseClick(d.lblEven, Qt::LeftButton);
         TypeInto(d.txtCopies, QStringLiteral("101"));
         QTest::mouseClick(d.btnOK, Qt::LeftButton);
       },
       0, true, u"чет", 101, "txtCopies", "101"},
      {"no copies at all",
       [](frmPrintSettings& d) {
         d.txtCopies->clear();  // not a number: the copies stay as they were
         QTest::mouseClick(d.btnOK, Qt::LeftButton);
       },
       0, true, u"", 1, "txtCopies", ""},
      {"a list not chosen is not checked",
       [](frmPrintSettings& d) {
         // Typing chooses the list, as in the first case, and the click on "all" takes that back,
         // so OK passes whatever was typed and the pages are empty.
         QTest::keyClicks(d.txtList, QStringLiteral("1,,3"));
         QTest::mouseClick(d.lblAll, Qt::LeftButton);
         QTest::mouseClick(d.btnOK, Qt::LeftButton);
       },
       1, false, u"", 1, "", ""},
      {"odd, then all",
       [](frmPrintSettings& d) {
         QTest::mouseClick(d.rbOdd, Qt::LeftButton);
         QTest::mouseClick(d.lblAll, Qt::LeftButton);
         QTest::mouseClick(d.btnOK, Qt::LeftButton);
       },
       1, false, u"", 1, "", ""},
      {"five copies, then cancel",
       [](frmPrintSettings& d) {
         // Cancel leaves the 5 in the holder; only the result 2 tells the caller that the settings
         // were not confirmed.
         TypeInto(d.txtCopies, QStringLiteral("5"));
         QTest::mouseClick(d.btnCancel, Qt::LeftButton);
       },
       2, false, u"", 5, "", ""},
      {"closed from the title bar", [](frmPrintSettings& d) { d.close(); }, 2, false, u"", 1, "",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A dialog closed by done(0) leaves DialogResult alone, so the 1 of the first case could
    // otherwise show up as the result of the second, which expects 0.
    holder.DialogResult = 0;
    const Outcome outcome = Show(c.drive);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.stayedOpen, c.stayedOpen);
    EXPECT_EQ(holder.SelectedPages, c.pages);
    EXPECT_EQ(holder.CopiesNumber, c.copies);
    // For rows where the dialog closes, the two focus columns are mere fillers.
    if (c.stayedOpen) {
      EXPECT_EQ(outcome.focused, QString::fromLatin1(c.focused));
      EXPECT_EQ(outcome.selected, QString::fromLatin1(c.selected));
    }
  }
}

TEST_F(PrintSettingsTest, UpDownStepsTheCopiesWithinOneToAHundred) {
  Show([this](frmPrintSettings& d) {
    QToolButton* up = d.updnCopies->UpButton();
    QToolButton* down = d.updnCopies->DownButton();
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(d.txtCopies->text(), QStringLiteral("2"));
    EXPECT_EQ(holder.CopiesNumber, 2);
    QTest::mouseClick(down, Qt::LeftButton);
    // From 2 the first click gives 1 and the second is held at the lower bound.
    QTest::mouseClick(down, Qt::LeftButton);
    EXPECT_EQ(d.txtCopies->text(), QStringLiteral("1"));
    TypeInto(d.txtCopies, QStringLiteral("99"));
    QTest::keyClick(d.txtCopies, Qt::Key_Up);
    // From 99 the first key gives 100 and the second is held at the upper bound.
    QTest::keyClick(d.txtCopies, Qt::Key_Up);
    EXPECT_EQ(d.txtCopies->text(), QStringLiteral("100"));
    EXPECT_EQ(holder.CopiesNumber, 100);
    // No step of this typing is a number, so the copies remain 100 and Down gives 99.
    TypeInto(d.txtCopies, QStringLiteral("abc"));  // stepped from the last number
    QTest::keyClick(d.txtCopies, Qt::Key_Down);
    EXPECT_EQ(d.txtCopies->text(), QStringLiteral("99"));
    EXPECT_EQ(holder.CopiesNumber, 99);
    QTest::mouseClick(d.btnOK, Qt::LeftButton);
  });
  EXPECT_EQ(holder.DialogResult, 1);
}

TEST_F(PrintSettingsTest, WithoutPrintersOnlyCancelWorks) {
  printers.clear();
  const Outcome outcome = Show([](frmPrintSettings& d) {
    EXPECT_TRUE(d.cbPrinter->isHidden());
    EXPECT_FALSE(d.lblNoPrinter->isHidden());
    EXPECT_EQ(d.lblNoPrinter->text(), QStringLiteral(" Нет принтеров в системе"));
    EXPECT_EQ(d.lblNoPrinter->geometry(), d.cbPrinter->geometry());
    for (QWidget* control : std::initializer_list<QWidget*>{
             d.lblPrinter, d.lblPagesList, d.rbAll, d.rbEven, d.rbOdd, d.rbList, d.txtList,
             d.lblAll, d.lblEven, d.lblOdd, d.lblList, d.lblList2, d.lblCopiesNumber, d.txtCopies,
             d.updnCopies, d.lblCopies, d.btnOK})
      EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_TRUE(d.btnCancel->isEnabled());
    // Clicks on disabled controls must have no effect: the dialog stays open and "all" stays
    // checked.
    QTest::mouseClick(d.btnOK, Qt::LeftButton);
    QTest::mouseClick(d.lblEven, Qt::LeftButton);
    EXPECT_TRUE(d.rbAll->isChecked());
    EXPECT_TRUE(d.isVisible());
    QTest::mouseClick(d.btnCancel, Qt::LeftButton);
  });
  EXPECT_EQ(outcome.result, 2);
}

TEST_F(PrintSettingsTest, TheHolderItselfCannotBeShown) {
  const KavrinError e = test::FailureOf([&] { holder.exec(); });
  // Compared as unsigned, because the expected code has its top bit set.
  EXPECT_EQ(static_cast<uint32_t>(e.Number()), 0x80040001u);
  EXPECT_EQ(e.Description(), u"Не корректный вызов диалога");
  EXPECT_FALSE(holder.isVisible());
}

TEST_F(PrintSettingsTest, AFailingPrinterListReachesTheCallerAndLeavesNoDialog) {
  frmPrintSettings::SetPrinterListSource(
      []() -> std::vector<PrinterEntry> { Raise(0x1234, u"Сервер печати недоступен"); });
  // Called directly rather than through Show, whose timer would stay pending with references to
  // dead locals when the call throws.
  const KavrinError e = test::FailureOf([&] { holder.ShowDialog(&owner); });
  EXPECT_EQ(e.Number(), 0x1234);
  EXPECT_EQ(e.Description(), u"Сервер печати недоступен");
  EXPECT_EQ(holder.DialogResult, 0);
  // The holder has no parent, so a match here could only be a dialog left behind under the owner.
  EXPECT_TRUE(owner.findChildren<frmPrintSettings*>().isEmpty());
}

TEST_F(PrintSettingsTest, PrintersComeFromThePrintServerWithTheDefaultPreselected) {
  test::CupsServer cups;
  if (!cups.Running()) GTEST_SKIP() << cups.Failure();
  cups.AddPdfQueue("Alpha");
  cups.AddPdfQueue("Beta");
  cups.SetDefault("Beta");
  // An empty source drops the fixture's list, and the printers then come from the server set up
  // above.
  frmPrintSettings::SetPrinterListSource({});
  Show([](frmPrintSettings& d) {
    ASSERT_EQ(d.cbPrinter->ListCount(), 2);
    EXPECT_EQ(d.cbPrinter->List(0), u"Alpha");
    EXPECT_EQ(d.cbPrinter->Text(), u"Beta");
    // From Beta at index 1 to Alpha at index 0; being a real pick, it reaches SelectedPrinter.
    QTest::keyClick(d.cbPrinter->Edit(), Qt::Key_Up);
    QTest::mouseClick(d.btnOK, Qt::LeftButton);
  });
  EXPECT_EQ(holder.DialogResult, 1);
  EXPECT_EQ(holder.SelectedPrinter, u"Alpha");
}

}  // namespace
}  // namespace kavrinprt
