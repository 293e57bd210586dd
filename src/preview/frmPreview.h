#pragma once
// The modal preview window: one sheet of a prtXML document at a time, paging, scale,
// printing, saving as TIFF; its state is kept between sessions.
#include <QDialog>
#include <QMap>
#include <QMargins>
#include <QRect>
#include <QVariant>

#include <cstdint>
#include <map>
#include <string>
#include <variant>

#include "preview/MouseWheel.h"
#include "preview/PreviewServices.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kavrinprt {

class XmlDocument;
class PictureViewer;
class UIComboBox;
class UILabel;
class UpDownControl;

// A scale: a whole number of percent (10 to 500) or "GetScaleByWidth" / "GetScaleByHeight".
using ScaleValue = std::variant<int32_t, std::u16string>;
// What theScale accepts from a caller; anything but a byte, a 16/32-bit integer or one of
// the two fit words raises 0x80040001 "Не поддерживается".
using ScaleArgument =
    std::variant<std::monostate, bool, uint8_t, int16_t, int32_t, float, double, std::u16string>;

class frmPreview : public QDialog, public IMouseWheelTarget {
  Q_OBJECT

 public:
  explicit frmPreview(PreviewServices services, QWidget* parent = nullptr);
  ~frmPreview() override;

  // Attaches the window to a host window (an X11 window id; on other platforms the id of
  // one of the application's top-level windows). Raises 1400 "Неверный дескриптор окна".
  void hWndParent(int64_t handle);
  // The document to show (kept by the caller while the window is open) and its template.
  void theDataAndTiff(const XmlDocument* valData, const std::u16string& valTiff);
  void DataFileName(const std::u16string& valDataFileName);
  // Shows or hides the two print and the two save buttons.
  void AllowPrint(bool valAllowPrint);

  int32_t thePages() const { return pageCount_; }
  int32_t thePage() const { return currentPage_; }
  // Raises 0x80040001 "Недопустимое значение" outside 1..thePages (0 only without a document).
  void thePage(int32_t valPage);
  const ScaleValue& theScale() const { return scale_; }
  void theScale(const ScaleArgument& valScale);

  void MouseWheeling(bool Horizontal, int16_t Delta, int32_t Control, int32_t Shift) override;

  // The printer last chosen in the print settings dialog.
  const std::u16string& PrinterName() const { return printerName_; }
  // How many sheets have been rendered into page images (each render counts once).
  int RenderCount() const { return renderCount_; }

  // Controls, named as on the form.
  QPushButton* btnPrint;
  QPushButton* btnPrintTo;
  QPushButton* btnSaveTiff;
  QPushButton* btnSaveTiffOneByOne;
  QLabel* lblPage;
  QLineEdit* txtPage;
  QLabel* lblOf;
  QLabel* lblPages;
  UpDownControl* updnPage;
  QLabel* lblScale;
  UIComboBox* cbxScale;
  UILabel* lblPreview;
  PictureViewer* TiffViewer;
  QPushButton* btnClose;
  UILabel* lblFile;

  // Saves to the file / folder as the save commands do after their dialogs.
  void SaveToTiff(const std::u16string& path);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void done(int result) override;

 public:
  void setVisible(bool visible) override;
  // Whether the window's frame is known and its outer bounds are those it was given.
  bool BoundsSettled() const { return boundsSettled_; }
  // The status line under the sheet: the outcome of the last print.
  QLabel* lblStatus;

 private:
  void CreateControls();
  void BuildScaleList();
  void ShowPage();
  void ApplyScale();
  void SetZoom(int32_t percent);
  void PageBoxAccept(bool lostFocus);
  void ScaleBoxAccept(bool lostFocus);
  void ScaleChosen();
  void UpDownChanged();
  // The window's keys; true when the key was used and must go no further.
  bool HandleKeyDown(int keyCode, int shift, const QWidget* focus);
  void GoToPage(int32_t page);
  bool IsRoutedControl(const QWidget* widget) const;
  void ApplyMinimumSize();
  // Outer bounds (frame included), in pixels.
  void ApplyOuterBounds(const QRect& outer);
  QMargins FrameMargins() const;
  void SettleBounds();
  // The bounds of a window opened for the first time: centred on the screen under the
  // pointer, 85 % of its available height, as wide as the sheet at that height needs.
  QRect FirstOpenBounds() const;
  void PrintCommand(bool withDialog);
  void SaveTiffCommand();
  void SaveTiffOneByOneCommand();
  // Runs a command's handler; a failure it lets out is shown in a message box.
  void Guarded(const std::u16string& caption, const std::function<void()>& work);
  void RunOperation(const std::function<void()>& work, const std::u16string& caption);
  void LayoutControls();
  void SaveWindowState(bool always);
  void RestoreWindowState();
  void ShowMessageBox(const std::u16string& text, bool error, const std::u16string& caption);
  bool WarnLargeSave();

  PreviewServices services_;
  const XmlDocument* document_ = nullptr;
  std::u16string prtXmlText_;
  std::u16string templateFile_;
  int32_t pageCount_ = 0;
  int32_t currentPage_ = 0;
  int32_t shownPage_ = 0;
  ScaleValue scale_ = int32_t{100};
  std::variant<std::monostate, int32_t, std::u16string> shownScale_;
  std::u16string printerName_;
  // Keys compared without regard to case (stored in upper case).
  QMap<QString, int> scaleIndexByValue_;
  QMap<QString, ScaleValue> scaleValueByCaption_;
  int renderCount_ = 0;
  // The outer bounds given to the window (RestoreWindowState); saved as they are until the
  // window manager has framed the window and they have been applied to the frame.
  QRect intendedOuter_;
  bool boundsSettled_ = false;
  bool firstOpen_ = false;
  bool shownOnce_ = false;
  // A window to open maximized under a window manager is shown in its normal bounds first
  // and maximized once framed, so that the window manager keeps the right normal bounds.
  bool maximizeWhenSettled_ = false;
  int settleTries_ = 0;
  // The values last written by SaveWindowState.
  std::map<std::u16string, std::u16string> savedState_;
};

}  // namespace kavrinprt
