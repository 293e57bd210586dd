/*
 * Builds the print dialog and writes the user's choices into a second object of the same class,
 * the holder. ShowDialog on the holder creates the dialog, points its frmOwner back at the holder
 * and runs exec, which fills the printer list and sets the starting choices the first time. After
 * that the signal handlers store printer, pages and copies in the holder as they change. A cancel
 * does not take these values back, so a caller must look at DialogResult before using them.
 */
#include "viewer/frmPrintSettings.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <optional>

#include "errors/OwnErrors.h"
#include "errors/TheError.h"
#include "output/PageList.h"
#include "uicontrols/UIComboBox.h"
#include "uicontrols/UIControls.h"
#include "viewer/UpDownControl.h"

namespace kavrinprt {

namespace {

// One source for the whole process, created on first use. While it is empty, FillPrinterList asks
// GetPrinterList instead.
frmPrintSettings::PrinterListSource& PrinterSource() {
  static frmPrintSettings::PrinterListSource source;
  return source;
}

void PlaceInTwips(QWidget* widget, int left, int top, int width, int height) {
  widget->setGeometry(TwipsToPixels(left, top, width, height));
}

// The text of a text box as a 32-bit integer: spaces around, an optional sign, digits.
std::optional<int32_t> LongOf(const QString& text) {
  // An empty text, letters after the digits or a number beyond 32 bits leaves ok false; " 12 "
  // gives 12.
  bool ok = false;
  const int value = text.trimmed().toInt(&ok, 10);
  if (!ok) return std::nullopt;
  return value;
}

// A frame without a caption: an etched border whose top edge runs through the middle of
// the title label placed at the frame's top.
class CaptionlessFrame : public QWidget {
 public:
  CaptionlessFrame(QWidget* parent, int titleHeightTwips)
      : QWidget(parent), titleHeightTwips_(titleHeightTwips) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    QStyleOptionFrame option;
    option.initFrom(this);
    // With a title 255 twips high the edge lies 127 twips down (integer division), behind the
    // middle of the label.
    const int top = TwipsToPixelsY(titleHeightTwips_ / 2);
    option.rect = rect().adjusted(0, top, 0, 0);
    option.lineWidth = 1;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    style()->drawPrimitive(QStyle::PE_FrameGroupBox, &option, &painter, this);
  }

 private:
  int titleHeightTwips_;
};

QLabel* MakeLabel(QWidget* parent, const char* name, std::u16string_view caption, int left, int top,
                  int width, int height) {
  auto* label = new QLabel(ToQString(caption), parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setAutoFillBackground(true);  // opaque: a frame's title covers the frame's edge
  PlaceInTwips(label, left, top, width, height);
  return label;
}

// The button is only 200 twips wide and has no text. Its caption is a separate label, and
// eventFilter makes a click on that label work like one on the button.
QRadioButton* MakeOption(QWidget* parent, const char* name, int top) {
  auto* option = new QRadioButton(parent);
  option->setObjectName(QString::fromLatin1(name));
  PlaceInTwips(option, 135, top, 200, 210);
  return option;
}

QLineEdit* MakeTextBox(QWidget* parent, const char* name, int left, int top, int width,
                       int height) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(QString::fromLatin1(name));
  PlaceInTwips(box, left, top, width, height);
  return box;
}

}  // namespace

// Runs for the holder as well as for the dialog. In the holder frmOwner stays null, so the change
// handlers return at once there. Positions are in twips, relative to the parent widget.
frmPrintSettings::frmPrintSettings(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmPrintSettings"));
  setWindowTitle(ToQString(u"Печать ..."));
  QFont font(QStringLiteral("Arial"));
  font.setPointSizeF(8.25);
  setFont(font);
  setFixedSize(TwipsToPixels(0, 0, 4080, 4305).size());

  lblPrinter = MakeLabel(this, "lblPrinter", u"Принтер:", 90, 90, 1230, 240);
  // This label covers no frame edge, so it needs no opaque background.
  lblPrinter->setAutoFillBackground(false);
  cbPrinter = new UIComboBox(this);  // as high as the closed combo box really is
  cbPrinter->setObjectName(QStringLiteral("cbPrinter"));
  PlaceInTwips(cbPrinter, 900, 45, 3120, 315);
  lblNoPrinter = MakeLabel(this, "lblNoPrinter", u" Нет принтеров в системе", 840, 0, 3105, 345);
  lblNoPrinter->setAutoFillBackground(false);
  lblNoPrinter->hide();

  frPagesList = new CaptionlessFrame(this, 255);
  frPagesList->setObjectName(QStringLiteral("frPagesList"));
  PlaceInTwips(frPagesList, 45, 450, 3975, 2445);
  // The first letter of the title is a Latin C, as the form has always shown it.
  lblPagesList = MakeLabel(frPagesList, "lblPagesList", u" Cтраницы ", 120, 0, 975, 255);
  rbAll = MakeOption(frPagesList, "rbAll", 300);
  lblAll = MakeLabel(frPagesList, "lblAll", u"Все", 405, 300, 975, 255);
  rbEven = MakeOption(frPagesList, "rbEven", 600);
  lblEven = MakeLabel(frPagesList, "lblEven", u"Чётные", 405, 600, 975, 255);
  rbOdd = MakeOption(frPagesList, "rbOdd", 900);
  lblOdd = MakeLabel(frPagesList, "lblOdd", u"Нечётные", 405, 900, 975, 255);
  rbList = MakeOption(frPagesList, "rbList", 1200);
  lblList = MakeLabel(frPagesList, "lblList", u"Из списка:", 405, 1200, 975, 255);
  txtList = MakeTextBox(frPagesList, "txtList", 135, 1530, 3705, 315);
  lblList2 = MakeLabel(frPagesList, "lblList2",
                       u"номера или диапазоны страниц, разделённые запятыми (например: 1,3,5-12)",
                       135, 1890, 3705, 465);

  frCopiesNumber = new CaptionlessFrame(this, 255);
  frCopiesNumber->setObjectName(QStringLiteral("frCopiesNumber"));
  PlaceInTwips(frCopiesNumber, 45, 2925, 3975, 825);
  lblCopiesNumber =
      MakeLabel(frCopiesNumber, "lblCopiesNumber", u" Число копий ", 120, 0, 1095, 255);
  txtCopies = MakeTextBox(frCopiesNumber, "txtCopies", 135, 325, 870, 315);
  updnCopies = new UpDownControl(frCopiesNumber);
  updnCopies->setObjectName(QStringLiteral("updnCopies"));
  PlaceInTwips(updnCopies, 1035, 315, 255, 315);
  // The limits match the text of lblCopies. They bind the arrows; a number typed into txtCopies is
  // checked by OnOK.
  updnCopies->setMin(1);
  updnCopies->setMax(100);
  updnCopies->setValue(1);
  updnCopies->setBuddy(txtCopies);
  lblCopies = MakeLabel(frCopiesNumber, "lblCopies", u"минимальное значение: 1, максимальное: 100",
                        1485, 270, 2355, 465);

  btnOK = new QPushButton(QStringLiteral("OK"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  PlaceInTwips(btnOK, 1395, 3825, 1275, 400);
  btnOK->setDefault(true);
  // The form's caption of the cancel button, in Latin capitals.
  btnCancel = new QPushButton(QStringLiteral("OTMEHA"), this);
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  PlaceInTwips(btnCancel, 2745, 3825, 1275, 400);
  // Otherwise this button would become the default one while it has the focus; now Enter stays
  // with btnOK.
  btnCancel->setAutoDefault(false);

  QWidget* order[] = {cbPrinter, rbAll,     rbEven, rbOdd,    rbList,
                      txtList,   txtCopies, btnOK,  btnCancel};
  // setTabOrder links one pair at a time, so the pairs must follow each other in the order of the
  // array.
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

  for (QLabel* label : {lblAll, lblEven, lblOdd, lblList}) label->installEventFilter(this);

  // Every change goes straight into the holder.
  connect(cbPrinter, &UIComboBox::Click, this, &frmPrintSettings::OnPrinterPicked);
  // Both signals are needed. toggled also reports a change made by code, such as a click on the
  // label or the start choice in Load; clicked also comes when the option was already checked,
  // which brings the focus back to the list field. toggled fires for the option being switched off
  // too, and the isChecked test drops that call.
  auto pagesChoice = [this](QRadioButton* option, std::u16string pages) {
    auto chosen = [this, option, pages] {
      if (!frmOwner || !option->isChecked()) return;
      // The list option takes the current text of the field, so its `pages` argument is not used.
      if (option == rbList) {
        frmOwner->SelectedPages = FromQString(txtList->text());
        txtList->setFocus(Qt::OtherFocusReason);
      } else {
        frmOwner->SelectedPages = pages;
      }
    };
    connect(option, &QRadioButton::toggled, this, chosen);
    connect(option, &QRadioButton::clicked, this, chosen);
  };
  pagesChoice(rbAll, u"");
  pagesChoice(rbEven, u"чет");
  pagesChoice(rbOdd, u"нечет");
  pagesChoice(rbList, u"");
  // Typing in the field selects the list option. setChecked runs the handler above, which already
  // stores the text; the assignment below is what counts when the option was checked before.
  connect(txtList, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (!frmOwner) return;
    if (!rbList->isChecked()) rbList->setChecked(true);
    frmOwner->SelectedPages = FromQString(text);
  });
  // The range is not checked here: 500 reaches the holder, and OnOK then refuses it and keeps the
  // dialog open.
  connect(txtCopies, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (!frmOwner) return;
    // A text that is not a number leaves the copies as they were.
    if (std::optional<int32_t> copies = LongOf(text)) frmOwner->CopiesNumber = *copies;
  });
  connect(btnOK, &QPushButton::clicked, this, &frmPrintSettings::OnOK);
  connect(btnCancel, &QPushButton::clicked, this, &frmPrintSettings::reject);
}

frmPrintSettings::~frmPrintSettings() = default;

void frmPrintSettings::SetPrinterListSource(PrinterListSource source) {
  PrinterSource() = std::move(source);
}

// Blocks until the dialog closes. The QPointer turns null if the owner window has deleted the
// dialog meanwhile, and deleting null does nothing. An exception, such as the one Load raises,
// still removes the dialog before it goes on. The result is read from the holder, where OnOK and
// reject wrote it.
int32_t frmPrintSettings::ShowDialog(QWidget* OwnerForm) {
  // On the heap: the owner window deletes its children if it goes first.
  QPointer<frmPrintSettings> dialog = new frmPrintSettings(OwnerForm);
  dialog->frmOwner = this;
  try {
    dialog->exec();
  } catch (...) {
    delete dialog.data();
    throw;
  }
  delete dialog.data();
  return DialogResult;
}

// loaded_ is set at the very end of Load, so a later exec keeps the user's choices, while a Load
// that raised is run again.
int frmPrintSettings::exec() {
  if (!loaded_) Load();
  return QDialog::exec();
}

void frmPrintSettings::Load() {
  if (!frmOwner) Raise(err::kGeneral, u"Не корректный вызов диалога");
  SetWindowTextUnicode(this, u"Печать...");
  // Only 2 means that the box has a printer to offer. In the other cases all inputs and btnOK are
  // disabled, btnCancel stays usable, and the notice takes the place of the combo box.
  if (FillPrinterList(frmOwner->SelectedPrinter) != 2) {
    for (QWidget* control : std::initializer_list<QWidget*>{
             lblPrinter, cbPrinter, lblPagesList, rbAll, rbEven, rbOdd, rbList, txtList, lblAll,
             lblEven, lblOdd, lblList, lblList2, lblCopiesNumber, txtCopies, updnCopies, lblCopies,
             btnOK})
      control->setEnabled(false);
    lblNoPrinter->setGeometry(cbPrinter->geometry());
    lblNoPrinter->show();
    cbPrinter->hide();
  }
  txtCopies->setText(QStringLiteral("1"));
  // Fires toggled, so SelectedPages in the holder becomes empty whatever the caller had put there.
  // Of the holder's values only SelectedPrinter shapes the start state.
  rbAll->setChecked(true);
  loaded_ = true;
}

// Returns 0 for an empty list, 2 when the combo box has rows and 1 when it stayed empty in spite
// of entries. PrinterNames and the rows are filled in step, because OnPrinterPicked uses the row
// number as an index into the names. For printers A and B with B the default, an empty `preselect`
// selects row 1 and "A" selects row 0. A name not found leaves -1, no selection; of several
// matches the last one wins.
int32_t frmPrintSettings::FillPrinterList(const std::u16string& preselect) {
  const std::vector<PrinterEntry> list = PrinterSource() ? PrinterSource()() : GetPrinterList();
  PrinterNames.clear();
  cbPrinter->Clear();
  if (list.empty()) return 0;
  int selected = -1;
  for (const PrinterEntry& entry : list) {
    PrinterNames.push_back(entry.Name);
    cbPrinter->AddItem(entry.Name);
    if ((preselect.empty() && entry.IsDefault) || preselect == entry.Name)
      selected = cbPrinter->ListCount() - 1;
  }
  // Set from code: raises no pick, so neither the holder nor btnOK is touched.
  cbPrinter->ListIndex(selected);
  return cbPrinter->ListCount() > 0 ? 2 : 1;
}

// An index of -1 means that no row is selected; the upper check keeps the lookup inside
// PrinterNames.
void frmPrintSettings::OnPrinterPicked() {
  const int32_t index = cbPrinter->ListIndex();
  if (!frmOwner || PrinterNames.empty() || index < 0) return;
  if (static_cast<size_t>(index) >= PrinterNames.size()) return;
  frmOwner->SelectedPrinter = PrinterNames[static_cast<size_t>(index)];
  btnOK->setEnabled(true);
}

// The list field is checked only while its option is selected, and before the copies. The first
// field refused gets the focus with its whole text selected, and the dialog stays open with
// DialogResult unchanged.
void frmPrintSettings::OnOK() {
  if (!frmOwner) return;
  auto refuse = [](QLineEdit* box) {
    box->setFocus(Qt::OtherFocusReason);
    box->setSelection(0, static_cast<int>(box->text().size()));
  };
  if (rbList->isChecked() && !IsValidPageList(FromQString(txtList->text()))) return refuse(txtList);
  if (!IsValidCopies(FromQString(txtCopies->text()))) return refuse(txtCopies);
  frmOwner->DialogResult = 1;
  accept();
}

// Esc and the window's close button also end here, so they count as a cancel just like btnCancel.
void frmPrintSettings::reject() {
  if (frmOwner) frmOwner->DialogResult = 2;
  QDialog::reject();
}

// Lets the four labels act for their radio buttons. setChecked emits toggled, so the handler from
// the constructor stores the choice. A label whose option is disabled or already checked gets the
// normal handling.
bool frmPrintSettings::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    const std::pair<QObject*, QRadioButton*> besides[] = {
        {lblAll, rbAll}, {lblEven, rbEven}, {lblOdd, rbOdd}, {lblList, rbList}};
    for (const auto& [label, option] : besides) {
      if (watched == label && option->isEnabled() && !option->isChecked()) {
        option->setChecked(true);
        return true;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace kavrinprt
