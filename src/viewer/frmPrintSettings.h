#pragma once
// The print settings dialog: printer, sheets (all, even, odd or a list) and copies.
// One object is the holder: never shown, it carries the caller's values in and the chosen
// values out. ShowDialog on the holder shows a second object, the dialog, which writes every
// change straight into the holder.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "output/Printers.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kavrinprt {

class UIComboBox;
class UpDownControl;

class frmPrintSettings : public QDialog {
  Q_OBJECT
 public:
  explicit frmPrintSettings(QWidget* parent = nullptr);
  ~frmPrintSettings() override;

  // In the dialog: the holder it reports to.
  frmPrintSettings* frmOwner = nullptr;
  // 1 confirmed with OK, 2 cancelled.
  int32_t DialogResult = 0;
  // In: the printer to preselect (empty: the default printer); out: the printer last picked.
  std::u16string SelectedPrinter;
  // Empty for all sheets, "чет", "нечет", or the text of the list field.
  std::u16string SelectedPages;
  // 1 to 100 after a confirmation.
  int32_t CopiesNumber = 0;

  // Shows the dialog modally, owned by `OwnerForm`; returns DialogResult. Called on the holder.
  int32_t ShowDialog(QWidget* OwnerForm);

  // Shows this object modally as the dialog. Raises 0x80040001 "Не корректный вызов диалога"
  // when it has no holder.
  int exec() override;
  void reject() override;

  // Where the printer list comes from; an empty function restores GetPrinterList (CUPS).
  using PrinterListSource = std::function<std::vector<PrinterEntry>()>;
  static void SetPrinterListSource(PrinterListSource source);

  // The controls, named as the dialog names them (also their object names).
  QLabel* lblPrinter = nullptr;
  UIComboBox* cbPrinter = nullptr;
  QLabel* lblNoPrinter = nullptr;
  QWidget* frPagesList = nullptr;
  QLabel* lblPagesList = nullptr;
  QRadioButton* rbAll = nullptr;
  QLabel* lblAll = nullptr;
  QRadioButton* rbEven = nullptr;
  QLabel* lblEven = nullptr;
  QRadioButton* rbOdd = nullptr;
  QLabel* lblOdd = nullptr;
  QRadioButton* rbList = nullptr;
  QLabel* lblList = nullptr;
  QLineEdit* txtList = nullptr;
  QLabel* lblList2 = nullptr;
  QWidget* frCopiesNumber = nullptr;
  QLabel* lblCopiesNumber = nullptr;
  QLineEdit* txtCopies = nullptr;
  UpDownControl* updnCopies = nullptr;
  QLabel* lblCopies = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Load();
  int32_t FillPrinterList(const std::u16string& preselect);
  void OnPrinterPicked();
  void OnOK();

  bool loaded_ = false;
  std::vector<std::u16string> PrinterNames;
};

}  // namespace kavrinprt
