#include "output/Printers.h"

#include <cups/cups.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <memory>

#include "engineapi/FlatApiDllCalls.h"
#include "errors/OwnErrors.h"
#include "errors/Text.h"
#include "errors/TheError.h"
#include "errors/WinApiDllError.h"
#include "format23/ActiveXObjects.h"
#include "recognition/TiffRoutines.h"

namespace kavrinprt {

namespace {

// No print server to ask (Windows' "RPC server unavailable").
constexpr int32_t kPrintServerUnavailable = 1722;

// Every exchange with the print server is bounded: the connection, and each call's waiting
// for answers.
constexpr int kConnectMilliseconds = 10000;
constexpr auto kAnswerLimit = std::chrono::seconds(10);

struct Destinations {
  int count = 0;
  cups_dest_t* dests = nullptr;
  ~Destinations() { cupsFreeDests(count, dests); }
};

// A connection whose waits give up once the time limit of the current call has passed
// (libcups asks every quarter second of silence, also across its own reconnections).
struct Connection {
  http_t* http = nullptr;
  std::chrono::steady_clock::time_point until;
  bool timedOut = false;
  explicit Connection(const std::string& server)
      : http(httpConnect2(server.c_str(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                          kConnectMilliseconds, nullptr)) {
    if (http) httpSetTimeout(http, 0.25, &Connection::KeepWaiting, this);
    until = std::chrono::steady_clock::now() + kAnswerLimit;
  }
  ~Connection() {
    if (http) httpClose(http);
  }
  static int KeepWaiting(http_t*, void* self) {
    auto* c = static_cast<Connection*>(self);
    c->timedOut = c->timedOut || std::chrono::steady_clock::now() >= c->until;
    return c->timedOut ? 0 : 1;
  }
};

// The errno of connecting to `address`, waiting at most the connection time limit.
int ConnectError(const sockaddr* address, socklen_t length) {
  const int fd = socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return errno;
  int code = connect(fd, address, length) == 0 ? 0 : errno;
  if (code == EINPROGRESS) {
    pollfd p{fd, POLLOUT, 0};
    socklen_t size = sizeof code;
    code = poll(&p, 1, kConnectMilliseconds) <= 0                    ? ETIMEDOUT
           : getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &size) != 0 ? errno
                                                                     : code;
  }
  close(fd);
  return code;
}

// Why the print server cannot be reached: the error of connecting to it, found by connecting
// again (libcups keeps no usable errno), else libcups's own text.
std::u16string UnreachableCause(const std::string& server) {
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
      return u"имя узла не найдено";
    for (addrinfo* a = found; a; a = a->ai_next)
      if ((code = ConnectError(a->ai_addr, a->ai_addrlen)) == 0) break;
    freeaddrinfo(found);
  }
  if (code != 0) return DescribeSystemError(code).text;
  const char* text = cupsLastErrorString();
  return FromUtf8(text && *text ? text : ippErrorString(cupsLastError()));
}

std::u16string NoAnswerText() {
  return u"сервер не ответил за " + FromUtf8(std::to_string(kAnswerLimit.count())) + u" с";
}

[[noreturn]] void RaiseUnreachable(const std::string& server, const std::u16string& cause) {
  Raise(kPrintServerUnavailable,
        u"Сервер печати «" + FromUtf8(server) + u"» недоступен (" + cause + u")");
}

std::u16string PrintText(const PrtDocument& document) {
  if (const auto* text = std::get_if<std::u16string_view>(&document)) return std::u16string(*text);
  const XmlDocument* object = std::get<const XmlDocument*>(document);
  if (!object) Raise(err::kGeneral, u"Ошибка в параметре xmlPrtXMLorstrPrtXML");
  return object->Xml();
}

// Runs an engine output procedure: `body` opens the template and makes the one document
// call; the template is released on every path, and the engine's cancellation is reported
// with `cancelText`.
template <class Body>
void RunOutput(std::u16string_view cancelText, Body&& body) {
  Steps::Run(std::forward<Body>(body), [cancelText](TheError& e) {
    if (e.Number == err::kCancelled) e.Associate(err::kCancelled, cancelText, e.Location);
  });
}

// The common end of the output procedures: check and open the template, then make the one
// document call with the print text under the step text `outputStep`.
template <class Call>
void OnTemplate(Steps& s, const std::u16string& templatePath, std::u16string outputStep,
                const PrtDocument& document, Call&& call) {
  s.step = u"Проверка доступности файла";
  CheckTemplateFile(templatePath);

  s.step = u"Загрузка tiff-файла (" + templatePath + u")";
  OpenedTemplate opened(templatePath);

  s.step = std::move(outputStep);
  call(PrintText(document));
}

}  // namespace

std::vector<PrinterEntry> GetPrinterList() {
  const std::string server = cupsServer();
  Connection c(server);
  if (!c.http) RaiseUnreachable(server, UnreachableCause(server));
  Destinations d;
  d.count = cupsGetDests2(c.http, &d.dests);
  if (c.timedOut) RaiseUnreachable(server, NoAnswerText());
  if (d.count == 0) {
    // "No destinations added" is an empty list; failing to reach the server is not.
    const ipp_status_t status = cupsLastError();
    if (status > IPP_STATUS_OK_EVENTS_COMPLETE && status != IPP_STATUS_ERROR_NOT_FOUND)
      RaiseUnreachable(server, UnreachableCause(server));
  }
  std::vector<PrinterEntry> list;
  for (int i = 0; i < d.count; ++i) {
    const cups_dest_t& dest = d.dests[i];
    if (dest.instance) continue;  // instances are option sets of a queue listed on its own
    list.push_back(PrinterEntry{dest.is_default != 0, FromUtf8(dest.name)});
  }
  return list;
}

void PrintToPrinter(const PrtDocument& document, int32_t copies, const std::u16string& pages,
                    const std::u16string& templatePath, const std::u16string& printer,
                    bool showProgress, int64_t ownerWindow) {
  RunOutput(u"Печать отменена пользователем", [&](Steps& s) {
    s.step = u"Получение списка установленных принтеров";
    std::vector<PrinterEntry> list;
    try {
      list = GetPrinterList();
    } catch (const KavrinError& e) {
      // For a print request an unreachable server is the unreachable network printer.
      if (e.Number() != kPrintServerUnavailable) throw;
      Raise(err::kNetworkPrinterUnavailable, e.Description());
    }

    s.step = u"Проверка наличия принтеров";
    if (list.empty()) Raise(err::kNoPrinters, u"Нет принтеров в системе");

    std::u16string name = printer;
    if (name.empty()) {
      s.step = u"Подстановка имени принтера";
      for (const PrinterEntry& entry : list)
        if (entry.IsDefault) name = entry.Name;
    }

    s.step = u"Проверка числа копий";
    if (copies < 1) Raise(err::kWrongCopies, u"Неверно задано число копий");

    OnTemplate(s, templatePath, u"Печать на принтер (" + name + u")", document,
               [&](const std::u16string& text) {
                 engine::PrintDocumentW(text, name, pages, copies, -1, showProgress ? 1 : 0,
                                        static_cast<int32_t>(ownerWindow));
               });
  });
}

void PrintToTiff(const PrtDocument& document, const std::u16string& pages,
                 const std::u16string& templatePath, const std::u16string& targetPath,
                 bool showProgress) {
  RunOutput(u"Запись отменена пользователем", [&](Steps& s) {
    // The engine writes a PDF for a name ending in ".pdf" in any case of letters, else TIFF.
    std::u16string tail = targetPath.size() >= 4 ? targetPath.substr(targetPath.size() - 4) : u"";
    for (char16_t& c : tail)
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    const bool pdf = tail == u".pdf";
    OnTemplate(s, templatePath,
               (pdf ? u"Печать в pdf-файл (" : u"Печать в tiff-файл (") + targetPath + u")",
               document,
               [&](const std::u16string& text) {
                 engine::BuildPDocumentW(text, targetPath, pages, -1, showProgress ? 1 : 0, 0);
               });
  });
}

}  // namespace kavrinprt
