// The preview window on a real X server, with openbox framing it or with no window manager,
// driven by real key and mouse events (xdotool): Enter in the two boxes, the keys of a
// document viewer, Ctrl+P, the pointer, and the window's bounds over reopens.
//
//   preview_x11_tests --window-manager=openbox|none
#include <gtest/gtest.h>

#include <QApplication>
#include <QImageWriter>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "PreviewFixture.h"
#include "XSession.h"
#include "environment/Constants.h"
#include "environment/Registry.h"
#include "preview/frmPreview.h"
#include "support/CupsServer.h"
#include "support/ScopedEnv.h"
#include "uicontrols/UIComboBox.h"
#include "viewer/PictureViewer.h"
#include "viewer/frmPrintSettings.h"

using namespace kavrinprt;
using kavrinprt::test::ClickOn;
using kavrinprt::test::FakeOutput;
using kavrinprt::test::FocusWindow;
using kavrinprt::test::OuterBoundsFromX;
using kavrinprt::test::Pause;
using kavrinprt::test::Screenshot;
using kavrinprt::test::SheetsDocument;
using kavrinprt::test::XDo;
using kavrinprt::test::XSession;

// The application reacts to the X server's events in its own time: a check waits for it.
#define EXPECT_SOON(condition) \
  EXPECT_TRUE(QTest::qWaitFor([&] { return (condition); }, 3000)) << #condition

namespace {

// Every setting these tests save or read back sits in this section, so Read and Save take only the
// key.
constexpr std::u16string_view kSection = u"Interface.PreviewWindow";

// A form sheet as the engine renders one: A4 at 200 dpi, bilevel, thin cell lines and
// small captions, and the sheet number large.
void WriteFormSheet(const std::u16string& path, int sheet) {
  // The size and the 7874 dots per metre agree: 1654 / 200 inch is 210 mm, the width of A4.
  // FitToHeightShowsTheWholeSheetReadably repeats 1654, 2339 and the line positions below as plain
  // numbers, so a change here has to be made there too.
  QImage image(1654, 2339, QImage::Format_Grayscale8);
  image.fill(255);
  image.setDotsPerMeterX(7874);
  image.setDotsPerMeterY(7874);
  {
    // The painter lives in its own block so that it has ended before the image is converted and
    // written.
    QPainter p(&image);
    p.setPen(QPen(Qt::black, 1));
    // The last horizontal line is at y = 2140, and the 31 vertical ones stand at x = 150, 195 and
    // so on to 1500.
    for (int y = 400; y < 2200; y += 60) p.drawLine(150, y, 1500, y);
    for (int x = 150; x <= 1500; x += 45) p.drawLine(x, 400, x, 2160);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(26);
    p.setFont(font);
    for (int row = 0; row < 6; ++row)
      p.drawText(160, 240 + row * 28, QStringLiteral("Номер корректировки  Отчётный период"));
    font.setPixelSize(160);
    p.setFont(font);
    p.drawText(QRect(0, 2160, 1654, 179), Qt::AlignCenter, QStringLiteral("Лист %1").arg(sheet));
  }
  QImageWriter writer(ToQString(path), "tiff");
  writer.write(image.convertToFormat(QImage::Format_Mono));
}

// Each test gets its own settings folder, a three-sheet document and no window; a test calls Open
// itself, after saving whatever settings the window is to start from. Open may be called again
// after CloseWithEscape, and the settings carry over between the two.
class XPreviewTest : public ::testing::Test {
 protected:
  // The window's state goes to a settings folder of the test, never the user's.
  test::TempDir store{"kvxstore"};
  // Members are initialised in the order they are declared, so store has to stand above this line,
  // which reads its path.
  test::ScopedEnv registry{"KAVRINPRT_REGISTRY", store.Path().string()};
  FakeOutput output;
  std::unique_ptr<XmlDocument> document = SheetsDocument(3);
  // Declared after the document so that it is destroyed first: the window is given only a bare
  // pointer to it.
  std::unique_ptr<frmPreview> form;

  void SetUp() override {
    // When the server or openbox failed to start, main still runs the tests inside the session
    // object, so Current() is set and Failure() gives the reason.
    if (!XSession::Current() || !XSession::Current()->Running())
      GTEST_SKIP() << (XSession::Current() ? XSession::Current()->Failure() : "no X session");
  }
  void TearDown() override {
    // The window goes first, then the pause lets its last events be handled before the next test
    // opens another.
    form.reset();
    Pause(100);
  }

  static std::u16string Read(std::u16string_view key) {
    return GetSetting(kSettingsApplication, kSection, key, u"<none>");
  }
  static void Save(std::u16string_view key, std::u16string_view value) {
    SaveSetting(kSettingsApplication, kSection, key, value);
  }

  // A preview over the real settings store, shown, framed and given the input focus.
  void Open() {
    PreviewServices services = output.Services();
    // A copy of the fake's function is taken before the member is replaced; the new one calls the
    // copy and then writes over its result.
    auto render = services.PrintToTiff;
    services.PrintToTiff = [render](const std::u16string& text, const std::u16string& pages,
                                    const std::u16string& tiff, const std::u16string& target,
                                    bool progress) {
      render(text, pages, tiff, target, progress);
      // The sheet number is read from the page text: "2" draws the sheet marked 2. With empty page
      // text the fake's own output stays, and std::stoi would throw on it.
      if (!pages.empty()) WriteFormSheet(target, std::stoi(ToUtf8(pages)));
    };
    services.GetSetting = [](std::u16string_view key, std::u16string_view fallback) {
      return GetSetting(kSettingsApplication, kSection, key, fallback);
    };
    services.SaveSetting = [](std::u16string_view key, std::u16string_view value) {
      SaveSetting(kSettingsApplication, kSection, key, value);
    };
    services.DefaultPrinterName = [] { return std::u16string(u"Forms"); };
    form = std::make_unique<frmPreview>(services);
    form->theDataAndTiff(document.get(), u"/templates/1151001_5.01000_01.tif");
    form->DataFileName(u"Декларация");
    form->AllowPrint(true);
    form->show();
    // The order matters: the window has to be on the screen, then have its final bounds, before it
    // is given the focus and its geometry is measured.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->BoundsSettled(); }, 5000));
    Pause(200);
    FocusWindow(form.get());
  }

  // Closes the window with the Esc key, as a user does.
  void CloseWithEscape() {
    FocusWindow(form.get());
    XDo({QStringLiteral("key"), QStringLiteral("Escape")});
    // The condition reads the form after it has closed, so the object is released only once the
    // wait is over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 3000));
    form.reset();
    Pause(100);
  }

  // Types into a box of the window: a click into it, all of it selected, the keys.
  void TypeInto(QWidget* box, const QString& text, const QString& enter) {
    ClickOn(box);
    // Selecting all makes the typed text replace the old: "2" typed into a box showing "1" leaves
    // "2" and not "12".
    XDo({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    XDo({QStringLiteral("type"), text});
    // The caller names the key, because Return and KP_Enter reach Qt as two different keys,
    // Key_Return and Key_Enter.
    XDo({QStringLiteral("key"), enter});
    Pause(200);
  }

  int32_t Percent() const {
    // The scale can also hold something other than a number, such as a fit to the window; that
    // gives -1, which equals no percentage the tests expect.
    const auto* number = std::get_if<int32_t>(&form->theScale());
    return number ? *number : -1;
  }

  static QRect Available() { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

}  // namespace

TEST_F(XPreviewTest, EnterInThePageBoxGoesToTheSheetAndTheWindowStays) {
  Open();
  TypeInto(form->txtPage, QStringLiteral("2"), QStringLiteral("Return"));
  EXPECT_SOON(form->thePage() == 2);
  // The wait above ends as soon as the page changes, so this pause leaves time for a close that
  // would follow it.
  Pause(300);
  EXPECT_TRUE(form->isVisible()) << "Enter closed the window";
  EXPECT_EQ(form->txtPage->text(), QStringLiteral("2"));
  Screenshot(QStringLiteral("page-box-2-return"));
  TypeInto(form->txtPage, QStringLiteral("3"), QStringLiteral("KP_Enter"));
  EXPECT_SOON(form->thePage() == 3);
  EXPECT_TRUE(form->isVisible());
  // A number that is no sheet puts the current one back.
  TypeInto(form->txtPage, QStringLiteral("9"), QStringLiteral("Return"));
  EXPECT_TRUE(form->isVisible());
  EXPECT_SOON(form->txtPage->text() == QStringLiteral("3"));
  EXPECT_EQ(form->thePage(), 3);
}

TEST_F(XPreviewTest, EnterInTheScaleBoxSetsTheScaleAndTheWindowStays) {
  Open();
  TypeInto(form->cbxScale->Edit(), QStringLiteral("120"), QStringLiteral("Return"));
  EXPECT_SOON(Percent() == 120);
  Pause(300);
  EXPECT_TRUE(form->isVisible()) << "Enter closed the window";
  // The text was typed without a percent sign; the box is expected to rewrite it in its own form.
  EXPECT_EQ(form->cbxScale->Text(), u"120%");
  // A space before the sign has to be accepted as well, and the keypad's Enter has to act as
  // Return does.
  TypeInto(form->cbxScale->Edit(), QStringLiteral("75 %"), QStringLiteral("KP_Enter"));
  EXPECT_SOON(Percent() == 75);
  EXPECT_TRUE(form->isVisible());
  Screenshot(QStringLiteral("scale-box-75-enter"));
  // In a dialog, Enter that a box does not consume presses the default button, so a default button
  // could close the window from either box.
  for (QPushButton* button : form->findChildren<QPushButton*>()) {
    EXPECT_FALSE(button->isDefault()) << button->objectName().toStdString();
  }
}

TEST_F(XPreviewTest, KeypadZoomKeysZoomAndTypeNothingIntoTheBoxes) {
  Open();
  // A known start makes the steps exact: each key press moves the scale by 10, from 100 to 110 to
  // 120 and back down.
  form->theScale(int32_t{100});
  ClickOn(form->txtPage);
  XDo({QStringLiteral("key"), QStringLiteral("ctrl+KP_Add")});
  EXPECT_SOON(Percent() == 110);
  XDo({QStringLiteral("key"), QStringLiteral("ctrl+KP_Add")});
  EXPECT_SOON(Percent() == 120);
  // The box has the focus while the keys arrive, so a plus sign let through would show in its
  // text.
  EXPECT_EQ(form->txtPage->text(), QStringLiteral("1"));
  ClickOn(form->cbxScale->Edit());
  XDo({QStringLiteral("key"), QStringLiteral("ctrl+KP_Subtract")});
  EXPECT_SOON(Percent() == 110);
  EXPECT_EQ(form->cbxScale->Text(), u"110%");
  // The minus of the main keyboard has to do the same as the one on the keypad.
  XDo({QStringLiteral("key"), QStringLiteral("ctrl+minus")});
  EXPECT_SOON(Percent() == 100);
  EXPECT_EQ(form->cbxScale->Text(), u"100%");
  EXPECT_EQ(form->txtPage->text(), QStringLiteral("1"));
  EXPECT_TRUE(form->isVisible());
}

TEST_F(XPreviewTest, PageKeysChangeSheetsAndArrowsScroll) {
  Open();
  form->theScale(int32_t{100});
  ClickOn(form->TiffViewer);
  // Next and Prior are the X names of the Page Down and Page Up keys.
  XDo({QStringLiteral("key"), QStringLiteral("Next")});
  EXPECT_SOON(form->thePage() == 2);
  EXPECT_EQ(form->txtPage->text(), QStringLiteral("2"));
  Screenshot(QStringLiteral("page-down"));
  XDo({QStringLiteral("key"), QStringLiteral("End")});
  EXPECT_SOON(form->thePage() == 3);
  XDo({QStringLiteral("key"), QStringLiteral("Next")});  // stays on the last sheet
  EXPECT_SOON(form->thePage() == 3);
  XDo({QStringLiteral("key"), QStringLiteral("Home")});
  EXPECT_SOON(form->thePage() == 1);
  XDo({QStringLiteral("key"), QStringLiteral("Prior")});
  // The first sheet was already shown, so this condition can hold at once; the pause inside XDo is
  // what gives the key time to act.
  EXPECT_SOON(form->thePage() == 1);
  // PgDn from the page box too.
  ClickOn(form->txtPage);
  XDo({QStringLiteral("key"), QStringLiteral("Next")});
  EXPECT_SOON(form->thePage() == 2);

  ClickOn(form->TiffViewer);
  QScrollBar* bar = form->TiffViewer->vsb();
  ASSERT_TRUE(bar->isVisible());
  XDo({QStringLiteral("key"), QStringLiteral("Down")});
  // One arrow press is 30 pixels. The exact value also requires that the bar stood at 0 after the
  // change of sheet.
  EXPECT_SOON(bar->value() == 30);
  // Space goes a screen on, Shift+Space back, as far as the bar goes.
  XDo({QStringLiteral("key"), QStringLiteral("space")});
  // Both ends are clamped. With a page step of 700 and a maximum of 1000 the bar goes from 30 to
  // 730 and back to 30; with a maximum of 500 it goes to 500 and then back to 0.
  const int screenOn = std::min(30 + bar->pageStep(), bar->maximum());
  EXPECT_SOON(bar->value() == screenOn);
  XDo({QStringLiteral("key"), QStringLiteral("shift+space")});
  EXPECT_SOON(bar->value() == std::max(screenOn - bar->pageStep(), 0));
  XDo({QStringLiteral("key"), QStringLiteral("Down")});
  XDo({QStringLiteral("key"), QStringLiteral("Down")});
  XDo({QStringLiteral("key"), QStringLiteral("Up")});
  // Two steps down and one up leave a net 30, provided the bar has room for 60 below where it
  // stood.
  EXPECT_SOON(bar->value() == std::max(screenOn - bar->pageStep(), 0) + 30);
}

TEST_F(XPreviewTest, CtrlPOpensThePrintSettingsAndEscapeLeavesThePreview) {
  kavrinprt::test::CupsServer cups;
  if (!cups.Running()) GTEST_SKIP() << cups.Failure();
  // The queue has the name that Open gives as the default printer, and it exists before the window
  // does.
  cups.AddPdfQueue("Forms");
  cups.SetDefault("Forms");
  Open();
  QString seen;
  bool closedByEscape = false;
  QTimer watcher;
  // The modal dialog runs its own event loop inside the XDo call that sends Ctrl+P, so the code
  // after that call waits until the dialog closes. The dialog therefore has to be examined and
  // closed from a timer.
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<frmPrintSettings*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible() || !seen.isEmpty()) return;
    // Stopped before the first Pause, which handles events and would let the timer enter this
    // function again.
    watcher.stop();
    seen = dialog->windowTitle();
    Pause(300);
    Screenshot(QStringLiteral("ctrl-p"));
    FocusWindow(dialog);
    XDo({QStringLiteral("key"), QStringLiteral("Escape")});
    closedByEscape = QTest::qWaitFor([&] { return !dialog->isVisible(); }, 2000);
    // If Escape did not work the dialog is closed from code, so that the test reports a failure
    // and does not hang.
    if (!closedByEscape) dialog->reject();
  });
  watcher.start(50);
  ClickOn(form->TiffViewer);
  XDo({QStringLiteral("key"), QStringLiteral("ctrl+p")});
  EXPECT_TRUE(QTest::qWaitFor([&] { return !seen.isEmpty(); }, 5000));
  Pause(200);
  EXPECT_EQ(seen, QStringLiteral("Печать..."));
  EXPECT_TRUE(closedByEscape);
  EXPECT_TRUE(form->isVisible());
  // Opening the dialog and leaving it must send nothing to the printer.
  EXPECT_TRUE(output.prints.empty());
}

TEST_F(XPreviewTest, FirstOpenIsCentredWhollyOnTheScreenAndReopensKeepTheBounds) {
  const QRect area = Available();
  Open();
  Screenshot(QStringLiteral("first-open"));
  const QRect first = form->frameGeometry();
  EXPECT_TRUE(area.contains(first)) << first.x() << "," << first.y() << " " << first.width()
                                    << "x" << first.height();
  // Qt's idea of the frame is compared with what the X server reports, since the two can differ
  // until the window manager's events are handled.
  EXPECT_SOON(OuterBoundsFromX(form.get()) == first);
  EXPECT_NEAR(first.height(), area.height() * 0.85, 2);
  EXPECT_NEAR(first.center().x(), area.center().x(), 2);
  EXPECT_NEAR(first.center().y(), area.center().y(), 2);
  // As wide as the A4 sheet at that height with the viewer's margins and the frame, or as
  // the row of controls where that is wider.
  const double sheetWidth =
      form->TiffViewer->height() * 210.0 / 297.0 + 10 + (first.width() - form->width());
  // At 96 dpi 10500 twips are 700 pixels. A viewer 800 pixels high needs about 566 + 10 and the
  // frame, so there the row of controls decides the width.
  EXPECT_NEAR(first.width(), std::max(sheetWidth, double(TwipsToPixelsX(10500))), 12);
  CloseWithEscape();
  const std::u16string width = Read(u"Width"), height = Read(u"Height");
  const std::u16string left = Read(u"Left"), top = Read(u"Top");
  // The outer size is what gets saved, with the frame counted in.
  EXPECT_EQ(width, DecimalText(RoundHalfEven(PixelsToTwipsX(first.width()))));
  EXPECT_EQ(height, DecimalText(RoundHalfEven(PixelsToTwipsY(first.height()))));
  // Several rounds, because an error of one frame's width or one rounding step would add up and
  // move the window a little further each time.
  for (int reopen = 1; reopen <= 3; ++reopen) {
    SCOPED_TRACE(reopen);
    Open();
    EXPECT_SOON(form->frameGeometry() == first);
    EXPECT_SOON(OuterBoundsFromX(form.get()) == first);
    CloseWithEscape();
    EXPECT_EQ(Read(u"Width"), width);
    EXPECT_EQ(Read(u"Height"), height);
    EXPECT_EQ(Read(u"Left"), left);
    EXPECT_EQ(Read(u"Top"), top);
  }
}

TEST_F(XPreviewTest, SavedBoundsOffTheScreenOrTooLargeComeWhollyOntoIt) {
  const QRect area = Available();
  struct Case {
    const char16_t *left, *top, *width, *height;
  };
  // In pixels at 96 dpi: a left edge at 2667, beyond the 1280 of the test screen; a size of 2000
  // by 2000; and a top at 933 with a height of 200, where the smallest height allowed is 360.
  const Case cases[] = {
      {u"40000", u"3000", u"9000", u"7000"},   // on a screen to the right that is gone
      {u"1500", u"1500", u"30000", u"30000"},  // larger than the screen
      {u"1500", u"14000", u"9000", u"3000"},   // below the bottom: the minimum height
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.left) + " " + ToUtf8(c.top));
    Save(u"Left", c.left);
    Save(u"Top", c.top);
    Save(u"Width", c.width);
    Save(u"Height", c.height);
    Open();
    EXPECT_SOON(area.contains(OuterBoundsFromX(form.get())));
    // Read again after the wait, so that the checks below and their messages all use one set of
    // bounds.
    const QRect outer = OuterBoundsFromX(form.get());
    EXPECT_TRUE(area.contains(outer))
        << outer.x() << "," << outer.y() << " " << outer.width() << "x" << outer.height();
    EXPECT_GE(outer.width(), TwipsToPixelsX(7470));
    EXPECT_GE(outer.height(), TwipsToPixelsY(5400));
    // One side is a string view, so this compares the characters and not the two pointers.
    if (c.left == std::u16string_view(u"40000")) {  // opens as a first window does
      EXPECT_NEAR(outer.height(), area.height() * 0.85, 2);
      EXPECT_NEAR(outer.center().x(), area.center().x(), 2);
    }
    Screenshot(QStringLiteral("restored-%1").arg(ToQString(c.left)));
    CloseWithEscape();
  }
}

TEST_F(XPreviewTest, MaximizedWindowReturnsToItsSavedBounds) {
  // State 2 is a maximized window and 0 a normal one, as the checks below show.
  Save(u"State", u"2");
  Save(u"Left", u"3000");
  Save(u"Top", u"1500");
  Save(u"Width", u"9000");
  Save(u"Height", u"8010");
  Open();
  EXPECT_TRUE(form->isMaximized());
  Screenshot(QStringLiteral("maximized"));
  form->showNormal();  // the window manager restores the normal bounds
  // All four numbers are multiples of 15, the twips in a pixel at 96 dpi, so they become 200, 100,
  // 600 and 534 without rounding and can be saved back unchanged.
  const QRect saved = TwipsToPixels(3000, 1500, 9000, 8010);
  EXPECT_SOON(!form->isMaximized() && OuterBoundsFromX(form.get()) == saved);
  CloseWithEscape();
  EXPECT_EQ(Read(u"State"), u"0");
  EXPECT_EQ(Read(u"Width"), u"9000");
  EXPECT_EQ(Read(u"Height"), u"8010");
}

TEST_F(XPreviewTest, TheMinimumIsTheOuterSize) {
  Open();
  // The request goes straight to the window through X, past Qt, and asks for far less than the
  // minimum.
  XDo({QStringLiteral("windowsize"), QString::number(form->winId()), QStringLiteral("100"),
       QStringLiteral("100")});
  // 498 by 360 pixels at 96 dpi, measured with the frame, so the client area may be smaller than
  // this.
  const QSize minimum(TwipsToPixelsX(7470), TwipsToPixelsY(5400));
  EXPECT_SOON(OuterBoundsFromX(form.get()).size() == minimum);
  Screenshot(QStringLiteral("minimum"));
}

TEST_F(XPreviewTest, DragPansAndCtrlWheelZoomsAroundThePointer) {
  Open();
  // At this scale the sheet is larger than the viewer, which gives the drag something to move.
  form->theScale(int32_t{200});
  Pause(100);
  QScrollBar* vertical = form->TiffViewer->vsb();
  QScrollBar* horizontal = form->TiffViewer->hsb();
  ASSERT_TRUE(vertical->isVisible());
  const QPoint centre = form->TiffViewer->mapToGlobal(form->TiffViewer->rect().center());
  auto moveTo = [](QPoint p) { kavrinprt::test::MovePointer(p); };
  moveTo(centre);
  XDo({QStringLiteral("mousedown"), QStringLiteral("1")});
  // The drag is sent as two moves, as a hand would make it. Pulling the sheet upwards raises the
  // value of the vertical bar.
  moveTo(centre - QPoint(0, 60));
  moveTo(centre - QPoint(40, 120));
  XDo({QStringLiteral("mouseup"), QStringLiteral("1")});
  EXPECT_SOON(vertical->value() > 0);
  const int dragged = vertical->value();

  // The sheet's pixel under the pointer stays under it while the scale changes.
  const QPoint pointer = form->TiffViewer->mapFromGlobal(centre);
  const QPointF before = form->TiffViewer->ImagePointAt(pointer);
  XDo({QStringLiteral("keydown"), QStringLiteral("ctrl")});
  // Button 4 is one notch of the wheel upwards in X; with Ctrl held it has to add 10 to the scale.
  XDo({QStringLiteral("click"), QStringLiteral("4")});
  XDo({QStringLiteral("keyup"), QStringLiteral("ctrl")});
  EXPECT_SOON(Percent() == 210);
  const QPointF after = form->TiffViewer->ImagePointAt(pointer);
  EXPECT_NEAR(after.y(), before.y(), 6);
  // Without a horizontal bar the sheet cannot be scrolled sideways, so its x position is not
  // compared.
  if (horizontal->isVisible()) {
    EXPECT_NEAR(after.x(), before.x(), 6);
  }
  // An unchanged bar would mean that the sheet grew from its top edge and not around a point in
  // view.
  EXPECT_NE(vertical->value(), dragged);
}

TEST_F(XPreviewTest, FitToHeightShowsTheWholeSheetReadably) {
  // The setting holds the name of a fit mode in place of a number, and the box shows that mode's
  // caption.
  Save(u"Scale", u"GetScaleByHeight");
  Open();
  EXPECT_EQ(form->cbxScale->Text(), u"По высоте окна");
  EXPECT_FALSE(form->TiffViewer->vsb()->isVisible());
  Pause(200);
  Screenshot(QStringLiteral("fit-height"));
  // The cell lines, one pixel of 200 dpi, are grey at a third of that: none vanishes.
  const QImage shown =
      form->TiffViewer->grab().toImage().convertToFormat(QImage::Format_Grayscale8);
  const PictureViewer::PaintPlan plan = form->TiffViewer->PlanPaint();
  // The plan's rectangle is shifted by the corner of the contents area, because the grabbed
  // picture covers the whole widget with its border.
  const QRect sheet = plan.destination.translated(form->TiffViewer->contentsRect().topLeft());
  // Row 1200 of the sheet lies between the lines at 1180 and 1240, so only vertical lines cross
  // it.
  const int row = sheet.top() + sheet.height() * 1200 / 2339;  // between two ruled lines
  int columns = 0, white = 0;
  for (int x = 150; x <= 1500; x += 45) {
    // Adding half the divisor rounds to the nearest pixel. For a sheet shown 551 wide, x = 150
    // gives (82650 + 827) / 1654 = 50.
    const int px = sheet.left() + (x * sheet.width() + 1654 / 2) / 1654;
    // The neighbours on both sides count too, since smoothing and rounding may put the line one
    // pixel off.
    int darkest = 255;
    for (int dx = -1; dx <= 1; ++dx)
      darkest = std::min<int>(darkest, qGray(shown.pixel(px + dx, row)));
    ++columns;
    // White is 255. A black line spread over a pixel three times its width gives about 170, well
    // under the limit, while a line skipped in scaling leaves plain white.
    if (darkest > 235) ++white;
  }
  EXPECT_EQ(white, 0) << white << " of " << columns << " cell lines vanished";
}

// The program's own option is taken out before GoogleTest and Qt see the arguments; the listing
// option stays in, as GoogleTest has to act on it.
int main(int argc, char** argv) {
  bool listing = false, windowManager = true;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) listing = true;
    if (std::strcmp(argv[i], "--window-manager=none") == 0) {
      windowManager = false;
      continue;
    }
    if (std::strcmp(argv[i], "--window-manager=openbox") == 0) continue;
    rest.push_back(argv[i]);
  }
  int count = static_cast<int>(rest.size());
  // The closing null is added after the count is taken, as argv has one that argc leaves out.
  rest.push_back(nullptr);
  testing::InitGoogleTest(&count, rest.data());
  // Listing returns before any server is started, so it works on a machine without Xvfb.
  if (listing) return RUN_ALL_TESTS();
  // The X session and Qt's runtime folder are the whole run's, set up here before the first
  // test: the application connects to the display once, at its start.
  kavrinprt::test::TempDir folder("kvx11");
  // The XDG rules require the runtime folder to be open to its owner alone.
  chmod(folder.Path().c_str(), 0700);
  const kavrinprt::test::ScopedEnv runtime("XDG_RUNTIME_DIR", folder.Path().string());
  int result = 1;
  {
    // Made before the application, which reads the display from the environment, and destroyed
    // after it, so the server outlives Qt's connection.
    XSession session(windowManager, folder.Path().string());
    if (!session.Running()) {
      // Every test skips and says why.
      std::fprintf(stderr, "%s\n", session.Failure().c_str());
      return RUN_ALL_TESTS();
    }
    QApplication app(count, rest.data());
    result = RUN_ALL_TESTS();
  }
  return result;
}
