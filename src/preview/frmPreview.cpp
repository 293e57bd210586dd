#include "preview/frmPreview.h"

#include <qguiapplication_platform.h>
#include <QApplication>
#include <QCursor>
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
#include <vector>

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

// The frame the window manager last gave a preview window of this process.
QMargins lastFrame;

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

// The sheets of a document of `count` sheets that a valid page list selects, each once.
int32_t SelectedSheetCount(std::u16string_view pages, int32_t count) {
  const QString list = ToQString(pages).trimmed();
  if (list.isEmpty()) return count;
  std::vector<bool> chosen(static_cast<size_t>(std::max(count, 0)) + 1, false);
  for (const QString& raw : list.split(QChar(','))) {
    const QString item = raw.trimmed();
    int32_t from = 0, to = -1, step = 1;
    if (item.compare(QStringLiteral("все"), Qt::CaseInsensitive) == 0) {
      from = 1, to = count;
    } else if (item.compare(QStringLiteral("чет"), Qt::CaseInsensitive) == 0) {
      from = 2, to = count, step = 2;
    } else if (item.compare(QStringLiteral("нечет"), Qt::CaseInsensitive) == 0) {
      from = 1, to = count, step = 2;
    } else {
      const QStringList ends = item.split(QChar('-'));
      bool ok1 = false, ok2 = true;
      from = ends.first().trimmed().toInt(&ok1);
      to = ends.size() == 2 ? ends.last().trimmed().toInt(&ok2) : from;
      if (!ok1 || !ok2 || ends.size() > 2) continue;
      if (to < from) std::swap(from, to);
    }
    for (int32_t sheet = std::max(from, 1); sheet <= std::min(to, count); sheet += step)
      chosen[static_cast<size_t>(sheet)] = true;
  }
  return static_cast<int32_t>(std::count(chosen.begin(), chosen.end(), true));
}

// The Russian form of a noun after a number: 1 лист, 2 листа, 5 листов, 11 листов, 21 лист.
std::u16string RussianPlural(int32_t n, std::u16string_view one, std::u16string_view few,
                             std::u16string_view many) {
  const int32_t lastTwo = n % 100;
  const int32_t last = n % 10;
  if (lastTwo >= 11 && lastTwo <= 14) return std::u16string(many);
  if (last == 1) return std::u16string(one);
  if (last >= 2 && last <= 4) return std::u16string(few);
  return std::u16string(many);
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

// Whether a window manager runs on the X server of the application: the root window names
// its check window (_NET_SUPPORTING_WM_CHECK). No X server: false.
bool X11WindowManagerRunning() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return false;
  static void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!xcb) return false;
  struct Cookie {
    unsigned int sequence;
  };
  struct AtomReply {
    uint8_t response_type, pad0;
    uint16_t sequence;
    uint32_t length, atom;
  };
  struct PropertyReply {
    uint8_t response_type, format;
    uint16_t sequence;
    uint32_t length, type, bytes_after, value_len;
    uint8_t pad0[12];
  };
  struct ScreenIterator {
    const uint32_t* data;  // the screen record begins with its root window
    int rem, index;
  };
  using InternAtom = Cookie (*)(void*, uint8_t, uint16_t, const char*);
  using InternAtomReply = AtomReply* (*)(void*, Cookie, void**);
  using GetSetup = const void* (*)(void*);
  using RootsIterator = ScreenIterator (*)(const void*);
  using GetProperty = Cookie (*)(void*, uint8_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
  using GetPropertyReply = PropertyReply* (*)(void*, Cookie, void**);
  auto intern = reinterpret_cast<InternAtom>(dlsym(xcb, "xcb_intern_atom"));
  auto internReply = reinterpret_cast<InternAtomReply>(dlsym(xcb, "xcb_intern_atom_reply"));
  auto setup = reinterpret_cast<GetSetup>(dlsym(xcb, "xcb_get_setup"));
  auto roots = reinterpret_cast<RootsIterator>(dlsym(xcb, "xcb_setup_roots_iterator"));
  auto property = reinterpret_cast<GetProperty>(dlsym(xcb, "xcb_get_property"));
  auto propertyReply = reinterpret_cast<GetPropertyReply>(dlsym(xcb, "xcb_get_property_reply"));
  if (!intern || !internReply || !setup || !roots || !property || !propertyReply) return false;
  void* c = x11->connection();
  static const char kName[] = "_NET_SUPPORTING_WM_CHECK";
  AtomReply* atom = internReply(c, intern(c, 1, sizeof kName - 1, kName), nullptr);
  if (!atom) return false;
  const uint32_t name = atom->atom;
  std::free(atom);
  const ScreenIterator screen = roots(setup(c));
  if (name == 0 || !screen.data) return false;
  constexpr uint32_t kWindowType = 33;  // XCB_ATOM_WINDOW
  PropertyReply* reply = propertyReply(c, property(c, 0, screen.data[0], name, kWindowType, 0, 1),
                                       nullptr);
  const bool running = reply && reply->value_len > 0;
  std::free(reply);
  return running;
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
  // The controls outlive this body (QWidget destroys them later) and may still signal, e.g.
  // the scale box losing the focus: nothing may reach the half-destroyed form.
  for (QObject* child : findChildren<QObject*>())
    QObject::disconnect(child, nullptr, this, nullptr);
  document_ = nullptr;
  prtXmlText_.clear();
  currentPage_ = 0;
}

void frmPreview::CreateControls() {
  auto place = [](QWidget* w, double left, double top, double width, double height) {
    w->setGeometry(TwipsToPixels(left, top, width, height));
  };
  auto iconButton = [&](const char* name, int kind, double left, const char16_t* tip) {
    auto* button = new QPushButton(this);
    button->setObjectName(QString::fromLatin1(name));
    // No button of the window is a default one: Enter belongs to the page and scale boxes.
    button->setAutoDefault(false);
    button->setToolTip(ToQString(tip));
    button->setAccessibleName(ToQString(tip));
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

  btnPrint = iconButton("btnPrint", 0, 45, u"Печать на принтер по умолчанию");
  btnPrintTo = iconButton("btnPrintTo", 1, 720, u"Печать с выбором принтера и листов (Ctrl+P)");
  btnSaveTiff = iconButton("btnSaveTiff", 2, 1394, u"Сохранить в многостраничный файл (Ctrl+S)");
  btnSaveTiffOneByOne =
      iconButton("btnSaveTiffOneByOne", 3, 2070, u"Сохранить постранично в папку");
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
  lblStatus = label("lblStatus", u"", 10500, 240, 2700, 285);
  lblStatus->setTextFormat(Qt::PlainText);
  btnClose = new QPushButton(this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  btnClose->setAutoDefault(false);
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
  // A key the window uses (zoom, sheets, commands) is taken from the box: code 0.
  connect(cbxScale, &UIComboBox::KeyDown, this, [this](int16_t& code, int16_t shift) {
    if (code == 13 || HandleKeyDown(code, shift, cbxScale)) code = 0;
  });
  connect(cbxScale, &UIComboBox::KeyUp, this, [this](int16_t& code, int16_t shift) {
    if (code == 13 && shift == 0) Steps::Quietly([this] { ScaleBoxAccept(false); });
  });
  connect(cbxScale, &UIComboBox::LostFocus, this,
          [this] { Steps::Quietly([this] { ScaleBoxAccept(true); }); });
  connect(TiffViewer, &PictureViewer::KeyDown, this,
          [this](int16_t code, int16_t shift) { HandleKeyDown(code, shift, TiffViewer); });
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

bool frmPreview::HandleKeyDown(int keyCode, int shift, const QWidget* focus) {
  const bool inTextBox =
      focus == txtPage || focus == cbxScale || (focus && cbxScale->isAncestorOf(focus));
  const bool hasSheets = document_ && pageCount_ > 0 && currentPage_ > 0;
  // The keys of document viewers. In the two boxes the keys that edit text stay theirs.
  if (shift == 0 || (shift == 2 && (keyCode == 36 || keyCode == 35))) {
    switch (keyCode) {
      case 33:  // PgUp
      case 34:  // PgDn
        if (hasSheets) GoToPage(currentPage_ + (keyCode == 34 ? 1 : -1));
        return true;
      case 36:  // Home
      case 35:  // End
        if (inTextBox && shift == 0) return false;
        if (hasSheets) GoToPage(keyCode == 36 ? 1 : pageCount_);
        return true;
      case 38:  // Up
      case 40:  // Down
        if (inTextBox) return false;
        TiffViewer->ScrollVertical(keyCode == 38 ? 3.0f : -3.0f);
        return true;
      case 37:  // Left
      case 39:  // Right
        if (inTextBox) return false;
        TiffViewer->ScrollHorizontal(keyCode == 37 ? 3.0f : -3.0f);
        return true;
      case 32:  // Space: a screen down (Shift+Space up) where no button or box takes it
        if (focus != TiffViewer && focus != this) return false;
        TiffViewer->ScrollPage(1);
        return true;
      default:
        break;
    }
  }
  if (shift == 1 && keyCode == 32 && (focus == TiffViewer || focus == this)) {
    TiffViewer->ScrollPage(-1);
    return true;
  }
  if ((shift & 2) == 0) return false;
  // Ctrl+P and Ctrl+S run the commands of their buttons, once the key has been handled.
  if (shift == 2 && (keyCode == 80 || keyCode == 83)) {
    QPushButton* button = keyCode == 80 ? btnPrintTo : btnSaveTiff;
    if (button->isVisible() && button->isEnabled())
      QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
    return true;
  }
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
      return false;
  }
  const auto* number = std::get_if<int32_t>(&scale_);
  if (!number || *number != next) SetZoom(next);
  return true;
}

void frmPreview::GoToPage(int32_t page) {
  page = std::clamp(page, 1, pageCount_);
  if (page != currentPage_) Steps::Quietly([&] { thePage(page); });
}

void frmPreview::MouseWheeling([[maybe_unused]] bool Horizontal, int16_t Delta, int32_t Control,
                               int32_t Shift) {
  if (Control != 0) {
    const int current = RoundHalfEven(TiffViewer->CurrentScale() * 100.0);
    int v = RoundHalfEven(Delta * 10.0 / 120.0 + current);
    v = RoundHalfEven(v / 10.0) * 10;
    // The point of the sheet under the pointer stays under it.
    const QPoint pointer = TiffViewer->mapFromGlobal(QCursor::pos());
    const bool over = TiffViewer->rect().contains(pointer);
    const QPointF spot = TiffViewer->ImagePointAt(pointer);
    SetZoom(std::clamp(v, 10, 500));
    if (over) TiffViewer->ScrollImagePointTo(spot, pointer);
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
  lblStatus->clear();
  bool printed = false;
  RunOperation(
      [&] {
        services_.PrintToPrinter(prtXmlText_, copies, pages, templateFile_, printer, true, window);
        printed = true;
      },
      u"Ошибка печати");
  if (!printed) return;
  std::u16string target = printer;
  if (target.empty() && services_.DefaultPrinterName)
    Steps::Quietly([&] { target = services_.DefaultPrinterName(); });
  const int32_t sheets = SelectedSheetCount(pages, pageCount_);
  std::u16string status = (target.empty() ? std::u16string(u"Отправлено на принтер по умолчанию")
                                          : u"Отправлено на принтер «" + target + u"»") +
                          u": " + DecimalText(sheets) + u" " +
                          RussianPlural(sheets, u"лист", u"листа", u"листов");
  if (copies > 1)
    status +=
        u", " + DecimalText(copies) + u" " + RussianPlural(copies, u"копия", u"копии", u"копий");
  lblStatus->setText(ToQString(status + u"."));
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
    const int code = VirtualKeyCode(*key);
    // Enter in the page box goes to the typed sheet on its release and nowhere else.
    const bool enterInPageBox = watched == txtPage && code == 13;
    if (enterInPageBox ||
        HandleKeyDown(code, ModifierMask(key->modifiers()), static_cast<QWidget*>(watched))) {
      key->accept();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void frmPreview::keyPressEvent(QKeyEvent* event) {
  // Keys of the routed controls reached the handler already; this is the window's own focus.
  if (!IsRoutedControl(focusWidget()) &&
      HandleKeyDown(VirtualKeyCode(*event), ModifierMask(event->modifiers()), this)) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

QMargins frmPreview::FrameMargins() const {
  const QRect outer = frameGeometry();
  const QRect inner = geometry();
  return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                  outer.right() - inner.right(), outer.bottom() - inner.bottom());
}

void frmPreview::ApplyMinimumSize() {
  // Not framed yet: the frame this process last saw.
  const QMargins frame = FrameMargins().isNull() ? lastFrame : FrameMargins();
  setMinimumSize(std::max(TwipsToPixelsX(kMinOuterWidth) - frame.left() - frame.right(), 1),
                 std::max(TwipsToPixelsY(kMinOuterHeight) - frame.top() - frame.bottom(), 1));
}

void frmPreview::ApplyOuterBounds(const QRect& outer) {
  intendedOuter_ = outer;
  const QMargins frame = FrameMargins();
  if (!frame.isNull()) {
    setGeometry(outer.marginsRemoved(frame));
    return;
  }
  // Not framed yet: the frame's corner goes where it belongs, and the size takes off the
  // frame this process last saw; the size is corrected once the frame is known.
  const QSize size = outer.marginsRemoved(lastFrame).size();
  if (QWindow* window = windowHandle(); window && testAttribute(Qt::WA_WState_Created)) {
    resize(size);
    window->setFramePosition(outer.topLeft());
  } else {
    move(outer.topLeft());
    resize(size);
  }
}

void frmPreview::setVisible(bool visible) {
  if (visible && !shownOnce_) {
    shownOnce_ = true;
    // The sheet is rendered by now: a first window is sized for it.
    if (firstOpen_ && windowState() == Qt::WindowNoState) ApplyOuterBounds(FirstOpenBounds());
    if (windowState().testFlag(Qt::WindowMaximized) && X11WindowManagerRunning()) {
      maximizeWhenSettled_ = true;
      setWindowState(Qt::WindowNoState);
      ApplyOuterBounds(intendedOuter_);
    }
  }
  QDialog::setVisible(visible);
  if (visible && !boundsSettled_) {
    settleTries_ = 0;
    SettleBounds();
  }
}

// A window manager frames the window some time after it was mapped; without one it stays
// unframed. Until the frame is known the window keeps (and saves) the bounds it was given;
// then they are applied to the frame, so that the outer bounds are exactly those.
void frmPreview::SettleBounds() {
  if (boundsSettled_ || !isVisible()) return;
  const bool framed = !FrameMargins().isNull();
  // Without a window manager nothing frames the window; 3 seconds without a frame under one:
  // a window manager that draws none.
  static const bool managed = X11WindowManagerRunning();
  if (framed || !managed || ++settleTries_ > 150) {
    if (framed) lastFrame = FrameMargins();
    ApplyMinimumSize();
    if (windowState() == Qt::WindowNoState && intendedOuter_.isValid() &&
        frameGeometry() != intendedOuter_) {
      setGeometry(intendedOuter_.marginsRemoved(FrameMargins()));
    }
    boundsSettled_ = true;
    if (maximizeWhenSettled_) {
      maximizeWhenSettled_ = false;
      setWindowState(Qt::WindowMaximized);
    }
    return;
  }
  QTimer::singleShot(20, this, [this] { SettleBounds(); });
}

void frmPreview::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  ApplyMinimumSize();
  // The sheet, not the first button, has the focus: the keys of a document viewer work.
  if (TiffViewer->isVisible()) TiffViewer->setFocus(Qt::OtherFocusReason);
}

void frmPreview::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  if (isMinimized()) return;
  const QSize outer = frameGeometry().size();
  if (PixelsToTwipsY(outer.height()) < kMinOuterHeight ||
      PixelsToTwipsX(outer.width()) < kMinOuterWidth) {
    ApplyMinimumSize();
    // Without a window manager nothing keeps the window to its minimum but the window.
    if (width() < minimumWidth() || height() < minimumHeight())
      resize(std::max(width(), minimumWidth()), std::max(height(), minimumHeight()));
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
  // The status line fills the top row to the right of the scale box.
  lblStatus->setGeometry(TwipsToPixels(10500, 240, std::max(sw - 10500 - 40, 0.0), 285));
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
  const int32_t state = isMinimized() ? 1 : (isMaximized() || maximizeWhenSettled_ ? 2 : 0);
  save(u"State", DecimalText(state));
  if (state == 0) {
    // Before the window manager has framed the window, the bounds it was given.
    const QRect outer =
        boundsSettled_ || !intendedOuter_.isValid() ? frameGeometry() : intendedOuter_;
    save(u"Left", TwipsText(PixelsToTwipsX(outer.x())));
    save(u"Top", TwipsText(PixelsToTwipsY(outer.y())));
    save(u"Height", TwipsText(PixelsToTwipsY(outer.height())));
    save(u"Width", TwipsText(PixelsToTwipsX(outer.width())));
  }
  save(u"Scale", ScaleText(scale_));
  save(u"Printer", printerName_);
}

namespace {

// The available area of a screen, in twips.
struct Area {
  int32_t left, top, width, height;
};

Area AreaOf(const QScreen* screen) {
  const QRect r = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  return {RoundHalfEven(PixelsToTwipsX(r.x())), RoundHalfEven(PixelsToTwipsY(r.y())),
          RoundHalfEven(PixelsToTwipsX(r.width())), RoundHalfEven(PixelsToTwipsY(r.height()))};
}

const QScreen* ScreenUnderPointer() {
  if (const QScreen* screen = QGuiApplication::screenAt(QCursor::pos())) return screen;
  return QGuiApplication::primaryScreen();
}

// The fit of one axis: a window reaching past the end of the area is shortened; one then
// shorter than its minimum gets the minimum, against the end of the area.
void FitAxis(int32_t& start, int32_t& length, int32_t areaStart, int32_t areaLength,
             int32_t minimum) {
  const int32_t areaEnd = areaStart + areaLength;
  start = std::max(start, areaStart);
  if (start + length > areaEnd) length = areaEnd - start;
  if (length < minimum) {
    start = areaLength > minimum ? areaEnd - minimum : areaStart;
    length = minimum;
  }
}

}  // namespace

QRect frmPreview::FirstOpenBounds() const {
  const QScreen* screen = ScreenUnderPointer();
  const Area area = AreaOf(screen);
  const QMargins frame = lastFrame;
  const double frameW = PixelsToTwipsX(frame.left() + frame.right());
  const double frameH = PixelsToTwipsY(frame.top() + frame.bottom());
  const double height = std::round(area.height * 0.85);
  // The sheet fills the viewer's height: the window is as wide as the sheet there, with the
  // viewer's margins and border, and never narrower than the row of controls.
  double aspect = 210.0 / 297.0;
  const QSizeF sheet = TiffViewer->ImageSizeTwips();
  if (sheet.width() > 0 && sheet.height() > 0) aspect = sheet.width() / sheet.height();
  const double border = PixelsToTwipsX(2 * TiffViewer->frameWidth());
  const double viewerH = height - frameH - 1240 - PixelsToTwipsY(2 * TiffViewer->frameWidth());
  double width = std::max(viewerH, 0.0) * aspect + border + 120 + frameW;
  width = std::max({width, 10500.0, kMinOuterWidth});
  const int32_t w = std::min(RoundHalfEven(width), std::max(area.width, int32_t{7470}));
  const int32_t h = std::min(RoundHalfEven(height), std::max(area.height, int32_t{5400}));
  const int32_t left = area.left + std::max((area.width - w) / 2, 0);
  const int32_t top = area.top + std::max((area.height - h) / 2, 0);
  return TwipsToPixels(left, top, w, h);
}

void frmPreview::RestoreWindowState() {
  auto read = [&](std::u16string_view key, std::u16string_view fallback) {
    std::u16string value(fallback);
    Steps::Quietly([&] {
      if (services_.GetSetting) value = services_.GetSetting(key, fallback);
    });
    return value;
  };
  auto readInt = [&](std::u16string_view key) { return ToInt32(read(key, u"")); };
  const int32_t currentState = isMinimized() ? 1 : (isMaximized() ? 2 : 0);
  const int32_t state = readInt(u"State").value_or(currentState);
  const auto savedLeft = readInt(u"Left");
  const auto savedTop = readInt(u"Top");
  const auto savedHeight = readInt(u"Height");
  const auto savedWidth = readInt(u"Width");

  // Outer bounds in twips. They are fitted into the available area of the screen that
  // holds most of them.
  QRect bounds;
  firstOpen_ = !savedLeft || !savedTop || !savedHeight || !savedWidth;
  if (firstOpen_) {
    bounds = FirstOpenBounds();
  } else {
    int32_t left = *savedLeft, top = *savedTop, width = *savedWidth, height = *savedHeight;
    const QRect saved = TwipsToPixels(left, top, std::max(width, 1), std::max(height, 1));
    const QScreen* best = nullptr;
    int64_t bestArea = 0;
    for (const QScreen* screen : QGuiApplication::screens()) {
      const QRect common = screen->availableGeometry().intersected(saved);
      const int64_t overlap = static_cast<int64_t>(common.width()) * common.height();
      if (!common.isEmpty() && overlap > bestArea) {
        best = screen;
        bestArea = overlap;
      }
    }
    // Bounds on a screen that is gone open as a first window does, on a present screen.
    firstOpen_ = best == nullptr;
    if (firstOpen_) {
      bounds = FirstOpenBounds();
    } else {
      const Area area = AreaOf(best);
      FitAxis(top, height, area.top, area.height, static_cast<int32_t>(kMinOuterHeight));
      FitAxis(left, width, area.left, area.width, static_cast<int32_t>(kMinOuterWidth));
      bounds = TwipsToPixels(left, top, width, height);
    }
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

  // The bounds are those of the normal state, frame included.
  ApplyOuterBounds(bounds);
  setWindowState(state == 1 || state == 2 ? Qt::WindowMaximized : Qt::WindowNoState);
}

}  // namespace kavrinprt
