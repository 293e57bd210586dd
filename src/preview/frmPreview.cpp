#include "preview/frmPreview.h"

#include <qguiapplication_platform.h>
#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>

#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <optional>

#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "format23/ActiveXObjects.h"
#include "uicontrols/UIComboBox.h"
#include "uicontrols/UIControls.h"
#include "uicontrols/UILabel.h"
#include "viewer/PictureViewer.h"
#include "viewer/UpDownControl.h"
#include "viewer/frmPrintSettings.h"

namespace kavrinprt {

namespace {

constexpr int32_t kInvalidWindowHandle = 1400;
constexpr double kMinOuterWidth = 7470;
constexpr double kMinOuterHeight = 5400;
constexpr std::u16string_view kScaleList =
    u"500%:500,300%:300,200%:200,150%:150,100%:100,75%:75,50%:50,"
    u"По ширине окна:GetScaleByWidth,По высоте окна:GetScaleByHeight";
constexpr std::u16string_view kByWidth = u"GetScaleByWidth";
constexpr std::u16string_view kByHeight = u"GetScaleByHeight";

QString Key(const QString& text) {
  return text.toUpper();
}

std::u16string ScaleText(const ScaleValue& value) {
  if (const auto* number = std::get_if<int32_t>(&value)) return DecimalText(*number);
  return std::get<std::u16string>(value);
}

// A whole 32-bit number from text; a fraction goes to the nearest whole number, halves
// to even. The user's decimal convention and the point are both accepted.
std::optional<int32_t> ToInt32(std::u16string_view text) {
  const QString t = ToQString(TrimSpaces(text));
  bool ok = false;
  double value = QLocale().toDouble(t, &ok);
  if (!ok) value = QLocale::c().toDouble(t, &ok);
  if (!ok || !std::isfinite(value)) return std::nullopt;
  value = std::nearbyint(value);
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

// The text of a collected failure as the caller of the failed procedure would get it.
// A failure without a text still tells its number.
std::u16string ChainText(const TheError& error) {
  if (error.Description.empty() || error.Description == u".")
    return u"Ошибка " + DecimalText(error.Number) + u".";
  if (IsOwnError(error.Number) || error.Location.empty()) return error.Description;
  return error.Location + u" : " + error.Description;
}

// Whether the X server knows window `id`: a geometry request on Qt's own connection
// (libxcb is loaded only here, as the xcb platform plugin has it loaded anyway).
bool X11WindowExists(uint32_t id) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return false;
  struct Cookie {
    unsigned int sequence;
  };
  using GetGeometry = Cookie (*)(void*, uint32_t);
  using GetGeometryReply = void* (*)(void*, Cookie, void**);
  static void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!xcb) return false;
  auto request = reinterpret_cast<GetGeometry>(dlsym(xcb, "xcb_get_geometry"));
  auto reply = reinterpret_cast<GetGeometryReply>(dlsym(xcb, "xcb_get_geometry_reply"));
  if (!request || !reply) return false;
  void* error = nullptr;
  void* geometry = reply(x11->connection(), request(x11->connection(), id), &error);
  const bool exists = geometry != nullptr;
  std::free(error);
  std::free(geometry);
  return exists;
}

// The button pictures: drawn, so that the window needs no icon theme.
QIcon DrawnIcon(int kind) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(40, 40, 40), 1.5));
  if (kind <= 1) {  // printer; the print-to one with a dialog mark
    p.setBrush(QColor(250, 250, 250));
    p.drawRect(9, 3, 14, 9);
    p.setBrush(QColor(150, 150, 160));
    p.drawRoundedRect(3, 11, 26, 12, 2, 2);
    p.setBrush(QColor(250, 250, 250));
    p.drawRect(9, 19, 14, 10);
    if (kind == 1) {
      p.setBrush(QColor(30, 110, 200));
      p.drawEllipse(20, 19, 11, 11);
    }
  } else {  // floppy disk; the one-by-one variant with stacked sheets
    if (kind == 3) {
      p.setBrush(QColor(230, 230, 230));
      p.drawRect(8, 1, 22, 22);
    }
    p.setBrush(QColor(40, 90, 170));
    p.drawRect(3, 7, 24, 24);
    p.setBrush(QColor(240, 240, 240));
    p.drawRect(8, 7, 14, 9);
    p.drawRect(8, 22, 14, 9);
  }
  return QIcon(pixmap);
}

}  // namespace

frmPreview::frmPreview(PreviewServices services, QWidget* parent)
    : QDialog(parent), services_(std::move(services)) {
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  setSizeGripEnabled(false);
  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(8.25);
  setFont(font);
  setWindowIcon(DrawnIcon(0));
  CreateControls();
  resize(TwipsToPixelsX(13260), TwipsToPixelsY(5205));

  // Creation.
  HookMouseWheel(this, this);
  BuildScaleList();
  shownScale_ = std::monostate{};
  scale_ = int32_t{100};
  templateFile_.clear();
  currentPage_ = 0;
  theDataAndTiff(nullptr, u"");
  RestoreWindowState();

  // Load.
  std::u16string package;
  Steps::Quietly([&] { package = services_.CheckPackage ? services_.CheckPackage() : u""; });
  SetWindowTextUnicode(this, u"Просмотр. " + package);
  SetWindowTextUnicode(btnClose, u"ЗАКРЫТЬ");
}

frmPreview::~frmPreview() {
  document_ = nullptr;
  prtXmlText_.clear();
  currentPage_ = 0;
}

void frmPreview::CreateControls() {
  auto place = [](QWidget* w, double left, double top, double width, double height) {
    w->setGeometry(TwipsToPixels(left, top, width, height));
  };
  auto iconButton = [&](const char* name, int kind, double left) {
    auto* button = new QPushButton(this);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(DrawnIcon(kind));
    button->setIconSize(QSize(TwipsToPixelsX(420), TwipsToPixelsY(420)));
    place(button, left, 45, 615, 615);
    button->installEventFilter(this);
    return button;
  };
  auto label = [&](const char* name, const char16_t* text, double left, double top, double width,
                   double height) {
    auto* l = new QLabel(ToQString(text), this);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);  // labels draw from their top edge
    place(l, left, top, width, height);
    return l;
  };

  btnPrint = iconButton("btnPrint", 0, 45);
  btnPrintTo = iconButton("btnPrintTo", 1, 720);
  btnSaveTiff = iconButton("btnSaveTiff", 2, 1394);
  btnSaveTiffOneByOne = iconButton("btnSaveTiffOneByOne", 3, 2070);
  lblPage = label("lblPage", u"Страница", 2880, 240, 780, 285);
  txtPage = new QLineEdit(this);
  txtPage->setObjectName(QStringLiteral("txtPage"));
  place(txtPage, 3720, 180, 750, 315);
  txtPage->installEventFilter(this);
  lblOf = label("lblOf", u"из", 4560, 225, 240, 285);
  lblPages = label("lblPages", u"", 4846, 225, 645, 165);
  updnPage = new UpDownControl(this);
  updnPage->setObjectName(QStringLiteral("updnPage"));
  place(updnPage, 5760, 165, 636, 315);
  lblScale = label("lblScale", u"Масштаб", 7350, 240, 870, 285);
  cbxScale = new UIComboBox(this);
  cbxScale->setObjectName(QStringLiteral("cbxScale"));
  place(cbxScale, 8160, 180, 2175, 315);
  lblPreview = new UILabel(this);
  lblPreview->setObjectName(QStringLiteral("lblPreview"));
  lblPreview->Caption(u"");
  place(lblPreview, 240, 960, 4905, 2685);
  TiffViewer = new PictureViewer(this);
  TiffViewer->setObjectName(QStringLiteral("TiffViewer"));
  place(TiffViewer, 720, 1320, 3525, 2175);
  btnClose = new QPushButton(this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  place(btnClose, 8160, 4440, 1275, 400);
  btnClose->installEventFilter(this);
  lblFile = new UILabel(this);
  lblFile->setObjectName(QStringLiteral("lblFile"));
  lblFile->Caption(u"");
  place(lblFile, 240, 4680, 7455, 285);

  QWidget::setTabOrder(btnPrint, btnPrintTo);
  QWidget::setTabOrder(btnPrintTo, btnSaveTiff);
  QWidget::setTabOrder(btnSaveTiff, btnSaveTiffOneByOne);
  QWidget::setTabOrder(btnSaveTiffOneByOne, txtPage);
  QWidget::setTabOrder(txtPage, updnPage);
  QWidget::setTabOrder(updnPage, cbxScale);
  QWidget::setTabOrder(cbxScale, TiffViewer);
  QWidget::setTabOrder(TiffViewer, btnClose);

  // No failure may leave a handler into Qt: the commands report theirs in a message box.
  connect(btnPrint, &QPushButton::clicked, this,
          [this] { Guarded(u"Ошибка печати", [this] { PrintCommand(false); }); });
  connect(btnPrintTo, &QPushButton::clicked, this,
          [this] { Guarded(u"Ошибка печати", [this] { PrintCommand(true); }); });
  connect(btnSaveTiff, &QPushButton::clicked, this,
          [this] { Guarded(u"Ошибка сохранения", [this] { SaveTiffCommand(); }); });
  connect(btnSaveTiffOneByOne, &QPushButton::clicked, this,
          [this] { Guarded(u"Ошибка сохранения", [this] { SaveTiffOneByOneCommand(); }); });
  connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
  connect(updnPage, &UpDownControl::Change, this,
          [this] { Steps::Quietly([this] { UpDownChanged(); }); });
  connect(cbxScale, &UIComboBox::Click, this,
          [this] { Steps::Quietly([this] { ScaleChosen(); }); });
  connect(cbxScale, &UIComboBox::KeyDown, this,
          [this](int16_t& code, int16_t shift) { HandleKeyDown(code, shift); });
  connect(cbxScale, &UIComboBox::KeyUp, this, [this](int16_t& code, int16_t shift) {
    if (code == 13 && shift == 0) Steps::Quietly([this] { ScaleBoxAccept(false); });
  });
  connect(cbxScale, &UIComboBox::LostFocus, this,
          [this] { Steps::Quietly([this] { ScaleBoxAccept(true); }); });
  connect(TiffViewer, &PictureViewer::KeyDown, this,
          [this](int16_t code, int16_t shift) { HandleKeyDown(code, shift); });
}

void frmPreview::BuildScaleList() {
  scaleIndexByValue_.clear();
  scaleValueByCaption_.clear();
  const QString list = ToQString(kScaleList);
  for (const QString& entry : list.split(QChar(','))) {
    const QStringList pieces = entry.split(QChar(':'));
    const QString caption = pieces.first();
    const QString valueText = pieces.last();
    bool isNumber = false;
    const int number = valueText.toInt(&isNumber);
    const ScaleValue value =
        isNumber ? ScaleValue{int32_t{number}} : ScaleValue{FromQString(valueText)};
    scaleIndexByValue_.insert(Key(valueText), cbxScale->ListCount());
    scaleValueByCaption_.insert(Key(caption), value);
    if (isNumber) scaleValueByCaption_.insert(Key(QString::number(number)), value);
    cbxScale->AddItem(FromQString(caption));
  }
}

void frmPreview::hWndParent(int64_t handle) {
  if (handle == 0) return;
  // A window of this application, or (on X11) a foreign window of the host.
  QWindow* owner = nullptr;
  for (QWindow* window : QGuiApplication::allWindows()) {
    if (window->handle() && static_cast<int64_t>(window->winId()) == handle) owner = window;
  }
  if (!owner && handle > 0 && handle <= UINT32_MAX &&
      X11WindowExists(static_cast<uint32_t>(handle))) {
    owner = QWindow::fromWinId(static_cast<WId>(handle));
    if (owner) static_cast<QObject*>(owner)->setParent(this);
  }
  if (!owner) Raise(kInvalidWindowHandle, u"Неверный дескриптор окна");
  // The preview stays a top-level window owned by the host, so that it keeps its input
  // while the host is disabled by the modal display.
  winId();
  windowHandle()->setTransientParent(owner);
}

void frmPreview::theDataAndTiff(const XmlDocument* valData, const std::u16string& valTiff) {
  document_ = valData;
  templateFile_ = valTiff;
  if (!document_ || document_->Empty()) {
    pageCount_ = 0;
    prtXmlText_.clear();
  } else {
    pageCount_ = static_cast<int32_t>(document_->SelectNodes(u"/*/SHEET").size());
    prtXmlText_ = document_->Xml();
  }
  const bool hasPages = pageCount_ > 0;
  TiffViewer->setVisible(hasPages);
  btnPrintTo->setEnabled(hasPages);
  btnPrint->setEnabled(hasPages);
  cbxScale->setEnabled(hasPages);
  updnPage->setEnabled(hasPages);
  txtPage->setEnabled(hasPages);
  currentPage_ = 0;
  if (hasPages) {
    lblPages->setText(QString::number(pageCount_));
    updnPage->setMax(pageCount_);
    updnPage->setMin(1);
    updnPage->setValue(1);
    SetWindowTextUnicode(txtPage, u"1");
    // The change notification shows sheet 1; it does not come when the value was 1 already.
    if (currentPage_ != updnPage->Value()) UpDownChanged();
  } else {
    lblPages->clear();
    txtPage->clear();
    updnPage->setMax(0);
    updnPage->setMin(0);
  }
}

void frmPreview::DataFileName(const std::u16string& valDataFileName) {
  lblFile->Caption(valDataFileName);
}

void frmPreview::AllowPrint(bool valAllowPrint) {
  btnPrint->setVisible(valAllowPrint);
  btnPrintTo->setVisible(valAllowPrint);
  btnSaveTiff->setVisible(valAllowPrint);
  btnSaveTiffOneByOne->setVisible(valAllowPrint);
}

void frmPreview::thePage(int32_t valPage) {
  const bool allowed = document_ ? (valPage >= 1 && valPage <= pageCount_) : valPage == 0;
  if (!allowed) Raise(err::kGeneral, u"Недопустимое значение");
  const QString text = QString::number(valPage);
  if (txtPage->text() != text) {
    txtPage->setText(text);
    txtPage->repaint();
  }
  currentPage_ = valPage;
  ShowPage();
  if (updnPage->Value() != valPage) updnPage->setValue(valPage);
}

void frmPreview::theScale(const ScaleArgument& valScale) {
  ScaleValue stored;
  if (const auto* b = std::get_if<uint8_t>(&valScale)) {
    stored = std::clamp<int32_t>(*b, 10, 500);
  } else if (const auto* s = std::get_if<int16_t>(&valScale)) {
    stored = std::clamp<int32_t>(*s, 10, 500);
  } else if (const auto* l = std::get_if<int32_t>(&valScale)) {
    stored = std::clamp<int32_t>(*l, 10, 500);
  } else if (const auto* t = std::get_if<std::u16string>(&valScale);
             t && (*t == kByWidth || *t == kByHeight)) {
    stored = *t;
  } else {
    Raise(err::kGeneral, u"Не поддерживается");
  }
  scale_ = stored;
  if (document_) ShowPage();
  const auto found = scaleIndexByValue_.constFind(Key(ToQString(ScaleText(scale_))));
  if (found == scaleIndexByValue_.constEnd()) {
    cbxScale->Text(ScaleText(scale_) + u"%");
  } else if (cbxScale->ListIndex() != found.value()) {
    cbxScale->ListIndex(found.value());
  }
}

void frmPreview::ShowPage() {
  // Without a document, or a document without sheets, there is no sheet to render.
  if (!document_ || currentPage_ == 0) {
    TiffViewer->hide();
    shownScale_ = std::monostate{};
    shownPage_ = 0;
    return;
  }
  if (TiffViewer->CurrentFrame() == 0 || shownPage_ != currentPage_) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    Steps s;
    std::u16string file;
    const std::u16string n = DecimalText(currentPage_);
    s.step = u"Очистка предыдущего изображения";
    bool failed = s.Attempt([&] {
      lblPreview->Caption(u"");
      TiffViewer->Clear(true);
    });
    if (!failed) {
      s.step = u"Лист " + n + u" : получение имени tiff";
      failed = s.Attempt([&] { file = services_.TempFilePath(u""); });
    }
    if (!failed) {
      s.step = u"Лист " + n + u" : генерация tiff " + file;
      failed = s.Attempt([&] {
        ++renderCount_;
        services_.PrintToTiff(prtXmlText_, n, templateFile_, file, false);
      });
    }
    if (!failed) {
      s.step = u"Лист " + n + u" : отображение";
      failed = s.Attempt([&] {
        TiffViewer->LoadFromFile(file);
        TiffViewer->setCurrentFrame(currentPage_);
        TiffViewer->show();
      });
    }
    const TheError error = s.error;
    // The page image holds taxpayers' data: it goes as soon as the viewer has its copy.
    if (!file.empty()) Steps::Quietly([&] { services_.DeleteFileIfExists(file); });
    if (failed) {
      TiffViewer->hide();
      lblPreview->Caption(u"\r\n\r\n\r\n" + error.Location +
                          (error.Location.empty() ? u"" : u" : ") + error.Description);
    }
    QGuiApplication::restoreOverrideCursor();
  }
  ApplyScale();
  const bool imageShown = lblPreview->Caption().empty();
  TiffViewer->setVisible(imageShown);
  lblPreview->setVisible(!imageShown);
  if (const auto* number = std::get_if<int32_t>(&scale_)) {
    shownScale_ = *number;
  } else {
    shownScale_ = std::get<std::u16string>(scale_);
  }
  shownPage_ = currentPage_;
}

void frmPreview::ApplyScale() {
  if (const auto* number = std::get_if<int32_t>(&scale_)) {
    TiffViewer->setAlignment(0);
    TiffViewer->setCurrentScale(static_cast<float>(*number) / 100.0f);
  } else if (std::get<std::u16string>(scale_) == kByHeight) {
    TiffViewer->setAlignment(12);
  } else {
    TiffViewer->setAlignment(3);
  }
}

void frmPreview::SetZoom(int32_t percent) {
  TiffViewer->setAlignment(0);
  TiffViewer->setCurrentScale(static_cast<float>(percent) / 100.0f);
  scale_ = percent;
  cbxScale->Text(DecimalText(percent) + u"%");
}

void frmPreview::HandleKeyDown(int keyCode, int shift) {
  if ((shift & 2) == 0) return;
  const int current = RoundHalfEven(TiffViewer->CurrentScale() * 100.0);
  int32_t next;
  switch (keyCode) {
    case 48:
      next = 100;
      break;
    case 107:
    case 187:
      next = std::min(current + 10, 500);
      break;
    case 109:
    case 189:
      next = std::max(current - 10, 10);
      break;
    default:
      return;
  }
  const auto* number = std::get_if<int32_t>(&scale_);
  if (number && *number == next) return;
  SetZoom(next);
}

void frmPreview::MouseWheeling(bool Horizontal, int16_t Delta, int32_t Control, int32_t Shift) {
  if (Control != 0) {
    const int current = RoundHalfEven(TiffViewer->CurrentScale() * 100.0);
    int v = RoundHalfEven(Delta * 10.0 / 120.0 + current);
    v = RoundHalfEven(v / 10.0) * 10;
    SetZoom(std::clamp(v, 10, 500));
  } else if (Shift != 0) {
    TiffViewer->ScrollHorizontal(static_cast<float>(Delta) / 120.0f);
  } else {
    TiffViewer->ScrollVertical(static_cast<float>(Delta) / 120.0f);
  }
}

void frmPreview::UpDownChanged() {
  const int value = updnPage->Value();
  if (value == currentPage_) return;
  thePage(value);
  txtPage->selectAll();
  txtPage->setFocus();
}

void frmPreview::PageBoxAccept(bool lostFocus) {
  std::optional<int32_t> v = ToInt32(FromQString(txtPage->text()));
  if (v && (*v < 1 || *v > pageCount_)) v.reset();
  // Without a document only 0 is a page; the box then stays empty.
  if (document_) Steps::Quietly([&] { thePage(v ? *v : currentPage_); });
  if (lostFocus) {
    txtPage->deselect();
    txtPage->end(false);
  } else {
    txtPage->selectAll();
  }
}

void frmPreview::ScaleChosen() {
  const auto found = scaleValueByCaption_.constFind(Key(ToQString(cbxScale->Text())));
  if (found == scaleValueByCaption_.constEnd() || found.value() == scale_) return;
  if (const auto* number = std::get_if<int32_t>(&found.value())) {
    theScale(*number);
  } else {
    theScale(std::get<std::u16string>(found.value()));
  }
}

void frmPreview::ScaleBoxAccept(bool lostFocus) {
  QString t = ToQString(TrimSpaces(cbxScale->Text()));
  std::optional<ScaleValue> v;
  const auto found = scaleValueByCaption_.constFind(Key(t));
  if (found != scaleValueByCaption_.constEnd()) {
    v = found.value();
  } else {
    if (t.endsWith(QChar('%'))) t.chop(1);
    const auto number = ToInt32(FromQString(t));
    if (number && *number >= 10 && *number <= 500) v = ScaleValue{*number};
  }
  const ScaleValue target = v ? *v : scale_;
  if (!v || target != scale_) {
    if (const auto* number = std::get_if<int32_t>(&target)) {
      theScale(*number);
    } else {
      theScale(std::get<std::u16string>(target));
    }
  }
  QLineEdit* edit = cbxScale->Edit();
  if (lostFocus) {
    edit->deselect();
    edit->end(false);
  } else {
    cbxScale->SelStart(0);
    cbxScale->SelLength(static_cast<int32_t>(cbxScale->Text().size()));
  }
}

void frmPreview::Guarded(const std::u16string& caption, const std::function<void()>& work) {
  Steps s;
  if (s.Attempt(work) == 0) return;
  ShowMessageBox(ChainText(s.error), true, caption);
}

void frmPreview::RunOperation(const std::function<void()>& work, const std::u16string& caption) {
  TiffViewer->Clear(true);
  Steps s;
  setEnabled(false);
  const bool failed = s.Attempt(work) != 0;
  setEnabled(true);
  if (failed) ShowMessageBox(ChainText(s.error), true, caption);
  ShowPage();
}

void frmPreview::PrintCommand(bool withDialog) {
  int32_t copies = 1;
  std::u16string pages;
  std::u16string printer;
  if (withDialog) {
    frmPrintSettings holder;
    holder.SelectedPrinter = printerName_;
    if (holder.ShowDialog(this) != 1) return;
    printerName_ = holder.SelectedPrinter;
    copies = holder.CopiesNumber;
    pages = holder.SelectedPages;
    printer = printerName_;
  }
  const auto window = static_cast<int64_t>(winId());
  RunOperation(
      [&] {
        services_.PrintToPrinter(prtXmlText_, copies, pages, templateFile_, printer, true, window);
      },
      u"Ошибка печати");
}

void frmPreview::SaveToTiff(const std::u16string& path) {
  RunOperation([&] { services_.PrintToTiff(prtXmlText_, u"", templateFile_, path, true); },
               u"Ошибка сохранения");
}

bool frmPreview::WarnLargeSave() {
  if (pageCount_ > 1000) {
    ShowMessageBox(u"Сохранение более чем 1000 страниц займет длительное время", false,
                   u"Предупреждение");
  }
  return true;
}

void frmPreview::SaveTiffCommand() {
  WarnLargeSave();
  QFileDialog dialog(this, QStringLiteral("Сохранить многостраничный файл"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(QStringLiteral("Tif файл - (*.tif *.tiff)"));
  // The file written is a TIFF: a name typed without an extension gets ".tif".
  dialog.setDefaultSuffix(QStringLiteral("tif"));
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
    SaveToTiff(FromQString(dialog.selectedFiles().first()));
  }
  activateWindow();
  setFocus();
}

void frmPreview::SaveTiffOneByOneCommand() {
  WarnLargeSave();
  const QString folder = QFileDialog::getExistingDirectory(
      this, QStringLiteral("Выберите директорию для постраничного сохранения tif-файлов"),
      QStandardPaths::writableLocation(QStandardPaths::DesktopLocation), QFileDialog::ShowDirsOnly);
  if (!folder.isEmpty()) SaveToTiff(FromQString(folder));
  activateWindow();
  setFocus();
}

void frmPreview::ShowMessageBox(const std::u16string& text, bool error,
                                const std::u16string& caption) {
  QMessageBox box(error ? QMessageBox::Warning : QMessageBox::Information, ToQString(caption),
                  ToQString(text), QMessageBox::Ok);
  box.setObjectName(QStringLiteral("ShowMessageBox"));
  box.exec();
}

bool frmPreview::IsRoutedControl(const QWidget* widget) const {
  if (!widget) return false;
  return widget == btnPrint || widget == btnPrintTo || widget == btnSaveTiff ||
         widget == btnSaveTiffOneByOne || widget == btnClose || widget == txtPage ||
         widget == cbxScale || cbxScale->isAncestorOf(widget) || widget == TiffViewer ||
         TiffViewer->isAncestorOf(widget);
}

bool frmPreview::eventFilter(QObject* watched, QEvent* event) {
  if (watched == txtPage) {
    if (event->type() == QEvent::KeyRelease) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (VirtualKeyCode(*key) == 13 && ModifierMask(key->modifiers()) == 0) PageBoxAccept(false);
    } else if (event->type() == QEvent::FocusOut) {
      PageBoxAccept(true);
    }
  }
  if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
    auto* key = static_cast<QKeyEvent*>(event);
    HandleKeyDown(VirtualKeyCode(*key), ModifierMask(key->modifiers()));
  }
  return QDialog::eventFilter(watched, event);
}

void frmPreview::keyPressEvent(QKeyEvent* event) {
  // Keys of the routed controls reached the handler already; this is the window's own focus.
  if (!IsRoutedControl(focusWidget())) {
    HandleKeyDown(VirtualKeyCode(*event), ModifierMask(event->modifiers()));
  }
  QDialog::keyPressEvent(event);
}

void frmPreview::ApplyMinimumSize() {
  const QSize frame = frameGeometry().size() - geometry().size();
  setMinimumSize(std::max(TwipsToPixelsX(kMinOuterWidth) - frame.width(), 1),
                 std::max(TwipsToPixelsY(kMinOuterHeight) - frame.height(), 1));
}

void frmPreview::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  ApplyMinimumSize();
  // The frame is known only now: the restored bounds are outer bounds.
  if (restoredOuter_.isValid() && windowState() == Qt::WindowNoState) {
    const QMargins frame(geometry().left() - frameGeometry().left(),
                         geometry().top() - frameGeometry().top(),
                         frameGeometry().right() - geometry().right(),
                         frameGeometry().bottom() - geometry().bottom());
    setGeometry(restoredOuter_.marginsRemoved(frame));
  }
  restoredOuter_ = QRect();
}

void frmPreview::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (isMinimized()) return;
  const QSize outer = frameGeometry().size();
  if (PixelsToTwipsY(outer.height()) < kMinOuterHeight ||
      PixelsToTwipsX(outer.width()) < kMinOuterWidth) {
    ApplyMinimumSize();
  }
  LayoutControls();
  ShowPage();
}

void frmPreview::LayoutControls() {
  const double sw = PixelsToTwipsX(width());
  const double sh = PixelsToTwipsY(height());
  const double closeW = PixelsToTwipsX(btnClose->width());
  const double closeH = PixelsToTwipsY(btnClose->height());
  const double closeLeft = sw - 40 - closeW;
  const double closeTop = sh - 40 - closeH;
  btnClose->move(TwipsToPixelsX(closeLeft), TwipsToPixelsY(closeTop));
  const double fileH = PixelsToTwipsY(lblFile->height());
  lblFile->setGeometry(TwipsToPixels(40, sh - 40 - fileH, std::max(closeLeft - 80, 0.0), fileH));
  const double w = sw > 80 ? sw - 80 : 0;
  const double t = PixelsToTwipsY(btnPrint->y()) + PixelsToTwipsY(btnPrint->height()) + 80;
  const double h = closeTop > t ? closeTop - t : 0;
  lblPreview->setGeometry(TwipsToPixels(40, 700, w, h));
  TiffViewer->setGeometry(TwipsToPixels(60, 720, w > 40 ? w - 40 : 0, h > 40 ? h - 40 : 0));
  QWidget::setTabOrder(cbxScale, TiffViewer);
}

void frmPreview::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  SaveWindowState(false);
}

void frmPreview::done(int result) {
  SaveWindowState(true);
  QDialog::done(result);
}

namespace {

// Twips as the decimal text of a single-precision number in the user's convention.
std::u16string TwipsText(double twips) {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return FromQString(locale.toString(static_cast<float>(twips), 'g', 7));
}

}  // namespace

void frmPreview::SaveWindowState(bool always) {
  if (!services_.SaveSetting) return;
  // Each value on its own; a repaint writes only what changed since the last write, the
  // unload writes everything.
  auto save = [&](std::u16string_view key, const std::u16string& value) {
    auto& last = savedState_[std::u16string(key)];
    if (!always && last == value) return;
    Steps::Quietly([&] {
      services_.SaveSetting(key, value);
      last = value;
    });
  };
  const int32_t state = isMinimized() ? 1 : (isMaximized() ? 2 : 0);
  save(u"State", DecimalText(state));
  if (state == 0) {
    const QRect outer = frameGeometry();
    save(u"Left", TwipsText(PixelsToTwipsX(outer.x())));
    save(u"Top", TwipsText(PixelsToTwipsY(outer.y())));
    save(u"Height", TwipsText(PixelsToTwipsY(outer.height())));
    save(u"Width", TwipsText(PixelsToTwipsX(outer.width())));
  }
  save(u"Scale", ScaleText(scale_));
  save(u"Printer", printerName_);
}

void frmPreview::RestoreWindowState() {
  auto read = [&](std::u16string_view key, std::u16string_view fallback) {
    std::u16string value(fallback);
    Steps::Quietly([&] {
      if (services_.GetSetting) value = services_.GetSetting(key, fallback);
    });
    return value;
  };
  auto readInt = [&](std::u16string_view key, int32_t fallback) {
    return ToInt32(read(key, DecimalText(fallback))).value_or(fallback);
  };
  const QRect outer = frameGeometry();
  const int32_t currentState = isMinimized() ? 1 : (isMaximized() ? 2 : 0);
  const int32_t state = readInt(u"State", currentState);
  int32_t left = std::max(readInt(u"Left", RoundHalfEven(PixelsToTwipsX(outer.x()))), 0);
  int32_t top = std::max(readInt(u"Top", RoundHalfEven(PixelsToTwipsY(outer.y()))), 0);
  int32_t height = readInt(u"Height", RoundHalfEven(PixelsToTwipsY(outer.height())));
  const QRect screen =
      QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect();
  const int32_t screenH = RoundHalfEven(PixelsToTwipsY(screen.height()));
  const int32_t screenW = RoundHalfEven(PixelsToTwipsX(screen.width()));
  if (top + height > screenH) height = screenH - top;
  if (height < kMinOuterHeight) {
    top = screenH > kMinOuterHeight ? screenH - static_cast<int32_t>(kMinOuterHeight) : 0;
    height = static_cast<int32_t>(kMinOuterHeight);
  }
  int32_t width = readInt(u"Width", RoundHalfEven(PixelsToTwipsX(outer.width())));
  if (left + width > screenW) width = screenW - left;
  if (width < kMinOuterWidth) {
    left = screenW > kMinOuterWidth ? screenW - static_cast<int32_t>(kMinOuterWidth) : 0;
    width = static_cast<int32_t>(kMinOuterWidth);
  }
  const std::u16string scaleText = read(u"Scale", u"100");
  const auto scaleNumber = ToInt32(scaleText);
  try {
    if (scaleNumber) {
      theScale(*scaleNumber);
    } else {
      theScale(scaleText);
    }
  } catch (const KavrinError&) {
    theScale(int32_t{100});
  }
  printerName_ = read(u"Printer", u"");

  // The bounds are those of the normal state, frame included; the frame is taken off again
  // when the window is shown and its size is known.
  restoredOuter_ = TwipsToPixels(left, top, width, height);
  move(restoredOuter_.topLeft());
  resize(restoredOuter_.size());
  setWindowState(state == 1 || state == 2 ? Qt::WindowMaximized : Qt::WindowNoState);
}

}  // namespace kavrinprt
