/*
 * Fills a PreviewServices table with the real operations behind the preview window: printing,
 * saving, the package check, settings and temporary files. The entries are lambdas that forward to
 * functions elsewhere. Printing and saving also hold a ProgressScope during the call; the engine
 * calls its Report for the sheets, and the answer tells it whether to stop.
 */
#include "preview/PreviewServices.h"

#include <QApplication>
#include <QProgressDialog>

#include "engineapi/FlatApiDllCalls.h"
#include "environment/CheckPackage.h"
#include "environment/Constants.h"
#include "environment/Registry.h"
#include "format23/FSRoutines.h"
#include "output/Printers.h"
#include "uicontrols/UIControls.h"

namespace kavrinprt {

namespace {

constexpr std::u16string_view kSection = u"Interface.PreviewWindow";

// The engine's progress in a Qt progress dialog for the length of one operation; its
// Cancel cancels the operation at the next sheet.
class ProgressScope {
 public:
  // With `show` false, dialog_ stays null and no handler is registered, which also tells the
  // destructor to leave the engine's handler alone.
  ProgressScope(bool show, const QString& title) {
    if (!show) return;
    dialog_ = std::make_unique<QProgressDialog>(QString(), QStringLiteral("Отмена"), 0, 1,
                                                QApplication::activeWindow());
    dialog_->setWindowTitle(title);
    dialog_->setWindowModality(Qt::ApplicationModal);
    // Shown from the first sheet on: the engine's own progress window did the same.
    dialog_->setMinimumDuration(0);
    // With these two left on, the dialog would reset and hide itself on reaching its maximum,
    // though the operation may still be running.
    dialog_->setAutoReset(false);
    dialog_->setAutoClose(false);
    engine::SetProgressHandler(&ProgressScope::Report, this);
  }
  ~ProgressScope() {
    // Runs before dialog_ is destroyed, so the engine can no longer call Report on a dialog that
    // is gone.
    if (dialog_) engine::SetProgressHandler(nullptr, nullptr);
  }
  // The engine holds this object's address, so the scope must stay where it was built.
  ProgressScope(const ProgressScope&) = delete;
  ProgressScope& operator=(const ProgressScope&) = delete;

 private:
  // The bar counts finished sheets: sheet 3 of 5 is labelled as 3 but sets the value 2.
  static int32_t Report(void* context, int32_t sheet, int32_t count) {
    auto* self = static_cast<ProgressScope*>(context);
    QProgressDialog& d = *self->dialog_;
    // At least 1, since a range of 0 to 0 makes Qt show a busy indicator instead of progress.
    d.setMaximum(std::max(count, 1));
    d.setLabelText(QStringLiteral("Лист %1 из %2").arg(std::min(sheet, count)).arg(count));
    d.setValue(std::min(sheet - 1, count));
    // Lets a waiting click on Cancel arrive before wasCanceled is asked.
    QCoreApplication::processEvents();
    return d.wasCanceled() ? 1 : 0;
  }

  std::unique_ptr<QProgressDialog> dialog_;
};

}  // namespace

PreviewServices RealPreviewServices() {
  PreviewServices s;
  s.PrintToPrinter = [](const std::u16string& text, int32_t copies, const std::u16string& pages,
                        const std::u16string& templatePath, const std::u16string& printer,
                        bool showProgress, int64_t window) {
    // Lives until the lambda ends, so the handler is removed when printing raises too.
    ProgressScope progress(showProgress, QStringLiteral("Печать"));
    PrintToPrinter(PrtDocument{std::u16string_view(text)}, copies, pages, templatePath, printer,
                   showProgress, window);
  };
  s.PrintToTiff = [](const std::u16string& text, const std::u16string& pages,
                     const std::u16string& templatePath, const std::u16string& target,
                     bool showProgress) {
    ProgressScope progress(showProgress, QStringLiteral("Сохранение"));
    PrintToTiff(PrtDocument{std::u16string_view(text)}, pages, templatePath, target, showProgress);
  };
  s.CheckPackage = [] { return CheckPackage(); };
  s.DefaultPrinterName = [] {
    for (const PrinterEntry& entry : GetPrinterList())
      if (entry.IsDefault) return entry.Name;
    // No default printer gives an empty name; an unreachable print server raises from
    // GetPrinterList instead.
    return std::u16string();
  };
  s.TempFilePath = [](std::u16string_view name) { return TempFilePath(name); };
  s.DeleteFileIfExists = [](const std::u16string& path) { DeleteFileIfExists(path); };
  // Reading and saving use the same application and section, so a saved value is found again under
  // its key.
  s.GetSetting = [](std::u16string_view key, std::u16string_view fallback) {
    return GetSetting(kSettingsApplication, kSection, key, fallback);
  };
  s.SaveSetting = [](std::u16string_view key, std::u16string_view value) {
    SaveSetting(kSettingsApplication, kSection, key, value);
  };
  return s;
}

}  // namespace kavrinprt
