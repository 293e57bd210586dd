/*
 * Tests the picture viewer as a shown widget: layout and scroll bars, fit modes, painting, key
 * events and focus. Sizes are mostly in twips, 1440 to the inch, and are turned into pixels with
 * the viewer's own screen factors, so the tests follow the screen's resolution. Pages are written
 * as TIFF files, loaded and deleted, then judged by the viewer's properties, by PlanPaint (the
 * source and destination rectangles) or by a grab of the painted widget. The last test measures
 * the ink of ruled lines to judge how scaling draws them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>

#include "TiffFixture.h"
#include "errors/TheError.h"
#include "support/FailureOf.h"
#include "viewer/PictureViewer.h"

namespace kavrinprt {
namespace {

using test::TempDir;
using test::TiffPage;
using test::WriteTiff;

// A shown viewer without a border, and a folder for its image files. Tests set a size with
// SizeInTwips and an image with Load; both can be repeated within a test.
class PictureViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    viewer.setBorderStyle(0);  // the client area is then the whole control
    viewer.show();
  }

  // Sizes the viewer's client area, given in twips, in whole screen pixels.
  void SizeInTwips(int width, int height) {
    // The size is rounded to whole pixels: at 15 twips a pixel 6000 twips become 400 pixels and
    // 4005 become 267. Multiples of 15 therefore lose nothing on such a screen.
    viewer.resize(static_cast<int>(std::lround(width / viewer.ScreenTwipsPerPixelX())),
                  static_cast<int>(std::lround(height / viewer.ScreenTwipsPerPixelY())));
  }

  void Load(const std::vector<TiffPage>& pages) {
    const auto file = folder / "page.tif";
    WriteTiff(file, pages);
    viewer.LoadFromFile(file.u16string());
    std::filesystem::remove(file);  // as the preview does: the viewer keeps its own copy
  }

  // Twips of a child control's current width or height.
  int WidthInTwips(const QWidget* widget) const {
    return static_cast<int>(std::lround(widget->width() * viewer.ScreenTwipsPerPixelX()));
  }
  int HeightInTwips(const QWidget* widget) const {
    return static_cast<int>(std::lround(widget->height() * viewer.ScreenTwipsPerPixelY()));
  }

  // Declared before the viewer, so the folder is removed only after the viewer is gone.
  TempDir folder;
  PictureViewer viewer;
};

// 96 dpi images measure 15 twips a pixel, 1500 x 3000 twips for 100 x 200 pixels.
const TiffPage kA4At300{2480, 3508, 300, 300, 0, true};
const TiffPage kNarrow{100, 200, 96, 96, 0};
// At 15 twips a pixel this is 6000 x 1500 twips.
const TiffPage kWide{400, 100, 96, 96, 0};

TEST_F(PictureViewerTest, LayoutAtAScaleAndInTheFitModes) {
  const struct {
    const char* name;
    TiffPage page;
    // The alignment is a set of edges: 1 right, 2 left, 4 bottom, 8 top. Two opposite edges
    // together mean a fit, so 3 fits the width, 12 the height and 15 both.
    int width, height, alignment;
    // Expected; a fit beside a scroll bar is computed from the bar's real size.
    bool hsb, vsb;
    // Left empty where the result depends on how thick the style draws a scroll bar. For the fit
    // to both, the factor is the smaller of 6000 / 1500 and 4005 / 3000, that is 1.335, giving
    // 2002.5 x 4005 twips.
    std::optional<int> displayW, displayH;
  } cases[] = {
      {"A4 at 300 dpi is its paper size", kA4At300, 6000, 7995, 0, true, true, 11904, 16838},
      {"fit the width beside the vertical bar", kNarrow, 6000, 4005, 3, false, true, {}, {}},
      {"fit both: all of it visible", kNarrow, 6000, 4005, 15, false, false, 2003, 4005},
      {"fit the height above the horizontal bar", kWide, 3000, 3000, 12, true, false, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The alignment must leave the fit mode of the case before first, because setCurrentScale
    // raises an error in a fit mode.
    viewer.setAlignment(0);
    viewer.setCurrentScale(1.0f);
    SizeInTwips(c.width, c.height);
    Load({c.page});
    // Set after the load, so the change of alignment alone has to lay the image out anew.
    viewer.setAlignment(c.alignment);
    EXPECT_EQ(viewer.Alignment(), c.alignment);
    EXPECT_EQ(!viewer.hsb()->isHidden(), c.hsb);
    EXPECT_EQ(!viewer.vsb()->isHidden(), c.vsb);
    if (c.displayW) {
      EXPECT_EQ(viewer.DisplayWidth(), *c.displayW);
    }
    if (c.displayH) {
      EXPECT_EQ(viewer.DisplayHeight(), *c.displayH);
    }
    // The image's size on paper in twips: 2480 pixels at 300 dpi are 2480 * 1440 / 300 = 11904.
    const double wt = c.page.width * 1440.0 / c.page.xdpi;
    const double ht = c.page.height * 1440.0 / c.page.ydpi;
    if (c.alignment == 3) {
      // Fitting the width makes the narrow image higher than the viewer, so the vertical bar
      // appears and its width must come off before the factor is computed.
      const double expected = (viewer.ScaleWidth() - WidthInTwips(viewer.vsb())) / wt;
      EXPECT_NEAR(viewer.CurrentScale(), expected, 1e-5);
      EXPECT_LE(viewer.DisplayWidth(), viewer.ScaleWidth() - WidthInTwips(viewer.vsb()));
    }
    if (c.alignment == 12) {
      const double expected = (viewer.ScaleHeight() - HeightInTwips(viewer.hsb())) / ht;
      EXPECT_NEAR(viewer.CurrentScale(), expected, 1e-5);
    }
    if (c.alignment == 15) {
      EXPECT_LE(viewer.DisplayWidth(), viewer.ScaleWidth());
      EXPECT_LE(viewer.DisplayHeight(), viewer.ScaleHeight());
    }
  }
}

TEST_F(PictureViewerTest, AViewerSmallerThanAScrollBarFitsToNothingNotBelow) {
  // 150 twips are 10 pixels at 15 twips a pixel. With a thicker bar, the viewer's size less the
  // bar would be negative, and so would a factor computed from it.
  SizeInTwips(150, 150);
  Load({kWide});
  for (int alignment : {3, 12, 15}) {
    viewer.setAlignment(alignment);
    EXPECT_GE(viewer.CurrentScale(), 0.0f) << alignment;
    EXPECT_GE(viewer.DisplayWidth(), 0) << alignment;
    EXPECT_GE(viewer.DisplayHeight(), 0) << alignment;
  }
}

TEST_F(PictureViewerTest, ScaleIsRefusedInAFitModeAndReadsTheFittedFactor) {
  SizeInTwips(6000, 4005);
  Load({kNarrow});
  for (int alignment : {3, 12, 15}) {
    viewer.setAlignment(alignment);
    const float fitted = viewer.CurrentScale();
    SCOPED_TRACE(testing::Message() << "alignment " << alignment);
    // If nothing is raised, FailureOf fails the test and returns number 0 with an empty text, so
    // the checks below fail as well.
    const KavrinError e = test::FailureOf([&] { viewer.setCurrentScale(2.0f); });
    // Cast to unsigned because the number has its top bit set and would be negative as a signed
    // 32-bit value.
    EXPECT_EQ(static_cast<uint32_t>(e.Number()), 0x80040001u);
    EXPECT_EQ(e.Description(),
              u"Невозможно установить масштаб изображения для текущего режима выравнивания");
    EXPECT_EQ(viewer.CurrentScale(), fitted) << "nothing changes";
  }
  viewer.setAlignment(12);
  // No bar takes any height here: at 1.335 the image is about 2003 twips wide in a viewer of 6000,
  // so the full 4005 count.
  EXPECT_NEAR(viewer.CurrentScale(), 4005.0 / 3000.0, 1e-5);
  viewer.setAlignment(0);  // the fitted scale stays in effect
  EXPECT_NEAR(viewer.CurrentScale(), 4005.0 / 3000.0, 1e-5);
  viewer.setCurrentScale(2.0f);
  EXPECT_EQ(viewer.CurrentScale(), 2.0f);
  EXPECT_EQ(viewer.DisplayWidth(), 3000);
  // The mode follows the scale: 1 when the image is enlarged, 3 when it is reduced.
  EXPECT_EQ(viewer.InterpolationMode(), 1);
  viewer.setCurrentScale(0.5f);
  EXPECT_EQ(viewer.InterpolationMode(), 3);
}

TEST_F(PictureViewerTest, ScrollBarsInThousandthsAreClampedAndEndAtTheImageEdge) {
  SizeInTwips(6000, 7995);
  Load({kA4At300});
  QScrollBar* vsb = viewer.vsb();
  const int visibleH = viewer.ScaleHeight() - HeightInTwips(viewer.hsb());
  // The maximum is the share of the image that does not fit, in thousandths. With a bar of 225
  // twips 7770 stay visible, and (16838 - 7770) / 16838 gives 539.
  EXPECT_EQ(vsb->maximum(), std::lround((16838.0 - visibleH) / 16838 * 1000));

  vsb->setValue(5);
  // One unit of scrolling is ten thousandths, and a positive one moves towards the start: 5 - 10
  // would be -5 and is held at 0. The next call, -2.5, then adds 25.
  viewer.ScrollVertical(1);
  EXPECT_EQ(vsb->value(), 0) << "not -5";
  viewer.ScrollVertical(-2.5f);
  EXPECT_EQ(vsb->value(), 25);
  vsb->setValue(vsb->maximum());
  viewer.ScrollVertical(-1);
  EXPECT_EQ(vsb->value(), vsb->maximum());
  viewer.ScrollHorizontal(-1);
  EXPECT_EQ(viewer.hsb()->value(), 10);

  // At the largest values the source rectangle ends at the image's edges.
  viewer.hsb()->setValue(viewer.hsb()->maximum());
  const PictureViewer::PaintPlan plan = viewer.PlanPaint();
  ASSERT_TRUE(plan.draw);
  EXPECT_NEAR(plan.source.y() + plan.source.height(), 3508, 1);
  EXPECT_NEAR(plan.source.x() + plan.source.width(), 2480, 1);

  // A smaller scale lowers the maximum and brings the value down with it.
  viewer.setCurrentScale(0.6f);
  EXPECT_LE(vsb->value(), vsb->maximum());
  // The bar stood at its old maximum, so it must land exactly on the new one. With the same 225
  // twip bar, 0.6 makes the image about 10103 twips high and the maximum falls from 539 to 231.
  EXPECT_EQ(vsb->value(), vsb->maximum());
  // Once the image fits, the bars go and scrolling does nothing.
  viewer.setCurrentScale(0.1f);
  // At 0.1 the image is about 1190 x 1684 twips and fits into 6000 x 7995.
  EXPECT_TRUE(vsb->isHidden());
  EXPECT_EQ(vsb->value(), 0);
  viewer.ScrollVertical(-3);
  EXPECT_EQ(vsb->value(), 0);
}

TEST_F(PictureViewerTest, AlignmentPlacesASmallImageAndResolutionKeepsProportions) {
  SizeInTwips(3000, 3000);  // 200 x 200 pixels at 15 twips a pixel
  const float tppX = viewer.ScreenTwipsPerPixelX();
  const float tppY = viewer.ScreenTwipsPerPixelY();
  Load({{60, 40, 96, 96, 0}});  // 900 x 600 twips
  // The room left beside the image, from the viewer's size in whole pixels: 200 pixels of 15 twips
  // are 3000, less 900 leaves 2100. In height 3000 less 600 leaves 2400.
  const int freeX = static_cast<int>(std::lround(3000 / tppX)) * static_cast<int>(tppX) - 900;
  const int freeY = static_cast<int>(std::lround(3000 / tppY)) * static_cast<int>(tppY) - 600;
  const struct {
    int alignment;
    int left, top;  // twips, before the conversion to pixels
  } cases[] = {{0, freeX / 2, freeY / 2}, {1, freeX, freeY / 2}, {2, 0, freeY / 2},
               {8, freeX / 2, 0},         {4, freeX / 2, freeY}, {2 + 8, 0, 0}};
  for (const auto& c : cases) {
    // An axis without an edge is centred. At 15 twips a pixel, alignment 0 puts the image at 1050
    // / 15 = 70 and 1200 / 15 = 80 pixels, and alignment 1 moves it right to 140.
    viewer.setAlignment(c.alignment);
    const PictureViewer::PaintPlan plan = viewer.PlanPaint();
    ASSERT_TRUE(plan.draw);
    EXPECT_EQ(plan.destination.topLeft(),
              QPoint(c.left / std::lround(tppX), c.top / std::lround(tppY)))
        << "alignment " << c.alignment;
    EXPECT_EQ(plan.source, QRect(0, 0, 60, 40));
  }

  // 200 x 100 pixels at 200 x 100 dpi are one inch square on paper.
  Load({{200, 100, 200, 100, 0}});
  viewer.setAlignment(2 + 8);
  EXPECT_FLOAT_EQ(viewer.ImageTwipsPerPixelX(), 7.2f);
  EXPECT_FLOAT_EQ(viewer.ImageTwipsPerPixelY(), 14.4f);
  EXPECT_EQ(viewer.DisplayWidth(), 1440);
  EXPECT_EQ(viewer.DisplayHeight(), 1440);
  const PictureViewer::PaintPlan square = viewer.PlanPaint();
  // The unequal resolutions are evened out in the destination, 96 x 96 pixels on a 96 dpi screen,
  // while the source rectangle stays in image pixels, 200 x 100.
  EXPECT_EQ(square.destination.size(), QSize(static_cast<int>(std::lround(1440 / tppX)),
                                             static_cast<int>(std::lround(1440 / tppY))));
  EXPECT_EQ(square.source, QRect(0, 0, 200, 100));
}

TEST_F(PictureViewerTest, KeepsItsOwnCopyOfTheFirstFrameAndPaintsIt) {
  SizeInTwips(3000, 3000);
  viewer.setAlignment(2 + 8);
  // Each page has its own grey, so the painted colour tells which one is shown: black is the
  // first, white the second.
  Load({{60, 40, 96, 96, 0}, {10, 10, 96, 96, 255}, {20, 20, 96, 96, 128}});
  // The viewer counts frames from 1, and 0 means that there is no image; cBitmap counts from 0.
  EXPECT_EQ(viewer.CurrentFrame(), 1);
  EXPECT_EQ(viewer.TotalFrames(), 1) << "the copy holds the first frame only";
  viewer.setCurrentFrame(3);  // recorded, though the copy has no such frame
  EXPECT_EQ(viewer.CurrentFrame(), 3);

  const QImage shot = viewer.grab().toImage();
  // The image lies at the top left and covers 60 x 40 pixels on a 96 dpi screen, so (30, 20) is
  // its middle and (100, 100) is background.
  EXPECT_EQ(shot.pixelColor(30, 20), QColor(Qt::black)) << "the first page, from memory";
  EXPECT_EQ(shot.pixelColor(100, 100), viewer.palette().window().color());

  viewer.Clear(true);
  EXPECT_EQ(viewer.CurrentFrame(), 0);
  EXPECT_EQ(viewer.TotalFrames(), 0);
  viewer.setCurrentFrame(2);
  EXPECT_EQ(viewer.CurrentFrame(), 0) << "no image, no frame";
  viewer.Clear(false);
  // The same point that was black before now shows the background.
  EXPECT_EQ(viewer.grab().toImage().pixelColor(30, 20), viewer.palette().window().color());
}

TEST_F(PictureViewerTest, AFileThatIsNoImageLeavesAnEmptyAreaWithoutAnError) {
  SizeInTwips(3000, 3000);
  const auto file = folder / "text.tif";
  std::ofstream(file) << "no picture here";
  EXPECT_NO_THROW(viewer.LoadFromFile(file.u16string()));
  // The current frame is 1 even after a failed load, so it does not tell whether there is an
  // image; the total of 0 and PlanPaint().draw do.
  EXPECT_EQ(viewer.CurrentFrame(), 1);
  EXPECT_EQ(viewer.TotalFrames(), 0);
  EXPECT_FALSE(viewer.PlanPaint().draw);
  EXPECT_TRUE(viewer.hsb()->isHidden());
  EXPECT_TRUE(viewer.vsb()->isHidden());
  const QImage shot = viewer.grab().toImage();
  EXPECT_EQ(shot.pixelColor(50, 50), viewer.palette().window().color());
  EXPECT_NO_THROW(viewer.LoadFromFile((folder / "missing.tif").u16string()));
  EXPECT_EQ(viewer.CurrentFrame(), 1);
}

TEST_F(PictureViewerTest, KeysAndClicksReachTheHostWithVirtualKeyCodes) {
  QSignalSpy down(&viewer, &PictureViewer::KeyDown);
  QSignalSpy up(&viewer, &PictureViewer::KeyUp);
  QSignalSpy press(&viewer, &PictureViewer::KeyPress);
  QSignalSpy click(&viewer, &PictureViewer::Click);
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // The shift value adds 1 for Shift, 2 for Ctrl and 4 for Alt. Keypad and main keys differ in
    // code: plus is 107 or 187, minus 109 or 189.
    int code, shift;
  } keys[] = {{Qt::Key_0, Qt::ControlModifier, 48, 2},
              {Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier, 107, 2},
              {Qt::Key_Equal, Qt::ControlModifier, 187, 2},
              {Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, 187, 3},
              {Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier, 109, 2},
              {Qt::Key_Minus, Qt::ControlModifier, 189, 2},
              {Qt::Key_A, Qt::ShiftModifier | Qt::ControlModifier, 65, 3},
              {Qt::Key_Return, Qt::NoModifier, 13, 0},
              {Qt::Key_PageDown, Qt::NoModifier, 34, 0},
              {Qt::Key_F5, Qt::AltModifier, 116, 4}};
  // QTest presses and releases the modifier keys around the key, as a keyboard does.
  auto withoutModifierKeys = [](QSignalSpy& spy) {
    QList<QList<QVariant>> events;
    for (const QList<QVariant>& e : spy) {
      const int16_t code = e.at(0).value<int16_t>();
      // 16, 17 and 18 are Shift, Ctrl and Alt themselves. Without this filter Ctrl+0 would count
      // as more than one event.
      if (code != 16 && code != 17 && code != 18) events.push_back(e);
    }
    // Emptied on each call, so the next key of the table starts from no events.
    spy.clear();
    return events;
  };
  for (const auto& k : keys) {
    QTest::keyClick(&viewer, k.key, k.modifiers);
    const QList<QList<QVariant>> pressed = withoutModifierKeys(down);
    ASSERT_EQ(pressed.size(), 1) << k.code;
    EXPECT_EQ(pressed.first(), (QList<QVariant>{int16_t(k.code), int16_t(k.shift)}));
    const QList<QList<QVariant>> released = withoutModifierKeys(up);
    ASSERT_EQ(released.size(), 1);
    EXPECT_EQ(released.first().at(0).value<int16_t>(), k.code);
  }
  // The keys of the table may have raised KeyPress too, so the count starts afresh.
  press.clear();
  QTest::keyClick(&viewer, Qt::Key_A);
  ASSERT_EQ(press.size(), 1);
  // KeyPress carries the character, 97 for a small a, where KeyDown gives the key's code, 65.
  EXPECT_EQ(press.takeFirst().at(0).value<int16_t>(), 'a');

  QTest::mouseClick(&viewer, Qt::LeftButton);
  EXPECT_EQ(click.size(), 1);

  // A key on a scroll bar is raised once, and the bar still steps.
  SizeInTwips(3000, 3000);
  Load({kA4At300});
  // The click on A above is still recorded here and would spoil the count of one.
  down.clear();
  QScrollBar* vsb = viewer.vsb();
  // A widget has the keyboard focus only while its window is the active one, and the focus checks
  // below rely on that.
  QApplication::setActiveWindow(&viewer);
  vsb->setFocus();
  QTest::keyClick(vsb, Qt::Key_Down);
  ASSERT_EQ(down.size(), 1);
  EXPECT_EQ(down.takeFirst().at(0).value<int16_t>(), 40);
  EXPECT_GT(vsb->value(), 0);

  // A bar that is hidden by a relayout hands the focus to the viewer.
  ASSERT_TRUE(vsb->hasFocus());
  // At 0.01 the image fits, so the bar is hidden while it holds the focus. Keys would otherwise no
  // longer reach the viewer.
  viewer.setCurrentScale(0.01f);
  EXPECT_TRUE(vsb->isHidden());
  EXPECT_TRUE(viewer.hasFocus());
}

}  // namespace
}  // namespace kavrinprt

namespace kavrinprt {
namespace {

// A 96 dpi bilevel image with a one-pixel black line in every third column.
std::filesystem::path WriteRuledImage(const test::TempDir& folder) {
  // Black lines at columns 0, 3, 6 up to 297, a hundred in all. 3780 dots per metre are 96 dpi
  // rounded to a whole number.
  QImage image(300, 120, QImage::Format_Grayscale8);
  image.fill(255);
  image.setDotsPerMeterX(3780);
  image.setDotsPerMeterY(3780);
  for (int x = 0; x < image.width(); x += 3)
    for (int y = 0; y < image.height(); ++y) image.setPixel(x, y, qRgb(0, 0, 0));
  const auto file = folder / "ruled.tif";
  // One bit a pixel loses nothing here, as the image holds just black and white.
  EXPECT_TRUE(
      image.convertToFormat(QImage::Format_Mono).save(QString::fromStdString(file), "TIFF"));
  return file;
}

// The darkness (255 - grey) of each screen column across the drawn image.
std::vector<int> ColumnDarkness(PictureViewer& viewer) {
  const QImage shown = viewer.grab().toImage().convertToFormat(QImage::Format_Grayscale8);
  // The plan's rectangle is relative to the contents area while the grab shows the whole widget,
  // so it is moved by the contents' corner.
  const QRect drawn = viewer.PlanPaint().destination.translated(viewer.contentsRect().topLeft());
  std::vector<int> darkness;
  // One row through the middle is enough, since the lines run the full height.
  const int y = drawn.center().y();
  for (int x = drawn.left(); x <= drawn.right(); ++x)
    darkness.push_back(255 - qGray(shown.pixel(x, y)));
  return darkness;
}

}  // namespace

TEST(PictureViewerDrawing, SmallerThanItsPixelsIsGreyNotBrokenAndLargerHasEvenLines) {
  test::TempDir folder;
  PictureViewer viewer;
  viewer.setBorderStyle(0);
  viewer.resize(400, 200);
  viewer.show();
  const auto file = WriteRuledImage(folder);
  viewer.LoadFromFile(file.u16string());
  viewer.setAlignment(0);

  // A third of its pixels: every screen column holds one line, so every column is grey.
  viewer.setCurrentScale(1.0f / 3.0f);
  const std::vector<int> small = ColumnDarkness(viewer);
  ASSERT_GE(small.size(), 90u);
  // One black pixel in three averages to a darkness of 255 / 3 = 85, well inside both limits.
  // Picking single pixels instead would give 0 or 255. The two edge columns are left out.
  for (size_t x = 1; x + 1 < small.size(); ++x) {
    EXPECT_GT(small[x], 40) << "column " << x << " lost its line";
    EXPECT_LT(small[x], 200) << "column " << x << " is not averaged";
  }
  // The copy drawn is made once for the image and the scale, not on each paint or scroll.
  const int copies = viewer.ScaledCopies();
  viewer.repaint();
  ColumnDarkness(viewer);
  // A repaint and another grab at the same scale must use the copy already made.
  EXPECT_EQ(viewer.ScaledCopies(), copies);
  viewer.setCurrentScale(0.5f);
  // The count is read after a paint; a new scale may cost one new copy and no more.
  ColumnDarkness(viewer);
  EXPECT_EQ(viewer.ScaledCopies(), copies + 1);

  // 2.5 times: each line keeps the same weight, wherever it falls between screen pixels.
  viewer.resize(800, 200);
  // The image is now about 750 columns wide, which the widened viewer shows without scrolling
  // sideways.
  viewer.setCurrentScale(2.5f);
  const std::vector<int> large = ColumnDarkness(viewer);
  // The ink of each line: the columns halfway to its neighbours (lines are 7.5 columns apart,
  // each 2.5 wide).
  std::vector<int> lines;
  for (int k = 1; 7.5 * k + 5 < large.size(); ++k) {
    lines.push_back(0);
    for (int x = std::lround(7.5 * k - 2.5); x < std::lround(7.5 * k + 5); ++x)
      lines.back() += large[x];
  }
  ASSERT_GE(lines.size(), 10u);
  // The first and last windows are left out, so effects at the image's edges do not count.
  const auto [least, most] = std::minmax_element(lines.begin() + 1, lines.end() - 1);
  // An even line holds about 2.5 * 255 = 638 of ink, so a spread of about 80 is allowed. Lines
  // drawn 2 or 3 whole columns wide would hold 510 or 765 and fail.
  EXPECT_LE(*most - *least, *most / 8) << "cell lines of uneven width";
}

}  // namespace kavrinprt
