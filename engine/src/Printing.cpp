/*
 * Prints a document by rendering it to one PDF in memory and sending that to a CUPS queue as a
 * single job. PrintDocument checks the copies, the server and the printer first, then renders,
 * creates the job, streams the PDF and finishes it. The Fail helpers tell a server that did not
 * answer from a printer that refused. libcups keeps only its last error, so status and text are
 * taken before another call can replace them.
 */
#include "Printing.h"

#include <cmath>
#include <memory>

#include "EngineState.h"
#include "Output.h"
#include "common/PrintServer.h"

namespace morvapdoc {
namespace {

using printserver::Connection;
using printserver::Cups;

struct InfoDeleter {
  void operator()(cups_dinfo_t* i) const { Cups().cupsFreeDestInfo(i); }
};

[[noreturn]] void FailCode(int code, const std::string& text) {
  Fail(MORVAPDOC_SYSTEM_ERROR(code), text + CodeSuffix(code));
}

[[noreturn]] void Unreachable(const std::string& server, const printserver::Cause& cause) {
  FailCode(MORVAPDOC_CODE_SERVER_UNAVAILABLE,
           printserver::UnreachableText(server, cause, SystemText));
}

// Fails when the last call on `http` ended because the server did not answer.
void CheckAnswered(const Connection& http, const std::string& server) {
  // The timeout is asked of the connection itself, and callers check it before they report the
  // CUPS error, because it names the server as the cause.
  if (http.TimedOut()) Unreachable(server, printserver::NoAnswer());
}

// libcups reports a server that cannot be reached (also one gone during the request) as
// "service unavailable": that is the unreachable server, not a refusal of the job.
[[noreturn]] void FailPrint(ipp_status_t status, const std::string& message) {
  if (status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE)
    FailCode(MORVAPDOC_CODE_SERVER_UNAVAILABLE, message);
  Fail(MORVAPDOC_E_PRINT, message);
}

[[noreturn]] void FailCups(const std::string& what) {
  FailPrint(Cups().cupsLastError(), what + ": " + printserver::LastErrorText());
}

// Options of a destination that a job must honour.
bool Accepting(const cups_dest_t* dest) {
  const char* v =
      Cups().cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
  // A queue that does not publish the option counts as accepting; only the exact text false
  // refuses.
  return !v || std::string(v) != "false";
}

}  // namespace

void PrintDocument(Template& t, std::u16string_view xml, const std::string& printer,
                   const std::string& pages, int copies, bool progress) {
  if (copies < 1) Fail(MORVAPDOC_E_ARGUMENT, "Неверное число копий " + std::to_string(copies));
  // The faults are told apart before anything is rendered: server, then printer.
  const std::string server = printserver::ServerName();
  Connection http(server);
  // dest below points into this list, which therefore has to live until the job is sent.
  printserver::Destinations list;
  if (const auto cause = printserver::ListDestinations(http, server, list))
    Unreachable(server, *cause);
  // A null name asks CUPS for the default destination.
  cups_dest_t* dest = Cups().cupsGetDest(printer.empty() ? nullptr : printer.c_str(), nullptr,
                                         list.count, list.dests);
  if (!dest) {
    if (printer.empty())
      FailCode(MORVAPDOC_CODE_INVALID_PRINTER, "Не задан принтер и нет принтера по умолчанию");
    FailCode(MORVAPDOC_CODE_INVALID_PRINTER, "Принтер «" + printer + "» не найден");
  }
  const std::string name = dest->name;
  if (!Accepting(dest))
    FailCode(MORVAPDOC_CODE_SERVER_UNAVAILABLE, "Принтер «" + name + "» не принимает задания");

  const PrintablePdf pdf = RenderPdf(t, xml, pages, progress);
  const std::string title = pdf.title.empty() ? "MORVAPDOCh" : pdf.title;

  std::unique_ptr<cups_dinfo_t, InfoDeleter> info(Cups().cupsCopyDestInfo(http(), dest));
  // A timeout also leaves info null, so it is ruled out before the null is reported as a printer
  // fault.
  CheckAnswered(http, server);
  if (!info) FailCups("Не удалось получить сведения о принтере «" + name + "»");
  cups_option_t* options = nullptr;
  int count = 0;
  // cupsAddOption may move the array and returns its new length, so count and options are both
  // updated on each call.
  count = Cups().cupsAddOption(CUPS_COPIES, std::to_string(copies).c_str(), count, &options);
  if (copies > 1) count = Cups().cupsAddOption("collate", "true", count, &options);
  // The paper the sheets are made for, so that the queue neither picks another nor scales.
  if (pwg_media_t* media =
          Cups().pwgMediaForSize(static_cast<int>(std::lround(pdf.firstWidthMm * 100)),
                                 static_cast<int>(std::lround(pdf.firstHeightMm * 100))))
    count = Cups().cupsAddOption(CUPS_MEDIA, media->pwg, count, &options);
  const auto freeOptions = [&] { Cups().cupsFreeOptions(count, options); };

  int job = 0;
  if (Cups().cupsCreateDestJob(http(), dest, info.get(), &job, title.c_str(), count, options) !=
      IPP_STATUS_OK) {
    const ipp_status_t status = Cups().cupsLastError();
    const std::string text = Cups().cupsLastErrorString();
    freeOptions();
    CheckAnswered(http, server);
    if (status == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS)
      FailCode(MORVAPDOC_CODE_SERVER_UNAVAILABLE,
               "Принтер «" + name + "» не принимает задания: " + text);
    FailPrint(status, "Не удалось создать задание печати на принтере «" + name + "»: " + text);
  }
  freeOptions();
  // The options went with the job, so the document has none; the final 1 marks it as the job's
  // last document.
  bool sent = Cups().cupsStartDestDocument(http(), dest, info.get(), job, title.c_str(),
                                           CUPS_FORMAT_PDF, 0, nullptr, 1) == HTTP_STATUS_CONTINUE;
  // The data goes in 64 KiB pieces and stops at the first failure: 150000 bytes are sent as 65536,
  // 65536 and 18928.
  for (size_t at = 0; sent && at < pdf.data.size(); at += 65536)
    sent = Cups().cupsWriteRequestData(http(), pdf.data.data() + at,
                                       std::min<size_t>(65536, pdf.data.size() - at)) ==
           HTTP_STATUS_CONTINUE;
  const ipp_status_t finished = Cups().cupsFinishDestDocument(http(), dest, info.get());
  // Finishing runs even after a failed write, and statuses up to IPP_STATUS_OK_EVENTS_COMPLETE are
  // the successful ones.
  if (!sent || finished > IPP_STATUS_OK_EVENTS_COMPLETE) {
    const ipp_status_t status = Cups().cupsLastError();
    const std::string text = Cups().cupsLastErrorString();
    // The job already exists on the server, so it is cancelled to keep it from staying queued
    // without a full document. The error is read first, since this request sets its own.
    Cups().cupsCancelDestJob(http(), dest, job);
    CheckAnswered(http, server);
    FailPrint(status, "Принтер «" + name + "» не принял задание печати: " + text);
  }
}

}  // namespace morvapdoc
