// The preview window's state kept in the per-user settings of the registry store: a test
// store folder (KAVRINPRT_REGISTRY) per test, windows opened and closed for real.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QScreen>
#include <QTest>

#include <cstdlib>

#include "PreviewFixture.h"
#include "environment/Constants.h"
#include "environment/Registry.h"
#include "preview/frmPreview.h"
#include "support/ScopedEnv.h"
#include "uicontrols/UIComboBox.h"

using namespace kavrinprt;
using kavrinprt::test::FakeOutput;
using kavrinprt::test::SheetsDocument;

namespace {

// Every read and write of these tests names this section, because the window's settings callbacks
// pass only a key. A test and the window it opens therefore see the same values.
constexpr std::u16string_view kSection = u"Interface.PreviewWindow";

// The members are built in declaration order: the folder first, then the environment variable that
// points the registry at it, so the first Save of a test already lands there. GoogleTest builds a
// new fixture for each test, so no saved value carries over.
class PreviewStateTest : public ::testing::Test {
 protected:
  test::TempDir store{"kvstate"};
  test::ScopedEnv registry{"KAVRINPRT_REGISTRY", store.Path().string()};
  FakeOutput output;
  // The window receives this as a raw pointer. Tests hold their windows as locals, so those are
  // destroyed before the fixture frees the document.
  std::unique_ptr<XmlDocument> document = SheetsDocument(1);

  void SetUp() override {
    // Numbers are read and written in the user's convention: a Russian user's here.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  }
  // The default locale belongs to the whole process, so it is put back for the tests that run
  // afterwards.
  void TearDown() override { QLocale::setDefault(QLocale::c()); }

  static void Save(std::u16string_view key, std::u16string_view value) {
    SaveSetting(kSettingsApplication, kSection, key, value);
  }
  static std::u16string Read(std::u16string_view key) {
    // The fallback marks a missing key, so one that was never written can't be mistaken for an
    // empty value.
    return GetSetting(kSettingsApplication, kSection, key, u"<none>");
  }

  // A window over the real settings store.
  std::unique_ptr<frmPreview> NewWindow() {
    // Only the two settings callbacks are replaced in this copy; the other services stay those of
    // the fake output.
    PreviewServices services = output.Services();
    services.GetSetting = [](std::u16string_view key, std::u16string_view fallback) {
      return GetSetting(kSettingsApplication, kSection, key, fallback);
    };
    services.SaveSetting = [](std::u16string_view key, std::u16string_view value) {
      SaveSetting(kSettingsApplication, kSection, key, value);
    };
    auto form = std::make_unique<frmPreview>(services);
    form->theDataAndTiff(document.get(), u"/templates/t.tif");
    return form;
  }

  static int ScreenHeightTwips() {
    return RoundHalfEven(PixelsToTwipsY(QGuiApplication::primaryScreen()->geometry().height()));
  }
  static int ScreenWidthTwips() {
    return RoundHalfEven(PixelsToTwipsX(QGuiApplication::primaryScreen()->geometry().width()));
  }
};

}  // namespace

// The saved bottom edge is screenH - 1000 + 3000, which is 2000 twips below the screen. The window
// must end up 5400 high with its bottom on the screen edge, and 7470 wide with its right side on
// the other edge.
TEST_F(PreviewStateTest, BoundsAreFittedToTheScreen) {
  const int screenH = ScreenHeightTwips();
  const int screenW = ScreenWidthTwips();
  // A window that reaches below the screen and is then too low: pulled up to 5400 high.
  Save(u"Top", DecimalText(screenH - 1000));
  Save(u"Height", u"3000");
  Save(u"Left", u"-300");
  Save(u"Width", u"2000");
  auto form = NewWindow();
  form->show();
  // The window system may apply a position after show() returns, so the frame is read only once
  // the bounds have settled.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->BoundsSettled(); }));
  const QRect outer = form->frameGeometry();
  EXPECT_EQ(outer.top(), TwipsToPixelsY(screenH - 5400));
  EXPECT_EQ(outer.height(), TwipsToPixelsY(5400));
  EXPECT_EQ(outer.left(), TwipsToPixelsX(screenW - 7470));
  EXPECT_EQ(outer.width(), TwipsToPixelsX(7470));
}

// At 15 twips a pixel the saved 1500, 750, 9000 and 6000 become 100, 50, 600 and 400 pixels. On
// close the way back gives 150 * 15 = 2250 and 60 * 15 = 900, while the untouched size returns as
// it was.
TEST_F(PreviewStateTest, SavedBoundsThatFitAreKeptAndWrittenBackOnClose) {
  Save(u"Left", u"1500");
  Save(u"Top", u"750,4");  // the user's decimal convention; halves and fractions rounded
  Save(u"Height", u"6000");
  Save(u"Width", u"9000");
  Save(u"Printer", u"Бухгалтерия");
  auto form = NewWindow();
  EXPECT_EQ(form->PrinterName(), u"Бухгалтерия");
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->BoundsSettled(); }));
  EXPECT_EQ(form->frameGeometry(), QRect(100, 50, 600, 400));
  form->move(150, 60);
  form->theScale(int32_t{150});
  form->close();
  EXPECT_EQ(Read(u"State"), u"0");
  EXPECT_EQ(Read(u"Left"), u"2250");
  EXPECT_EQ(Read(u"Top"), u"900");
  EXPECT_EQ(Read(u"Width"), u"9000");
  EXPECT_EQ(Read(u"Height"), u"6000");
  EXPECT_EQ(Read(u"Scale"), u"150");
  EXPECT_EQ(Read(u"Printer"), u"Бухгалтерия");
}

// The scale is checked without showing the window, so it must be restored by the time NewWindow
// returns. A number above the range is cut to 500, while unknown text falls back to 100, and so
// does a fit word in the wrong letter case.
TEST_F(PreviewStateTest, SavedScale) {
  struct Case {
    std::u16string saved;
    ScaleValue restored;
    std::u16string shown;
  };
  const Case cases[] = {
      {u"GetScaleByHeight", std::u16string(u"GetScaleByHeight"), u"По высоте окна"},
      {u"abc", int32_t{100}, u"100%"},
      {u"900", int32_t{500}, u"500%"},
      {u"120", int32_t{120}, u"120%"},
      {u"getscalebywidth", int32_t{100}, u"100%"},
  };
  for (const Case& c : cases) {
    Save(u"Scale", c.saved);
    auto form = NewWindow();
    EXPECT_EQ(form->theScale(), c.restored) << ToUtf8(c.saved);
    EXPECT_EQ(form->cbxScale->Text(), c.shown) << ToUtf8(c.saved);
  }
}

TEST_F(PreviewStateTest, NothingSavedGivesTheDefaults) {
  auto form = NewWindow();
  EXPECT_EQ(form->theScale(), ScaleValue{int32_t{100}});
  EXPECT_EQ(form->PrinterName(), u"");
  EXPECT_FALSE(form->isMaximized());
  EXPECT_GE(form->frameGeometry().width(), TwipsToPixelsX(7470));
}

TEST_F(PreviewStateTest, MaximizedAndMinimizedWindowsReopenMaximized) {
  Save(u"Left", u"1500");
  Save(u"Top", u"750");
  Save(u"Height", u"6000");
  Save(u"Width", u"9000");
  {
    auto form = NewWindow();
    form->showMaximized();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->close();
  }
  EXPECT_EQ(Read(u"State"), u"2");
  EXPECT_EQ(Read(u"Left"), u"1500");  // only the state, the scale and the printer
  EXPECT_EQ(Read(u"Width"), u"9000");
  {
    auto form = NewWindow();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_TRUE(form->isMaximized());
    // Even when opened maximized, the window keeps the saved bounds as its normal ones: 1500 / 15
    // = 100 and 750 / 15 = 50.
    EXPECT_EQ(form->normalGeometry().topLeft(), QPoint(100, 50));
    form->showMinimized();
    // Lets the change to minimized be delivered before close() records the state.
    QApplication::processEvents();
    form->close();
  }
  EXPECT_EQ(Read(u"State"), u"1");
  auto form = NewWindow();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  EXPECT_TRUE(form->isMaximized());
}
