/*
 * Gives preview tests a set of service callbacks that all work on one FakeOutput object, and
 * documents with a chosen number of sheets. A test sets the failure switches, hands Services() to
 * the code under test, then reads the recorded calls, deleted paths and settings back from the
 * same object. Sheet numbers run through the whole chain, from the page text of a render request
 * to the height of the image written for it.
 */
#pragma once
// A preview window over recorded services: sheets are rendered into real TIFF files (one
// image whose height tells the sheet), printing and saving are recorded, settings are
// kept in memory unless a test binds the real store.
#include <QDir>
#include <QImage>
#include <QImageWriter>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "errors/Text.h"
#include "errors/TheError.h"
#include "format23/ActiveXObjects.h"
#include "preview/PreviewServices.h"
#include "support/TempDir.h"
#include "uicontrols/UIControls.h"

namespace kavrinprt::test {

// The path of `name` in `dir` (`dir` itself when `name` is empty), as Qt's text.
inline QString FilePath(const TempDir& dir, const QString& name = QString()) {
  const QString folder = QString::fromStdString(dir.Path().string());
  return name.isEmpty() ? folder : folder + QLatin1Char('/') + name;
}

// One shape serves renders, saves and prints. Renders and saves fill target and leave printer
// empty with copies at 0; prints do the opposite.
struct RecordedCall {
  std::u16string pages;
  std::u16string templatePath;
  std::u16string target;
  std::u16string printer;
  int32_t copies = 0;
  bool showProgress = false;
};

// failPrinting makes both printing and saving fail, while failingSheets affects only the rendering
// of the listed sheets.
struct FakeOutput {
  TempDir folder{"kvpreview"};
  std::set<int> failingSheets;
  bool failPrinting = false;
  std::vector<RecordedCall> renders, prints, saves;
  std::vector<std::u16string> deleted;
  std::map<std::u16string, std::u16string> settings;
  int tempCounter = 0;

  // A sheet image: 300 pixels wide, 140 + sheet pixels high, at 100 dpi.
  static void WriteSheet(const std::u16string& path, int sheet) {
    // Sheet 3, for example, is 143 pixels high, so a test can recognise a sheet from its image
    // size alone.
    QImage image(300, 140 + sheet, QImage::Format_Grayscale8);
    image.fill(255);
    // 100 dots per inch divided by 0.0254 metres per inch is about 3937 dots per metre.
    image.setDotsPerMeterX(3937);
    image.setDotsPerMeterY(3937);
    QImageWriter writer(ToQString(path), "tiff");
    if (!writer.write(image)) Raise(75, u"Не удалось записать " + path);
  }

  // The callbacks capture this, so the FakeOutput must outlive every copy of the returned services
  // and stay at the same address.
  PreviewServices Services() {
    PreviewServices s;
    s.PrintToTiff = [this](const std::u16string&, const std::u16string& pages,
                           const std::u16string& tiff, const std::u16string& target,
                           bool progress) {
      RecordedCall call{pages, tiff, target, u"", 0, progress};
      // An empty page text means saving the whole document: the call is recorded but no file is
      // written. Otherwise the text is a single sheet number to render.
      if (pages.empty()) {
        saves.push_back(call);
        if (failPrinting) Raise(0x80040064, u"Запись отменена пользователем");
        return;
      }
      // Recorded before the failure check, so failed attempts are counted too.
      renders.push_back(call);
      const int sheet = std::stoi(ToUtf8(pages));
      if (failingSheets.count(sheet)) Raise(5, u"Лист не найден в шаблоне");
      WriteSheet(target, sheet);
    };
    s.PrintToPrinter = [this](const std::u16string&, int32_t copies, const std::u16string& pages,
                              const std::u16string& tiff, const std::u16string& printer,
                              bool progress, int64_t) {
      prints.push_back({pages, tiff, u"", printer, copies, progress});
      if (failPrinting) Raise(0x80040066, u"Неверное имя принтера");
    };
    s.CheckPackage = [] { return std::u16string(u"Тарвелин 1.0.0"); };
    // Only a path is made up, starting with page1.tmp; the file appears when a sheet is rendered
    // into it.
    s.TempFilePath = [this](std::u16string_view) {
      return FromQString(FilePath(folder, QStringLiteral("page%1.tmp").arg(++tempCounter)));
    };
    // The path is recorded even if no such file exists, as std::filesystem::remove does not treat
    // that as an error.
    s.DeleteFileIfExists = [this](const std::u16string& path) {
      deleted.push_back(path);
      std::filesystem::remove(ToUtf8(path));
    };
    s.GetSetting = [this](std::u16string_view key, std::u16string_view fallback) {
      const auto found = settings.find(std::u16string(key));
      return found == settings.end() ? std::u16string(fallback) : found->second;
    };
    s.SaveSetting = [this](std::u16string_view key, std::u16string_view value) {
      settings[std::u16string(key)] = value;
    };
    return s;
  }
};

// A prtXML document with `sheets` sheets.
inline std::unique_ptr<XmlDocument> SheetsDocument(int sheets) {
  // Sheet 2 gets the code 00011002 and the pageNumber 2; with zero sheets the root element stays
  // empty.
  std::u16string xml = u"<DOCUMENT knd=\"1151001\" caption=\"Декларация\">";
  for (int i = 1; i <= sheets; ++i)
    xml +=
        u"<SHEET code=\"0001100" + DecimalText(i) + u"\" pageNumber=\"" + DecimalText(i) + u"\"/>";
  xml += u"</DOCUMENT>";
  auto document = CreateXmlDocument();
  if (!document->LoadXml(xml)) Raise(1, document->ParseError());
  return document;
}

}  // namespace kavrinprt::test
