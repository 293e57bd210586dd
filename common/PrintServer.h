#pragma once
// The exchange with the print server that the engine (printing) and the component (the list
// of printers) both make: a connection whose every wait is bounded, the list of destinations,
// and why a server cannot be reached. Header-only, so that the engine, which links nothing
// of the component, compiles in the same code. Texts are UTF-8; a system error is handed
// back as its errno, for each library to word in its own way.
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "common/CupsLibrary.h"

namespace printserver {

// Every exchange with the print server is bounded: the connection, and each call's waiting
// for answers.
inline constexpr int kConnectMilliseconds = 10000;
inline constexpr auto kAnswerLimit = std::chrono::seconds(10);

// A connection whose waits give up once the time limit of the current call has passed
// (libcups asks every quarter second of silence, also across its own reconnections).
class Connection {
 public:
  explicit Connection(const std::string& server)
      : http_(Cups().Loaded()
                  ? Cups().httpConnect2(server.c_str(), Cups().ippPort(), nullptr, AF_UNSPEC,
                                        Cups().cupsEncryption(), 1, kConnectMilliseconds, nullptr)
                  : nullptr) {
    if (http_) Cups().httpSetTimeout(http_, 0.25, &Connection::KeepWaiting, this);
  }
  ~Connection() {
    if (http_) Cups().httpClose(http_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  // The connection for the next call, which gets the whole time limit.
  http_t* operator()() {
    until_ = std::chrono::steady_clock::now() + kAnswerLimit;
    return http_;
  }
  bool Connected() const { return http_ != nullptr; }
  // The system error that ended the last exchange on the connection, 0 for none.
  int Error() const { return http_ ? Cups().httpError(http_) : 0; }
  // The last call ended because the server did not answer.
  bool TimedOut() const { return timedOut_; }

 private:
  static int KeepWaiting(http_t*, void* self) {
    auto* c = static_cast<Connection*>(self);
    c->timedOut_ = c->timedOut_ || std::chrono::steady_clock::now() >= c->until_;
    return c->timedOut_ ? 0 : 1;
  }
  http_t* http_;
  std::chrono::steady_clock::time_point until_ = std::chrono::steady_clock::now() + kAnswerLimit;
  bool timedOut_ = false;
};

struct Destinations {
  int count = 0;
  cups_dest_t* dests = nullptr;
  Destinations() = default;
  Destinations(const Destinations&) = delete;
  Destinations& operator=(const Destinations&) = delete;
  ~Destinations() {
    if (dests) Cups().cupsFreeDests(count, dests);
  }
};

// Why a server cannot be reached: the errno of connecting to it (`code`), else a text.
struct Cause {
  int code = 0;
  std::string text;
};

inline Cause NoAnswer() {
  return {0, "сервер не ответил за " + std::to_string(kAnswerLimit.count()) + " с"};
}

// The errno of connecting to `address`, waiting at most the connection time limit.
inline int ConnectError(const sockaddr* address, socklen_t length) {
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

// libcups's text of its last error, else the name of its status.
inline std::string LastErrorText() {
  const char* text = Cups().cupsLastErrorString();
  return text && *text ? text : Cups().ippErrorString(Cups().cupsLastError());
}

// Why `server` cannot be reached: the error of connecting to it again (libcups keeps no
// usable errno), else the error that ended the exchange on the connection (`exchange`: a
// server that hung up, as one that reloads does), else libcups's own text.
inline Cause UnreachableCause(const std::string& server, int exchange = 0) {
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
    if (getaddrinfo(server.c_str(), std::to_string(Cups().ippPort()).c_str(), &hints, &found) != 0)
      return {0, "имя узла не найдено"};
    for (addrinfo* a = found; a; a = a->ai_next)
      if ((code = ConnectError(a->ai_addr, a->ai_addrlen)) == 0) break;
    freeaddrinfo(found);
  }
  if (code != 0) return {code, {}};
  if (exchange != 0) return {exchange, {}};
  return {0, LastErrorText()};
}

// Lists the destinations of the server `c` is connected to (`server`) into `list`. A server
// with no destinations gives an empty list; one that cannot be reached or does not answer
// gives the cause. The server's list rather than a lookup by name: libcups looks a name it
// cannot find up on further connections of its own (local browsing), which no time limit of
// ours bounds.
inline std::optional<Cause> ListDestinations(Connection& c, const std::string& server,
                                             Destinations& list) {
  // Without libcups there is no print server to reach; the loader says why.
  if (!Cups().Loaded()) return Cause{0, Cups().failure};
  if (!c.Connected()) return UnreachableCause(server);
  list.count = Cups().cupsGetDests2(c(), &list.dests);
  if (c.TimedOut()) return NoAnswer();
  // "No destinations added" is an empty list; failing to reach the server is not.
  const ipp_status_t status = Cups().cupsLastError();
  if (list.count == 0 && status > IPP_STATUS_OK_EVENTS_COMPLETE &&
      status != IPP_STATUS_ERROR_NOT_FOUND)
    return UnreachableCause(server, c.Error());
  return std::nullopt;
}

// "Сервер печати «server» недоступен (cause)"; `systemText` words an errno.
template <class SystemText>
std::string UnreachableText(const std::string& server, const Cause& cause,
                            SystemText&& systemText) {
  return "Сервер печати «" + server + "» недоступен (" +
         (cause.code != 0 ? std::string(systemText(cause.code)) : cause.text) + ")";
}

}  // namespace printserver
