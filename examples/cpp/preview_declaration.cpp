// Prints a declaration through the C++ interface of KAVRINPrt and then shows it in the
// preview window: a KAVRINPrint2 object with the template folder and the recipient
// parameter set, PrintFile with copies and sheets, PreviewFile. A failure is reported with
// the component's number and text.
//
//   preview_declaration [-t TEMPLATES] [-p PRINTER] [-n COPIES:PAGES] [-r RECIPIENT]
//                       [--no-print] [--no-preview] DATA
#include <cstdio>
#include <cstring>
#include <string>

#include <kavrinprt/KAVRINPrint.h>

namespace {

const char kRecipientParameter[] = "Наименование налогового органа-получателя";

int Usage() {
  std::fprintf(stderr,
               "usage: preview_declaration [-t TEMPLATES] [-p PRINTER] [-n COPIES:PAGES] "
               "[-r RECIPIENT] [--no-print] [--no-preview] DATA\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string templates = "/usr/share/kavrinprt/templates";
  std::string printer;          // "" is the system's default printer
  std::string pages = "2:1-2";  // two copies of sheets 1 to 2
  std::string recipient = "Межрайонная ИФНС России № 1";
  std::string data;
  bool print = true, preview = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "-t" && hasValue) {
      templates = argv[++i];
    } else if (arg == "-p" && hasValue) {
      printer = argv[++i];
    } else if (arg == "-n" && hasValue) {
      pages = argv[++i];
    } else if (arg == "-r" && hasValue) {
      recipient = argv[++i];
    } else if (arg == "--no-print") {
      print = false;
    } else if (arg == "--no-preview") {
      preview = false;
    } else if (!arg.empty() && arg[0] != '-' && data.empty()) {
      data = arg;
    } else {
      return Usage();
    }
  }
  if (data.empty()) return Usage();

  kavrinprt::KAVRINPrint2 object;
  // Data that breaks the rules of its form fails with 0x80040014 and fills this report.
  kavrinprt::ValidationReport report;
  try {
    object.PrintTiffFolder(templates);
    object.SetPrintTiffParam(kRecipientParameter, recipient);
    if (print) {
      object.PrintFile(data, pages, printer, 0, &report);
      std::printf("printed %s (%s)\n", data.c_str(), pages.c_str());
      std::fflush(stdout);
    }
    // Returns when the user has closed the window.
    if (preview) object.PreviewFile(data, 0, &report);
  } catch (const kavrinprt::Error& e) {
    std::fprintf(stderr, "error 0x%08X: %s\n", static_cast<unsigned>(e.Number()), e.what());
    if (!report.IsEmpty()) std::fprintf(stderr, "%s", report.Xml().c_str());
    return 1;
  }
  return 0;
}
