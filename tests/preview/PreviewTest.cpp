// The preview window as a real widget: controls, layout, paging, scale, keys, wheel,
// rendering of sheets, printing and saving.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <filesystem>

#include "PreviewFixture.h"
#include "errors/OwnErrors.h"
#include "preview/frmPreview.h"
#include "support/FailureOf.h"
#include "uicontrols/UIComboBox.h"
#include "uicontrols/UILabel.h"
#include "viewer/PictureViewer.h"
#include "viewer/UpDownControl.h"
#include "viewer/frmPrintSettings.h"

using namespace kavrinprt;
using kavrinprt::test::FakeOutput;
using kavrinprt::test::SheetsDocument;

namespace {

// A test calls Open first, since the other helpers need the window. The window is declared last
// and so destroyed first, while the document and the fake output it was given still exist. Calling
// Open again replaces the document and the window, but the lists recorded in the output go on
// growing.
class PreviewTest : public ::testing::Test {
 protected:
  FakeOutput output;
  std::unique_ptr<XmlDocument> document;
  std::unique_ptr<frmPreview> form;

  void Open(int sheets) {
    document = SheetsDocument(sheets);
    form = std::make_unique<frmPreview>(output.Services());
    form->theDataAndTiff(document.get(), u"/templates/1151001_5.01000_01.tif");
    form->DataFileName(u"Декларация");
    form->AllowPrint(true);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }

  // Gives -1 while the scale is a fit word instead of a number. No real percentage can equal it,
  // as the scale stays within 10 to 500.
  int32_t Percent() const {
    const auto* number = std::get_if<int32_t>(&form->theScale());
    return number ? *number : -1;
  }

  // Replaces the whole text of a line edit, or of a combo box's edit field, and commits it with
  // Return. The widget must be one of the two, because the edit pointer is used without a check.
  void TypeInto(QWidget* widget, const QString& text) {
    QLineEdit* edit = qobject_cast<QLineEdit*>(widget);
    if (auto* combo = qobject_cast<QComboBox*>(widget)) edit = combo->lineEdit();
    edit->clear();
    // QTest types only ASCII keys; other letters go in as the edit field's own input.
    if (text.toLatin1() == text.toUtf8()) {
      QTest::keyClicks(widget, text);
    } else {
      edit->insert(text);
      emit edit->textEdited(edit->text());
    }
    QTest::keyClick(widget, Qt::Key_Return);
  }
};

// Closes the next message box and tells its caption and text.
struct MessageBoxWatcher {
  // Both stay empty when no box appears, so comparing them with the expected text also proves that
  // a box was shown.
  QString caption, text;
  QTimer timer;
  MessageBoxWatcher() {
    // A modal box runs its own event loop and blocks the test at the call that opened it. Timers
    // still fire in that loop, so the box can be read and confirmed from here, after which the
    // blocked call returns.
    QObject::connect(&timer, &QTimer::timeout, [this] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        caption = box->windowTitle();
        text = box->text();
        box->accept();
      }
    });
    timer.start(20);
  }
};

// Answers the modal windows the commands open, in the order they come: message boxes are
// confirmed, the save dialog gets `fileName`, the print settings dialog `settings`.
struct ModalAnswers {
  // A message box is recorded as "caption: text" and a dialog by its title alone, so one
  // comparison checks both which windows came and their order.
  QStringList seen;
  QString fileName;
  // Must be set before a print settings dialog can open, as calling an empty std::function throws.
  // The callback also has to close the dialog, otherwise the next tick records and answers it
  // again.
  std::function<void(frmPrintSettings&)> settings;
  // Counts the ticks in a row that found a modal window. At 20 ms each, more than 250 of them
  // means about five seconds.
  int ticks = 0;
  QTimer timer;
  ModalAnswers() {
    QObject::connect(&timer, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      // A window that does not go away fails the test instead of hanging it.
      if (modal && ++ticks > 250) {
        ADD_FAILURE() << "modal window left open: " << modal->metaObject()->className();
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        return;
      }
      // Without a modal window the count starts over. The casts below give null for a null
      // pointer, so nothing else happens on such a tick.
      if (!modal) ticks = 0;
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        seen << box->windowTitle() + QStringLiteral(": ") + box->text();
        box->accept();
      } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
        seen << files->windowTitle();
        // Typed into the name field, as a user does.
        const QFileInfo name(fileName);
        if (files->fileMode() == QFileDialog::Directory) {
          files->setDirectory(fileName);  // a folder: the one shown is the one chosen
          files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->clear();
        } else {
          files->setDirectory(name.absolutePath());
          files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name.fileName());
        }
        // QFileDialog declares accept() protected, while in QDialog it is public. The call is
        // virtual, so the file dialog's own version still runs and checks the name.
        static_cast<QDialog*>(files)->accept();
      } else if (auto* dialog = qobject_cast<frmPrintSettings*>(modal)) {
        seen << dialog->windowTitle();
        settings(*dialog);
      }
    });
    timer.start(20);
  }
};

}  // namespace

// Covers what the window shows straight after opening: texts, page range, scale list and the first
// sheet. Only sheet 1 of the three may have been rendered by then.
TEST_F(PreviewTest, CaptionControlsAndFirstSheet) {
  Open(3);
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Просмотр. Тарвелин 1.0.0"));
  EXPECT_EQ(form->btnClose->text(), QStringLiteral("ЗАКРЫТЬ"));
  EXPECT_EQ(form->lblFile->Caption(), u"Декларация");
  EXPECT_EQ(form->thePages(), 3);
  EXPECT_EQ(form->thePage(), 1);
  EXPECT_EQ(form->lblPages->text(), QStringLiteral("3"));
  EXPECT_EQ(form->txtPage->text(), QStringLiteral("1"));
  EXPECT_EQ(form->updnPage->Min(), 1);
  EXPECT_EQ(form->updnPage->Max(), 3);
  // The two fit entries come last: index 7 fits the width and index 8 the height.
  EXPECT_EQ(form->cbxScale->ListCount(), 9);
  EXPECT_EQ(form->cbxScale->List(7), u"По ширине окна");
  EXPECT_EQ(form->cbxScale->Text(), u"100%");
  // Sheet 1 was rendered once, loaded, and its temporary file removed.
  ASSERT_EQ(output.renders.size(), 1u);
  EXPECT_EQ(output.renders[0].pages, u"1");
  EXPECT_EQ(output.renders[0].templatePath, u"/templates/1151001_5.01000_01.tif");
  EXPECT_FALSE(output.renders[0].showProgress);
  ASSERT_EQ(output.deleted.size(), 1u);
  // The path that was rendered to must be the one deleted, and the check after the next one looks
  // at the disk itself.
  EXPECT_EQ(output.deleted[0], output.renders[0].target);
  EXPECT_FALSE(std::filesystem::exists(ToUtf8(output.renders[0].target)));
  EXPECT_TRUE(form->TiffViewer->isVisible());
  EXPECT_EQ(form->TiffViewer->CurrentFrame(), 1);
  // One frame, although the document has three sheets, because only the requested page was
  // rendered.
  EXPECT_EQ(form->TiffViewer->TotalFrames(), 1);
  EXPECT_FALSE(form->lblPreview->isVisible());
}

// With nothing to show, the page number is 0 instead of 1, the page texts are empty and no
// rendering is asked for. Printing, paging and scaling are disabled, but both save buttons stay
// enabled.
TEST_F(PreviewTest, DocumentWithoutSheets) {
  Open(0);
  EXPECT_FALSE(form->TiffViewer->isVisible());
  for (QWidget* w : std::initializer_list<QWidget*>{form->btnPrint, form->btnPrintTo,
                                                    form->cbxScale, form->updnPage, form->txtPage})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  EXPECT_TRUE(form->btnSaveTiff->isEnabled());
  EXPECT_TRUE(form->btnSaveTiffOneByOne->isEnabled());
  EXPECT_TRUE(form->lblPages->text().isEmpty());
  EXPECT_TRUE(form->txtPage->text().isEmpty());
  EXPECT_EQ(form->thePage(), 0);
  EXPECT_TRUE(output.renders.empty());
}

// isHidden() tells whether the widget itself was hidden, whatever the state of its parents. The
// second list guards the controls that have to stay when printing is not allowed.
TEST_F(PreviewTest, AllowPrintFalseHidesExactlyTheFourButtons) {
  Open(2);
  form->AllowPrint(false);
  for (QWidget* w : std::initializer_list<QWidget*>{form->btnPrint, form->btnPrintTo,
                                                    form->btnSaveTiff, form->btnSaveTiffOneByOne})
    EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
  for (QWidget* w : std::initializer_list<QWidget*>{form->txtPage, form->cbxScale, form->btnClose,
                                                    form->updnPage, form->lblPage, form->lblScale})
    EXPECT_FALSE(w->isHidden()) << w->objectName().toStdString();
}

TEST_F(PreviewTest, DesignLayoutAndResizeLayoutInTwips) {
  Open(1);
  // 96 dpi: 15 twips a pixel.
  EXPECT_EQ(form->btnPrint->geometry(), QRect(3, 3, 41, 41));
  EXPECT_EQ(form->btnPrintTo->geometry(), QRect(48, 3, 41, 41));
  EXPECT_EQ(form->btnSaveTiff->geometry(), QRect(93, 3, 41, 41));
  EXPECT_EQ(form->btnSaveTiffOneByOne->geometry(), QRect(138, 3, 41, 41));
  EXPECT_EQ(form->txtPage->geometry(), QRect(248, 12, 50, 21));
  EXPECT_EQ(form->updnPage->geometry(), QRect(384, 11, 42, 21));
  EXPECT_EQ(form->cbxScale->pos(), QPoint(544, 12));
  EXPECT_EQ(form->cbxScale->width(), 145);

  // The expected numbers follow from the margins. The close button ends at 912 + 85 = 997, which
  // leaves 3 pixels or 45 twips to the right, and at 570 + 27 = 597, which leaves the same below.
  // The file label ends at 910, 2 pixels before the button, and the preview label at 568, 2 pixels
  // above it. The viewer starts one pixel inside the preview label.
  form->resize(1000, 600);
  QApplication::processEvents();
  // Client 15000 x 9000 twips; the close button 1275 x 405 twips.
  EXPECT_EQ(form->btnClose->geometry(), QRect(912, 570, 85, 27));
  EXPECT_EQ(form->lblFile->geometry().topLeft(), QPoint(3, 578));
  EXPECT_EQ(form->lblFile->width(), 907);
  EXPECT_EQ(form->lblPreview->geometry(), QRect(3, 47, 995, 521));
  EXPECT_EQ(form->TiffViewer->geometry(), QRect(4, 48, 992, 518));
}

// The frame is measured and not the client area, since the minimum applies to the outer size: 498
// * 15 = 7470 and 360 * 15 = 5400. The viewer's width is checked because it is worked out from
// what the other controls leave.
TEST_F(PreviewTest, ResizeBelowTheMinimumSnapsBack) {
  Open(1);
  form->resize(100, 100);
  QApplication::processEvents();
  EXPECT_GE(form->frameGeometry().width(), 498);   // 7470 twips
  EXPECT_GE(form->frameGeometry().height(), 360);  // 5400 twips
  EXPECT_GE(form->TiffViewer->width(), 0);
}

TEST_F(PreviewTest, PageBoxUpDownAndThePage) {
  Open(3);
  form->txtPage->setFocus();
  // With three sheets, 0 and 4 lie just outside the range. The box goes back to the current page
  // without any message.
  TypeInto(form->txtPage, QStringLiteral("0"));
  EXPECT_EQ(form->txtPage->text(), QStringLiteral("1"));
  TypeInto(form->txtPage, QStringLiteral("4"));
  EXPECT_EQ(form->txtPage->text(), QStringLiteral("1"));
  TypeInto(form->txtPage, QStringLiteral("x"));
  EXPECT_EQ(form->thePage(), 1);
  // Spaces around the number are accepted, and the box then shows the plain number. It is left
  // selected, so the next typing replaces it.
  TypeInto(form->txtPage, QStringLiteral(" 2 "));
  EXPECT_EQ(form->thePage(), 2);
  EXPECT_EQ(form->txtPage->text(), QStringLiteral("2"));
  EXPECT_EQ(form->txtPage->selectedText(), QStringLiteral("2"));
  EXPECT_EQ(form->updnPage->Value(), 2);
  EXPECT_EQ(output.renders.back().pages, u"2");

  form->updnPage->StepUp();
  EXPECT_EQ(form->thePage(), 3);
  EXPECT_EQ(form->txtPage->text(), QStringLiteral("3"));
  // One rendering for each of sheets 1, 2 and 3; the refused entries caused none.
  EXPECT_EQ(output.renders.size(), 3u);

  // In code a bad page raises an error, unlike in the page box, where it is silently put back. The
  // current page stays 3 either way.
  for (int32_t bad : {0, 4, -1}) {
    SCOPED_TRACE(bad);
    const KavrinError e = test::FailureOf([&] { form->thePage(bad); });
    EXPECT_EQ(e.Number(), err::kGeneral);
    EXPECT_EQ(e.Description(), u"Недопустимое значение");
  }
  EXPECT_EQ(form->thePage(), 3);
}

TEST_F(PreviewTest, ScaleBoxTypedValuesAndTheFitToHeight) {
  Open(1);
  QComboBox* combo = form->cbxScale->Combo();
  combo->setFocus();
  TypeInto(combo, QStringLiteral("120"));
  EXPECT_EQ(Percent(), 120);
  EXPECT_EQ(form->cbxScale->Text(), u"120%");
  EXPECT_EQ(form->cbxScale->Edit()->selectedText(), QStringLiteral("120%"));
  // The viewer takes the scale as a factor, so 120 percent is 1.2.
  EXPECT_FLOAT_EQ(form->TiffViewer->CurrentScale(), 1.2f);
  // A percent sign after a space is accepted too. As 150 is one of the listed scales, the matching
  // list entry gets selected.
  TypeInto(combo, QStringLiteral("150 %"));
  EXPECT_EQ(Percent(), 150);
  EXPECT_EQ(form->cbxScale->ListIndex(), 3);
  // A typed number below the range is refused and the old scale comes back. This differs from
  // setting the scale in code, where 5 is raised to 10.
  TypeInto(combo, QStringLiteral("5"));
  EXPECT_EQ(Percent(), 150);
  EXPECT_EQ(form->cbxScale->Text(), u"150%");
  TypeInto(combo, QStringLiteral("abc"));
  EXPECT_EQ(form->cbxScale->Text(), u"150%");
  // Here the letter case does not matter: the typed text matches the list entry that starts with a
  // capital. The scale then holds the fit word and no percentage.
  TypeInto(combo, QStringLiteral("по ширине окна"));
  EXPECT_EQ(form->theScale(), ScaleValue{std::u16string(u"GetScaleByWidth")});
  EXPECT_EQ(form->TiffViewer->Alignment(), 3);

  // Chosen from the list.
  form->cbxScale->ListIndex(7);
  QTest::keyClick(combo, Qt::Key_Down);
  EXPECT_EQ(form->theScale(), ScaleValue{std::u16string(u"GetScaleByHeight")});
  EXPECT_EQ(form->TiffViewer->Alignment(), 12);
  // Zooming out of a fit starts from the percentage the fit produced, which depends on the window
  // size. A fit of 63 would give 53, and one of 15 would stop at the minimum of 10.
  const int fitted = RoundHalfEven(form->TiffViewer->CurrentScale() * 100.0);
  QTest::keyClick(combo, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_EQ(Percent(), std::max(fitted - 10, 10));
  EXPECT_EQ(form->TiffViewer->Alignment(), 0);
  EXPECT_EQ(form->cbxScale->Text(), DecimalText(Percent()) + u"%");
  EXPECT_EQ(form->cbxScale->ListIndex(), 8);  // the zoom keys leave the list index
  // The whole sequence of scales used the sheet rendered when the window opened.
  EXPECT_EQ(output.renders.size(), 1u);
}

// Whole numbers of different widths are accepted and brought into the range: 900 becomes 500 and 5
// becomes 10. Fractions, a boolean, an empty value, digits given as text and a fit word in the
// wrong letter case raise an error.
TEST_F(PreviewTest, TheScaleAcceptsNumbersAndFitWordsOnly) {
  Open(1);
  form->theScale(int16_t{900});
  EXPECT_EQ(Percent(), 500);
  form->theScale(uint8_t{5});
  EXPECT_EQ(Percent(), 10);
  EXPECT_EQ(form->cbxScale->Text(), u"10%");
  const ScaleArgument refused[] = {std::u16string(u"getscalebywidth"),
                                   1.5,
                                   2.0f,
                                   true,
                                   std::monostate{},
                                   std::u16string(u"100")};
  for (const ScaleArgument& value : refused) {
    // The values have different types, so the trace names a failing case by its position in the
    // variant.
    SCOPED_TRACE(value.index());
    const KavrinError e = test::FailureOf([&] { form->theScale(value); });
    EXPECT_EQ(e.Number(), err::kGeneral);
    EXPECT_EQ(e.Description(), u"Не поддерживается");
  }
  // The refused values must leave the last accepted scale, 10, in force.
  EXPECT_EQ(Percent(), 10);
}

TEST_F(PreviewTest, ZoomKeysOfTheMainRowAndTheKeypad) {
  Open(1);
  // The keys go to a button that has no use for them itself, which shows that the zoom keys work
  // across the window and not only in the scale box.
  QWidget* target = form->btnClose;
  form->theScale(int32_t{75});
  QTest::keyClick(target, Qt::Key_0, Qt::ControlModifier);
  EXPECT_EQ(Percent(), 100);
  QTest::keyClick(target, Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
  EXPECT_EQ(Percent(), 110);
  // On many keyboards the main row's plus shares its key with the equals sign, so Ctrl with that
  // key zooms in without Shift.
  QTest::keyClick(target, Qt::Key_Equal, Qt::ControlModifier);
  EXPECT_EQ(Percent(), 120);
  QTest::keyClick(target, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_EQ(Percent(), 110);
  QTest::keyClick(target, Qt::Key_Minus, Qt::NoModifier);  // without Ctrl: nothing
  EXPECT_EQ(Percent(), 110);
  // At either end of the range a further step changes nothing. The keys are sent to the page box
  // and the viewer here, so those two must pass them on as well.
  form->theScale(int32_t{500});
  QTest::keyClick(form->txtPage, Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
  EXPECT_EQ(Percent(), 500);
  EXPECT_EQ(form->txtPage->text(), QStringLiteral("1"));  // the zoom key types nothing
  form->theScale(int32_t{10});
  QTest::keyClick(form->TiffViewer, Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier);
  EXPECT_EQ(Percent(), 10);
  EXPECT_EQ(form->cbxScale->Text(), u"10%");
}

TEST_F(PreviewTest, WheelZoomsInStepsOfTenAndScrolls) {
  Open(1);
  // Builds the event by hand with the turn in the vertical angle delta, where 120 is one notch.
  // sendEvent delivers it before returning, so the scale can be checked right away.
  auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
    QWheelEvent event(QPointF(10, 10), form->TiffViewer->mapToGlobal(QPointF(10, 10)), QPoint(),
                      QPoint(0, delta), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(form->TiffViewer, &event);
  };
  struct Case {
    int32_t from;
    int delta;
    int32_t to;
  };
  // Each full notch adds or takes ten, and the result is brought down to a multiple of ten: 75 +
  // 10 = 85 gives 80, and 75 - 10 = 65 gives 60. A delta of 30 is less than a notch and changes
  // nothing, while 360 is three notches, from 100 to 130. The ends of the range, 10 and 500, hold.
  for (const Case& c : {Case{75, 120, 80}, Case{75, -120, 60}, Case{100, 30, 100},
                        Case{500, 120, 500}, Case{10, -240, 10}, Case{100, 360, 130}}) {
    form->theScale(c.from);
    wheel(c.delta, Qt::ControlModifier);
    EXPECT_EQ(Percent(), c.to) << c.from << " " << c.delta;
    EXPECT_EQ(form->cbxScale->Text(), DecimalText(c.to) + u"%");
  }
  // Without Ctrl the sheet scrolls: at 500 % the vertical bar shows.
  form->theScale(int32_t{500});
  // Pending layout work has to finish before the scroll bars are looked at.
  QApplication::processEvents();
  ASSERT_TRUE(form->TiffViewer->vsb()->isVisible());
  const int top = form->TiffViewer->vsb()->value();
  wheel(-120, Qt::NoModifier);
  EXPECT_GT(form->TiffViewer->vsb()->value(), top);
  EXPECT_EQ(Percent(), 500);
  // A sideways wheel scrolls vertically too; Shift scrolls sideways.
  const int lower = form->TiffViewer->vsb()->value();
  // Called directly with the sideways flag set, and the vertical bar is the one expected to move.
  form->MouseWheeling(true, -120, 0, 0);
  EXPECT_GT(form->TiffViewer->vsb()->value(), lower);
  ASSERT_TRUE(form->TiffViewer->hsb()->isVisible());
  const int left = form->TiffViewer->hsb()->value();
  wheel(-120, Qt::ShiftModifier);
  EXPECT_GT(form->TiffViewer->hsb()->value(), left);
}

// Rendering is tied to the page, not to its size on screen: changing the scale, fitting, resizing
// and zooming all reuse the loaded sheet. A new page costs one rendering, and asking for the page
// already shown costs none.
TEST_F(PreviewTest, SheetIsNotRenderedAgainOnScaleOrResize) {
  Open(2);
  ASSERT_EQ(output.renders.size(), 1u);
  form->theScale(int32_t{200});
  form->theScale(std::u16string(u"GetScaleByWidth"));
  form->resize(900, 700);
  QApplication::processEvents();
  QTest::keyClick(form->btnClose, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_EQ(output.renders.size(), 1u);
  form->thePage(2);
  EXPECT_EQ(output.renders.size(), 2u);
  form->thePage(2);
  EXPECT_EQ(output.renders.size(), 2u);
}

TEST_F(PreviewTest, RenderingFailureShowsInThePageAreaUntilTheNextGoodSheet) {
  // Sheet 2 alone fails, so the good sheets on both sides of it show the change to the error text
  // and back.
  output.failingSheets = {2};
  Open(3);
  form->thePage(2);
  ASSERT_EQ(output.renders.size(), 2u);
  // Copied, because later renderings are added to the same list and could leave a reference into
  // it dangling.
  const std::u16string file = output.renders[1].target;
  EXPECT_FALSE(form->TiffViewer->isVisible());
  EXPECT_TRUE(form->lblPreview->isVisible());
  // The message starts with three line breaks and names the sheet, the target file and the cause.
  EXPECT_EQ(form->lblPreview->Caption(),
            u"\r\n\r\n\r\nЛист 2 : генерация tiff " + file + u" : Лист не найден в шаблоне.");
  // The temporary file is deleted after a failed rendering as well.
  EXPECT_EQ(output.deleted.back(), file);
  EXPECT_EQ(form->TiffViewer->CurrentFrame(), 0);
  // A resize tries the sheet again; it still fails.
  form->resize(form->width() + 20, form->height());
  QApplication::processEvents();
  EXPECT_EQ(output.renders.size(), 3u);

  // A good sheet must clear the error text, hide its label and bring the viewer back.
  form->thePage(3);
  EXPECT_TRUE(form->lblPreview->Caption().empty());
  EXPECT_FALSE(form->lblPreview->isVisible());
  EXPECT_TRUE(form->TiffViewer->isVisible());
  EXPECT_EQ(form->TiffViewer->CurrentFrame(), 3);
}

TEST_F(PreviewTest, PrintingAndSavingFailuresAreShownAndTheWindowStaysUsable) {
  Open(2);
  // The plain print button asks nothing: one copy, and empty page and printer texts. The status
  // line below shows that these mean both sheets and the default printer.
  form->btnPrint->click();
  ASSERT_EQ(output.prints.size(), 1u);
  EXPECT_EQ(output.prints[0].copies, 1);
  EXPECT_EQ(output.prints[0].pages, u"");
  EXPECT_EQ(output.prints[0].printer, u"");
  EXPECT_TRUE(output.prints[0].showProgress);
  EXPECT_EQ(output.prints[0].templatePath, u"/templates/1151001_5.01000_01.tif");
  // The viewer was cleared for the print, so the sheet is rendered again afterwards.
  EXPECT_EQ(output.renders.size(), 2u);
  EXPECT_TRUE(form->TiffViewer->isVisible());
  EXPECT_EQ(form->lblStatus->text(),
            QStringLiteral("Отправлено на принтер по умолчанию: 2 листа."));

  output.failPrinting = true;
  {
    // The click returns only after the error box has been closed, so the watcher's texts can be
    // compared straight after it. The inner block ends the watcher's timer before the next step.
    MessageBoxWatcher watcher;
    form->btnPrint->click();
    EXPECT_EQ(watcher.caption, QStringLiteral("Ошибка печати"));
    EXPECT_EQ(watcher.text, QStringLiteral("Неверное имя принтера."));
  }
  EXPECT_TRUE(form->isEnabled());
  EXPECT_TRUE(form->TiffViewer->isVisible());
  // The viewer is cleared before the outcome of the print is known, so the failed one also costs a
  // rendering.
  EXPECT_EQ(output.renders.size(), 3u);
  EXPECT_EQ(form->lblStatus->text(), QString()) << "a failed print sent nothing";

  const std::u16string target =
      FromQString(test::FilePath(output.folder, QStringLiteral("out.tif")));
  {
    MessageBoxWatcher watcher;
    // Called with a path directly, which leaves out the file dialog; the only modal window is the
    // error box.
    form->SaveToTiff(target);
    EXPECT_EQ(watcher.caption, QStringLiteral("Ошибка сохранения"));
    EXPECT_EQ(watcher.text, QStringLiteral("Запись отменена пользователем."));
  }
  // The attempt was passed on with its target before it failed.
  ASSERT_EQ(output.saves.size(), 1u);
  EXPECT_EQ(output.saves[0].target, target);
  EXPECT_TRUE(output.saves[0].showProgress);
  EXPECT_TRUE(form->isVisible());
}

// The page box, the scale box and a button each handle keys in their own way, so Escape is tried
// from all three. The saved state shows that this way of closing also stores the settings.
TEST_F(PreviewTest, EscapeClosesFromAnyControl) {
  for (int which = 0; which < 3; ++which) {
    Open(1);
    QWidget* targets[] = {form->txtPage, form->cbxScale->Combo(), form->btnPrint};
    targets[which]->setFocus();
    QTest::keyClick(targets[which], Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible()) << which;
    EXPECT_EQ(output.settings[u"State"], u"0");
  }
}

TEST_F(PreviewTest, OwnerWindowMustExist) {
  Open(1);
  // A number that belongs to no window must raise the error instead of being accepted as owner.
  const KavrinError e = test::FailureOf([&] { form->hWndParent(0x7fff1234); });
  EXPECT_EQ(e.Number(), 1400);
  EXPECT_EQ(e.Description(), u"Неверный дескриптор окна");
  QWidget host;
  host.show();
  form->hWndParent(static_cast<int64_t>(host.winId()));
  // Ownership is seen in the native window's transient parent. The form stays a top-level window
  // and does not become a child inside the host.
  EXPECT_EQ(form->windowHandle()->transientParent(), host.windowHandle());
  EXPECT_TRUE(form->isWindow());

  // On X11 a window of another program serves too (the root window stands in for one).
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    FILE* pipe = popen("xwininfo -root 2>/dev/null", "r");
    std::string info;
    char chunk[256];
    while (pipe && fgets(chunk, sizeof chunk, pipe)) info += chunk;
    if (pipe) pclose(pipe);
    // The id follows the label, which is 11 characters long, and is read as a hexadecimal number
    // up to the first character that doesn't fit. If the tool is absent or prints no id, this part
    // is passed over.
    const auto at = info.find("Window id: ");
    if (at != std::string::npos) {
      const int64_t root = std::stoll(info.substr(at + 11), nullptr, 16);
      form->hWndParent(root);
      ASSERT_NE(form->windowHandle()->transientParent(), nullptr);
      EXPECT_EQ(static_cast<int64_t>(form->windowHandle()->transientParent()->winId()), root);
    }
  }
}

// Tests both sides of the limit: 1000 sheets go straight to the save dialog, while 1001 show the
// warning first.
TEST_F(PreviewTest, SaveWarnsAbove1000SheetsAndNamesTheFileTif) {
  for (int sheets : {1000, 1001}) {
    // The fake output lives through both rounds, so its list is emptied for the count below to
    // stay 1.
    output.saves.clear();
    Open(sheets);
    ModalAnswers answers;
    answers.fileName = test::FilePath(output.folder, QStringLiteral("декларация"));
    form->btnSaveTiff->click();
    QStringList expected;
    if (sheets > 1000)
      expected << QStringLiteral(
          "Предупреждение: Сохранение более чем 1000 страниц займет длительное время");
    expected << QStringLiteral("Сохранить многостраничный файл");
    EXPECT_EQ(answers.seen, expected) << sheets;
    ASSERT_EQ(output.saves.size(), 1u);
    // A name typed without an extension gets ".tif": the file written is a TIFF.
    EXPECT_EQ(output.saves[0].target, FromQString(answers.fileName + QStringLiteral(".tif")));
    EXPECT_EQ(output.saves[0].pages, u"");
  }
}

TEST_F(PreviewTest, CtrlSSavesAndCtrlPOpensThePrintSettingsOnlyWhenTheButtonsAreThere) {
  // The printer source is static and outlives this test, so it is reset at the end; otherwise
  // later tests would get this list.
  frmPrintSettings::SetPrinterListSource([] {
    return std::vector<PrinterEntry>{{true, u"Forms"}};
  });
  Open(2);
  ModalAnswers answers;
  answers.fileName = test::FilePath(output.folder, QStringLiteral("all.tif"));
  answers.settings = [](frmPrintSettings& dialog) { dialog.reject(); };
  QTest::keyClick(form->txtPage, Qt::Key_S, Qt::ControlModifier);
  // Gives 15 timer ticks of 20 ms, enough to answer a dialog that opens only after the key call
  // has returned.
  QTest::qWait(300);
  QTest::keyClick(form->cbxScale->Combo(), Qt::Key_P, Qt::ControlModifier);
  QTest::qWait(300);
  EXPECT_EQ(answers.seen, (QStringList{QStringLiteral("Сохранить многостраничный файл"),
                                        QStringLiteral("Печать...")}));
  EXPECT_EQ(output.saves.size(), 1u);
  EXPECT_EQ(form->txtPage->text(), QStringLiteral("1"));  // neither key typed a letter
  // Without print permission the keys do nothing.
  form->AllowPrint(false);
  // Forgets the earlier windows, so that the list stays empty only if neither key opens one. The
  // wait that follows gives an unwanted window time to appear.
  answers.seen.clear();
  QTest::keyClick(form->TiffViewer, Qt::Key_P, Qt::ControlModifier);
  QTest::keyClick(form->TiffViewer, Qt::Key_S, Qt::ControlModifier);
  QTest::qWait(300);
  EXPECT_TRUE(answers.seen.isEmpty());
  frmPrintSettings::SetPrinterListSource({});
}

// Follows the choices from the settings dialog through the print request to the status line and
// the saved printer. A cancelled dialog must change none of them.
TEST_F(PreviewTest, PrintToUsesTheSettingsDialogsPrinterCopiesAndPages) {
  frmPrintSettings::SetPrinterListSource([] {
    return std::vector<PrinterEntry>{{false, u"Forms"}, {true, u"Бухгалтерия"}};
  });
  Open(3);
  ModalAnswers answers;
  answers.settings = [](frmPrintSettings& dialog) {
    dialog.cbPrinter->setFocus();
    // Index 1 is set first so that the Up key really moves the selection, to "Forms" at index 0.
    dialog.cbPrinter->ListIndex(1);
    QTest::keyClick(dialog.cbPrinter->Combo(), Qt::Key_Up);  // the user picks "Forms"
    dialog.txtList->setText(QStringLiteral("1-2"));
    dialog.txtCopies->setText(QStringLiteral("3"));
    dialog.btnOK->click();
  };
  // Returns only after the dialog has been answered, so the print request can be checked at once.
  form->btnPrintTo->click();
  ASSERT_EQ(output.prints.size(), 1u);
  EXPECT_EQ(output.prints[0].printer, u"Forms");
  EXPECT_EQ(output.prints[0].copies, 3);
  EXPECT_EQ(output.prints[0].pages, u"1-2");
  EXPECT_EQ(form->PrinterName(), u"Forms");
  // The status line tells where the job went and what it holds.
  EXPECT_EQ(form->lblStatus->text(),
            QStringLiteral("Отправлено на принтер «Forms»: 2 листа, 3 копии."));

  // Cancelled: nothing is printed and the printer stays.
  answers.settings = [](frmPrintSettings& dialog) { dialog.reject(); };
  form->btnPrintTo->click();
  EXPECT_EQ(output.prints.size(), 1u);
  EXPECT_EQ(form->PrinterName(), u"Forms");
  form->close();
  // The printer picked in the dialog is kept by the window and written to the settings on closing.
  EXPECT_EQ(output.settings[u"Printer"], u"Forms");
  frmPrintSettings::SetPrinterListSource({});
}

TEST_F(PreviewTest, PrintSettingsFailureIsShownAndTheWindowStays) {
  // The return type is spelled out because the body only raises and returns nothing, so it would
  // otherwise be deduced as void.
  frmPrintSettings::SetPrinterListSource(
      []() -> std::vector<PrinterEntry> { Raise(1722, u"Сервер печати «localhost» недоступен"); });
  Open(1);
  {
    MessageBoxWatcher watcher;
    form->btnPrintTo->click();
    EXPECT_EQ(watcher.caption, QStringLiteral("Ошибка печати"));
    // Only the cause is looked for, so the message may hold more text around it.
    EXPECT_TRUE(watcher.text.contains(QStringLiteral("Сервер печати «localhost» недоступен")))
        << watcher.text.toStdString();
  }
  EXPECT_TRUE(output.prints.empty());
  EXPECT_TRUE(form->isVisible());
  EXPECT_TRUE(form->isEnabled());
  frmPrintSettings::SetPrinterListSource({});
}

// The dialog chooses a folder, and the save gets that folder as its target. One request with an
// empty page text covers both sheets, so the window does not ask for each sheet separately.
TEST_F(PreviewTest, SaveSheetBySheetIntoAChosenFolder) {
  Open(2);
  ModalAnswers answers;
  answers.fileName = test::FilePath(output.folder);
  form->btnSaveTiffOneByOne->click();
  EXPECT_EQ(
      answers.seen,
      QStringList{QStringLiteral("Выберите директорию для постраничного сохранения tif-файлов")});
  ASSERT_EQ(output.saves.size(), 1u);
  // Compared as directories, so that a different spelling of the same path, such as a closing
  // slash, does not matter.
  EXPECT_EQ(QDir(ToQString(output.saves[0].target)), QDir(test::FilePath(output.folder)));
  EXPECT_EQ(output.saves[0].pages, u"");
  EXPECT_TRUE(output.saves[0].showProgress);
}
