// kavrinprt-screenshot: opens the demonstration declaration (or given data) in the preview
// through the public object, as a host does, and saves pictures of the preview window and
// of its print settings dialog.
//
//   kavrinprt-screenshot TEMPLATE_FOLDER DATA OUTPUT_FOLDER
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <string>

#include "api/KAVRINPrint.h"
#include "errors/Text.h"
#include "errors/TheError.h"

using namespace kavrinprt;

// The modal preview holds up PreviewFile until it is closed, so a timer started beforehand does
// the work from inside the modal loop. `stage` is 0 while the preview is awaited, 1 while the
// settings dialog is, and 2 when the preview is to be closed. The exit code is 2 for wrong
// arguments, 1 for a failure and 0 when both pictures are saved.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s TEMPLATE_FOLDER DATA OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  QApplication app(argc, argv);
  const QString out = QString::fromLocal8Bit(argv[3]);
  if (!QDir().mkpath(out)) {
    std::fprintf(stderr, "error: cannot create %s\n", argv[3]);
    return 1;
  }
  bool savedWindow = false, savedDialog = false;
  int stage = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    // Nothing is ready yet; the next tick, 50 ms later, looks again.
    if (!modal || !modal->isEnabled()) return;
    const bool isPreview = modal->findChild<QWidget*>(QStringLiteral("TiffViewer")) != nullptr;
    if (stage == 0 && isPreview) {
      // Advanced before processEvents, which may deliver another tick that would otherwise enter
      // this branch again.
      stage = 1;
      modal->resize(820, 1000);
      QApplication::processEvents();
      savedWindow = modal->grab().save(out + QStringLiteral("/preview.png"));
      auto* button = modal->findChild<QPushButton*>(QStringLiteral("btnPrintTo"));
      // Queued, so that this tick returns first; a direct click would run the dialog's modal loop
      // inside it.
      QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
    } else if (stage == 1 && !isPreview) {
      stage = 2;
      savedDialog = modal->grab().save(out + QStringLiteral("/print-settings.png"));
      QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
    } else if (stage == 2 && isPreview) {
      timer.stop();
      modal->close();
    }
  });
  timer.start(50);
  try {
    KAVRINPrint3 object;
    object.PrintTiffFolder(FromUtf8(argv[1]));
    object.SetPrintTiffParam(u"Наименование налогового органа-получателя",
                             Variant(std::u16string(u"ИФНС России № 1 по г. Москве")));
    object.PreviewFile(FromUtf8(argv[2]), 0, 1);
  } catch (const KavrinError& e) {
    std::fprintf(stderr, "error 0x%08X: %s\n", static_cast<unsigned>(e.Number()),
                 ToUtf8(e.Description()).c_str());
    return 1;
  }
  // The flags are also still false when the preview closed before its stage was reached.
  if (!savedWindow || !savedDialog) {
    std::fprintf(stderr, "error: the pictures were not saved\n");
    return 1;
  }
  std::printf("%s/preview.png\n%s/print-settings.png\n", argv[3], argv[3]);
  return 0;
}
