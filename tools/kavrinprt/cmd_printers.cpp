// `kavrinprt printers`: the installed printers, one a line, the default marked.
#include <cstdio>

#include "OutputCommands.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "output/Printers.h"

namespace kavrinprt {

// Lists the installed printers on `out`, one a line in UTF-8 with "* " before the default, and
// turns a failed listing into one error line with its hexadecimal code and exit code 1.
int PrintersCommand(std::ostream& out, std::ostream& err) {
  try {
    TheError error;
    std::vector<PrinterEntry> list;
    try {
      list = GetPrinterList();
    } catch (...) {
      error.AssociateCurrent(u"Получение списка установленных принтеров");
      error.ThrowOut(false);
    }
    // An empty list counts as success: the notice goes to `err`, `out` stays empty.
    if (list.empty()) err << "Нет принтеров в системе\n";
    for (const PrinterEntry& entry : list)
      out << (entry.IsDefault ? "* " : "  ") << ToUtf8(entry.Name) << '\n';
    return 0;
  } catch (const KavrinError& e) {
    char number[16];
    std::snprintf(number, sizeof number, "0x%08X", static_cast<uint32_t>(e.Number()));
    err << "error " << number << ": " << e.what() << '\n';
    return 1;
  }
}

}  // namespace kavrinprt
