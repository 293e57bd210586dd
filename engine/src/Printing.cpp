#include "Printing.h"

#include <cups/cups.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <cmath>
#include <memory>

#include "EngineState.h"
#include "Output.h"

namespace morvapdoc {
namespace {

// Every exchange with the print server is bounded: the connection, and each call's waiting
// for answers.
constexpr int kConnectMilliseconds = 10000;
constexpr auto kAnswerLimit = std::chrono::seconds(10);

// A connection whose waits give up once the time limit of the current call has passed
// (libcups asks every quarter second of silence, also across its own reconnections).
class Connection {
 public:
  explicit Connection(const std::string& server)
      : http_(httpConnect2(server.c_str(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                           kConnectMilliseconds, nullptr)),
        server_(server) {
    if (http_) httpSetTimeout(http_, 0.25, &Connection::KeepWaiting, this);
  }
  ~Connection() {
    if (http_) httpClose(http_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  // The connection for the next call, which gets the whole time limit.
  http_t* operator()() {
    until_ = std::chrono::steady_clock::now() + kAnswerLimit;
    return http_;
  }
  bool Connected() const { return http_ != nullptr; }
  // Fails when the last call ended because the server did not answer.
  void CheckAnswered() const {
    if (timedOut_)
      Unreachable(server_, "сервер не ответил за " + std::to_string(kAnswerLimit.count()) + " с");
  }
  [[noreturn]] static void Unreachable(const std::string& server, const std::string& cause);

 private:
  static int KeepWaiting(http_t*, void* self) {
    auto* c = static_cast<Connection*>(self);
    c->timedOut_ = c->timedOut_ || std::chrono::steady_clock::now() >= c->until_;
    return c->timedOut_ ? 0 : 1;
  }
  http_t* http_;
  std::string server_;
  std::chrono::steady_clock::time_point until_ = std::chrono::steady_clock::now() + kAnswerLimit;
  bool timedOut_ = false;
};

struct Destinations {
  int count = 0;
  cups_dest_t* dests = nullptr;
  ~Destinations() { cupsFreeDests(count, dests); }
};
struct InfoDeleter {
  void operator()(cups_dinfo_t* i) const { cupsFreeDestInfo(i); }
};

[[noreturn]] void FailCode(int code, const std::string& text) {
  Fail(MORVAPDOC_SYSTEM_ERROR(code), text + CodeSuffix(code));
}

// The errno of connecting to `address`, waiting at most the connection time limit.
int ConnectError(const sockaddr* address, socklen_t length) {
  const int fd = socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return errno;
  int code = connect(fd, address, length) == 0 ? 0 : errno;
  if (code == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    socklen_t size = sizeof code;
    if (poll(&p, 1, kConnectMilliseconds) <= 0)
      code = ETIMEDOUT;
    else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &size) != 0)
      code = errno;
  }
  close(fd);
  return code;
}

// Why the print server cannot be reached: the error of connecting to it again (libcups
// keeps no usable errno), else libcups's own text.
std::string UnreachableCause(const std::string& server) {
  int code = 0;
  if (!server.empty() && server[0] == '/') {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    code = ENAMETOOLONG;
    if (server.size() < sizeof address.sun_path) {
      std::memcpy(address.sun_path, server.c_str(), server.size() + 1);
      code = ConnectError(reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
  } else {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(server.c_str(), std::to_string(ippPort()).c_str(), &hints, &found) != 0)
      return "имя узла не найдено";
    for (addrinfo* a = found; a; a = a->ai_next)
      if ((code = ConnectError(a->ai_addr, a->ai_addrlen)) == 0) break;
    freeaddrinfo(found);
  }
  if (code != 0) return SystemText(code);
  const char* text = cupsLastErrorString();
  return text && *text ? text : ippErrorString(cupsLastError());
}

// libcups reports a server that cannot be reached (also one gone during the request) as
// "service unavailable": that is the unreachable server, not a refusal of the job.
[[noreturn]] void FailPrint(ipp_status_t status, const std::string& message) {
  if (status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE)
    FailCode(MORVAPDOC_CODE_SERVER_UNAVAILABLE, message);
  Fail(MORVAPDOC_E_PRINT, message);
}

[[noreturn]] void FailCups(const std::string& what) {
  const char* text = cupsLastErrorString();
  FailPrint(cupsLastError(),
            what + ": " + (text && *text ? text : ippErrorString(cupsLastError())));
}

// Options of a destination that a job must honour.
bool Accepting(const cups_dest_t* dest) {
  const char* v = cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
  return !v || std::string(v) != "false";
}

}  // namespace

void Connection::Unreachable(const std::string& server, const std::string& cause) {
  FailCode(MORVAPDOC_CODE_SERVER_UNAVAILABLE,
           "Сервер печати «" + server + "» недоступен (" + cause + ")");
}

void PrintDocument(Template& t, std::u16string_view xml, const std::string& printer,
                   const std::string& pages, int copies, bool progress) {
  if (copies < 1) Fail(MORVAPDOC_E_ARGUMENT, "Неверное число копий " + std::to_string(copies));
  // The faults are told apart before anything is rendered: server, then printer.
  const std::string server = cupsServer();
  Connection http(server);
  if (!http.Connected()) Connection::Unreachable(server, UnreachableCause(server));
  // The server's list rather than a lookup by name: libcups looks a name it cannot find up
  // on further connections of its own (local browsing), which no time limit of ours bounds.
  Destinations list;
  list.count = cupsGetDests2(http(), &list.dests);
  http.CheckAnswered();
  const ipp_status_t listed = cupsLastError();
  if (list.count == 0 && listed > IPP_STATUS_OK_EVENTS_COMPLETE &&
      listed != IPP_STATUS_ERROR_NOT_FOUND)
    Connection::Unreachable(server, UnreachableCause(server));
  cups_dest_t* dest =
      cupsGetDest(printer.empty() ? nullptr : printer.c_str(), nullptr, list.count, list.dests);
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

  std::unique_ptr<cups_dinfo_t, InfoDeleter> info(cupsCopyDestInfo(http(), dest));
  http.CheckAnswered();
  if (!info) FailCups("Не удалось получить сведения о принтере «" + name + "»");
  cups_option_t* options = nullptr;
  int count = 0;
  count = cupsAddOption(CUPS_COPIES, std::to_string(copies).c_str(), count, &options);
  if (copies > 1) count = cupsAddOption("collate", "true", count, &options);
  // The paper the sheets are made for, so that the queue neither picks another nor scales.
  if (pwg_media_t* media = pwgMediaForSize(static_cast<int>(std::lround(pdf.firstWidthMm * 100)),
                                           static_cast<int>(std::lround(pdf.firstHeightMm * 100))))
    count = cupsAddOption(CUPS_MEDIA, media->pwg, count, &options);
  const auto freeOptions = [&] { cupsFreeOptions(count, options); };

  int job = 0;
  if (cupsCreateDestJob(http(), dest, info.get(), &job, title.c_str(), count, options) !=
      IPP_STATUS_OK) {
    const ipp_status_t status = cupsLastError();
    const std::string text = cupsLastErrorString();
    freeOptions();
    http.CheckAnswered();
    if (status == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS)
      FailCode(MORVAPDOC_CODE_SERVER_UNAVAILABLE,
               "Принтер «" + name + "» не принимает задания: " + text);
    FailPrint(status, "Не удалось создать задание печати на принтере «" + name + "»: " + text);
  }
  freeOptions();
  bool sent = cupsStartDestDocument(http(), dest, info.get(), job, title.c_str(), CUPS_FORMAT_PDF,
                                    0, nullptr, 1) == HTTP_STATUS_CONTINUE;
  for (size_t at = 0; sent && at < pdf.data.size(); at += 65536)
    sent =
        cupsWriteRequestData(http(), pdf.data.data() + at,
                             std::min<size_t>(65536, pdf.data.size() - at)) == HTTP_STATUS_CONTINUE;
  const ipp_status_t finished = cupsFinishDestDocument(http(), dest, info.get());
  if (!sent || finished > IPP_STATUS_OK_EVENTS_COMPLETE) {
    const ipp_status_t status = cupsLastError();
    const std::string text = cupsLastErrorString();
    cupsCancelDestJob(http(), dest, job);
    http.CheckAnswered();
    FailPrint(status, "Принтер «" + name + "» не принял задание печати: " + text);
  }
}

}  // namespace morvapdoc
