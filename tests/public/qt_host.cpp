// A host that runs its own Qt application and asks for a preview from a worker thread while
// its GUI thread is busy elsewhere: the call must come back at once with the component's
// error, never wait for the GUI thread. Prints "worker: 0xNUMBER TEXT".
#include <QApplication>

#include <cstdio>
#include <thread>

#include "kavrinprt/KAVRINPrint.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  QApplication app(argc, argv);
  std::thread worker([&] {
    try {
      kavrinprt::KAVRINPrint2 printer;
      printer.PrintTiffFolder(argv[1]);
      printer.SetPrintTiffParam("Наименование налогового органа-получателя", "ИФНС");
      printer.PreviewFile(argv[2], 0);
      std::printf("worker: no failure\n");
    } catch (const kavrinprt::Error& e) {
      std::printf("worker: 0x%08X %s\n", static_cast<unsigned>(e.Number()), e.what());
    }
  });
  worker.join();  // the GUI thread runs no event loop meanwhile
  return 0;
}
