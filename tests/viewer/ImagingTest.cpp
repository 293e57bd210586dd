/*
 * Checks the status codes, pixels and values that cGDIP, cBitmap, cGraphics and cFont give back.
 * The image tests write a file into a TempDir, load it with CreateFromFile and go on with the
 * bitmap in memory. A refused call is expected to return a gdip status, and a bitmap with a cGDIP
 * owner raises it there as a signal too. Drawing runs from a loaded bitmap through cGraphics into
 * a QImage, whose pixels are then compared.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <fstream>

#include "TiffFixture.h"
#include "viewer/cBitmap.h"
#include "viewer/cFont.h"
#include "viewer/cGDIP.h"
#include "viewer/cGraphics.h"

namespace kavrinprt {
namespace {

using test::TempDir;
using test::TiffPage;
using test::WriteTiff;

TEST(cGDIP, StatusTextsAndStartStopBookkeeping) {
  // 0 and -1 lie below the lowest named status here and 21 above the highest; they share one
  // fallback text.
  const std::pair<int, const char*> texts[] = {{1, "Generic Error"},
                                               {2, "Invalid Parameter"},
                                               {10, "File Not Found"},
                                               {13, "Unknown Image Format"},
                                               {17, "Unsupported Gdiplus Version"},
                                               {20, "Property Not Supported"},
                                               {0, "Unknown GDI+ Error"},
                                               {21, "Unknown GDI+ Error"},
                                               {-1, "Unknown GDI+ Error"}};
  for (const auto& [status, text] : texts)
    EXPECT_EQ(cGDIP::StatusText(status).toStdString(), text) << status;

  // Counted relative to the value found, so a cGDIP that is alive elsewhere in the process does
  // not matter.
  const int32_t before = cGDIP::ActiveCount();
  {
    cGDIP first;
    cGDIP second;
    EXPECT_NE(first.Token(), 0u);
    EXPECT_NE(first.Token(), second.Token());
    EXPECT_EQ(cGDIP::ActiveCount(), before + 2);
  }
  EXPECT_EQ(cGDIP::ActiveCount(), before);
}

TEST(cBitmap, FailedCallsReportTheirStatusToTheOwnerAndNeverThrow) {
  TempDir folder;
  std::ofstream(folder / "not-an-image.tif") << "plain text, not a picture";
  const struct {
    std::string file;
    int32_t status;
  } cases[] = {{"missing.tif", gdip::FileNotFound},
               {"not-an-image.tif", gdip::UnknownImageFormat},
               {"", gdip::AccessDenied}};  // the folder itself
  cGDIP owner;
  QSignalSpy errors(&owner, &cGDIP::ErrorRaised);
  for (const auto& c : cases) {
    cBitmap bitmap;
    bitmap.gdip = &owner;
    const std::u16string path = (folder / c.file).u16string();
    EXPECT_EQ(bitmap.CreateFromFile(path), c.status) << c.file;
    EXPECT_EQ(bitmap.CurErr, c.status);
    EXPECT_FALSE(bitmap.HasImage());
    EXPECT_EQ(bitmap.Width(), 0);
    ASSERT_FALSE(errors.isEmpty());
    // The newest signal is taken out, so the emptiness check of the next case cannot be met by
    // this one.
    const QList<QVariant> raised = errors.takeLast();
    EXPECT_EQ(raised.at(0).toInt(), c.status);
    EXPECT_EQ(raised.at(1).toString(), cGDIP::StatusText(c.status));
    EXPECT_EQ(raised.at(2).toString(), QStringLiteral("cBitmap"));
  }
  cBitmap unowned;  // no owner: the status is only returned
  EXPECT_EQ(unowned.SelectActiveFrame(0, false), gdip::InvalidParameter);
}

TEST(cBitmap, PagesOfAMultiPageTiffWithTheirOwnSizesAndResolutions) {
  TempDir folder;
  const auto file = folder / "three.tif";
  // Each page is given as width, height, horizontal and vertical dpi, and grey level; the second
  // has unequal resolutions, so swapped axes would show.
  WriteTiff(file, {{40, 60, 300, 300, 0, true}, {80, 30, 200, 100, 128}, {10, 20, 72, 72, 255}});
  cBitmap bitmap;
  ASSERT_EQ(bitmap.CreateFromFile(file.u16string()), gdip::Ok);
  std::filesystem::remove(file);  // the file is not needed any more
  EXPECT_EQ(bitmap.FrameCount(), 3);
  const struct {
    int frame, width, height;
    // Compared exactly below: 200 dpi is 7874.016 dots per metre, and the whole number 7874 would
    // read back as about 199.9996 dpi.
    float xdpi, ydpi;
  } frames[] = {
      {0, 40, 60, 300, 300}, {1, 80, 30, 200, 100}, {2, 10, 20, 72, 72}, {0, 40, 60, 300, 300}};
  for (const auto& f : frames) {
    ASSERT_EQ(bitmap.SelectActiveFrame(f.frame, false), gdip::Ok) << f.frame;
    EXPECT_EQ(bitmap.Width(), f.width) << f.frame;
    EXPECT_EQ(bitmap.Height(), f.height) << f.frame;
    // Whole resolutions come back exactly, not as Qt's dots per metre.
    EXPECT_EQ(bitmap.HorizontalResolution(), f.xdpi) << f.frame;
    EXPECT_EQ(bitmap.VerticalResolution(), f.ydpi) << f.frame;
  }
  // Frames count from 0, so 3 is one past the last. Frame 0 was selected last, hence the width of
  // 40 that must remain.
  EXPECT_EQ(bitmap.SelectActiveFrame(3, false), gdip::InvalidParameter);
  EXPECT_EQ(bitmap.Width(), 40);  // a missing frame changes nothing

  ASSERT_EQ(bitmap.SelectActiveFrame(1, false), gdip::Ok);
  cBitmap copy;
  // A thumbnail of the same size copies just the active frame, here the 80 x 30 page of grey 128.
  // That is why frame 1 is refused on the copy, though its source has three.
  ASSERT_EQ(copy.CreateThumbFromImage(bitmap.Width(), bitmap.Height(), bitmap), gdip::Ok);
  EXPECT_EQ(copy.FrameCount(), 1);
  EXPECT_EQ(copy.Width(), 80);
  EXPECT_EQ(copy.Handle().pixelColor(5, 5), QColor(128, 128, 128));
  EXPECT_EQ(copy.SelectActiveFrame(1, false), gdip::InvalidParameter);
  ASSERT_EQ(copy.SetResolution(254.5f, 96), gdip::Ok);
  EXPECT_EQ(copy.HorizontalResolution(), 254.5f);
  // Selecting the frame again must not bring back the resolution the frame had before
  // SetResolution.
  EXPECT_EQ(copy.SelectActiveFrame(0, false), gdip::Ok);
  EXPECT_EQ(copy.HorizontalResolution(), 254.5f);

  cBitmap half;
  // 80 pixels at 200 dpi are 0.4 inch; 40 pixels keep that width only at 100 dpi, so the
  // resolution shrinks with the pixels.
  ASSERT_EQ(half.CreateThumbFromImage(40, 15, bitmap), gdip::Ok);
  EXPECT_EQ(half.Width(), 40);
  EXPECT_FLOAT_EQ(half.HorizontalResolution(), 100);  // the same paper size
}

TEST(cGraphics, DrawsASourceRectangleIntoADestinationWithTheChosenInterpolation) {
  // The left half is white and the right half black, so a wrong source offset shows as a wrong
  // colour. PNG is lossless, which keeps the colours exact through the file.
  QImage source(4, 2, QImage::Format_RGB32);
  source.fill(Qt::white);
  source.setPixelColor(2, 0, Qt::black);
  source.setPixelColor(3, 0, Qt::black);
  source.setPixelColor(2, 1, Qt::black);
  source.setPixelColor(3, 1, Qt::black);
  TempDir folder;
  const auto file = folder / "halves.png";
  ASSERT_TRUE(source.save(QString::fromStdString(file.string())));
  cBitmap bitmap;
  ASSERT_EQ(bitmap.CreateFromFile(file.u16string()), gdip::Ok);

  // Declared before the graphics object, so it outlives the painter that draws on it. Red marks
  // what the drawing leaves alone.
  QImage target(20, 10, QImage::Format_RGB32);
  target.fill(Qt::red);
  cGraphics graphics;
  EXPECT_EQ(graphics.SetInterpolationMode(99), gdip::InvalidParameter);
  ASSERT_EQ(graphics.CreateFromHdc(&target), gdip::Ok);
  EXPECT_EQ(graphics.SetInterpolationMode(gdip::InterpolationModeLowQuality), gdip::Ok);
  EXPECT_FALSE(graphics.Handle()->testRenderHint(QPainter::SmoothPixmapTransform));
  // The right (black) half of the source, scaled into the left part of the target.
  EXPECT_EQ(graphics.DrawImageRectRectI(bitmap, 0, 0, 10, 10, 2, 0, 2, 2), gdip::Ok);
  EXPECT_EQ(graphics.SetInterpolationMode(gdip::InterpolationModeBilinear), gdip::Ok);
  EXPECT_TRUE(graphics.Handle()->testRenderHint(QPainter::SmoothPixmapTransform));
  cBitmap empty;
  EXPECT_EQ(graphics.DrawImageRectRectI(empty, 0, 0, 1, 1, 0, 0, 1, 1), gdip::InvalidParameter);
  graphics.Dispose();
  // The destination covers columns and rows 0 to 9. Both its corners must be black, and column 10,
  // the first one outside, still red.
  EXPECT_EQ(target.pixelColor(0, 0), QColor(Qt::black));
  EXPECT_EQ(target.pixelColor(9, 9), QColor(Qt::black));
  EXPECT_EQ(target.pixelColor(10, 0), QColor(Qt::red));
}

TEST(cFont, RecordsTheValuesOfTheFontItWasMadeFrom) {
  QFont arial(QStringLiteral("Arial"));
  arial.setPointSizeF(8.25);
  arial.setBold(true);
  cFont font;
  // The flags add to the font's own style: bold comes from the QFont and italic from the argument.
  ASSERT_EQ(font.CreateFont(arial, cFont::ItalicFlag), gdip::Ok);
  EXPECT_TRUE(font.HasFont());
  EXPECT_EQ(font.Name(), QStringLiteral("Arial"));
  EXPECT_FLOAT_EQ(font.Size(), 8.25f);
  EXPECT_TRUE(font.Bold());
  EXPECT_TRUE(font.Italic());
  EXPECT_FALSE(font.Underline());
  EXPECT_EQ(font.style(), cFont::BoldFlag | cFont::ItalicFlag);
  EXPECT_GT(font.Height(), 0);
  // A refused call also drops the font made before, so the object holds none afterwards.
  EXPECT_EQ(font.CreateFont(arial, 0, 9), gdip::InvalidParameter);
  EXPECT_FALSE(font.HasFont());
}

}  // namespace
}  // namespace kavrinprt
