/*
 * Runs a private cupsd out of a temporary folder, with queues whose backend stores each job as a
 * file instead of printing it. The constructor writes the configuration, starts the daemon and
 * waits until lpstat reaches it; a failed start leaves its reason in failure_. Tests then add a
 * queue, print to it and collect the files with WaitForJobs, and the destructor stops the daemon.
 * The socket classes imitate servers that are absent, refuse, hang up or never answer, each paired
 * with the message expected for it.
 */
#include "support/CupsServer.h"

#include <cups/cups.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kavrinprt::test {

namespace fs = std::filesystem;

namespace {

// Filters run as user lp: every folder on the way to the server's files must let it pass.
void MakePassable(const fs::path& folder) {
  ::chmod(folder.c_str(), 0711);
}

// Makes one shell word of any text. Inside single quotes only the quote itself is special, so it
// is written by closing, escaping and reopening: a'b becomes 'a'\''b'.
std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out.push_back(c);
  }
  return out + "'";
}

// The backend of the test queues: writes each job into the folder named by its device URI
// (kvspool:/folder) as job-N.pdf with the copies asked for in job-N.meta, renamed into
// place so that a file that exists is complete.
constexpr const char* kBackend = R"(#!/bin/sh
if [ $# -eq 0 ]; then echo 'file kvspool "Unknown" "Test spool"'; exit 0; fi
dir="${DEVICE_URI#kvspool:}"
out="$dir/job-$1"
if [ $# -ge 6 ]; then cat "$6" > "$out.part" || exit 1; else cat > "$out.part" || exit 1; fi
echo "$4" > "$out.meta.part" || exit 1
mv "$out.meta.part" "$out.meta" && mv "$out.part" "$out.pdf"
)";

}  // namespace

// Returns standard output only; callers that want the error output add 2>&1. The status is the
// exit code, or -1 when the command could not be started or was ended by a signal.
std::string RunCommand(const std::string& commandLine, int* status) {
  std::string output;
  FILE* pipe = ::popen(commandLine.c_str(), "r");
  if (!pipe) {
    if (status) *status = -1;
    return output;
  }
  char buf[4096];
  // Reads to the end before closing, so a command with much output is neither blocked on a full
  // pipe nor cut short.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) output.append(buf, n);
  int rc = ::pclose(pipe);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return output;
}

// A missing cupsd or a failed start is recorded in failure_ and not thrown, so the test can decide
// what to do about it.
CupsServer::CupsServer() : dir_("kvcups") {
  const fs::path& d = dir_.Path();
  if (::access("/usr/sbin/cupsd", X_OK) != 0) {
    failure_ = "cupsd is not installed (/usr/sbin/cupsd)";
    return;
  }
  for (const char* sub :
       {"etc/ppd", "etc/ssl", "spool/tmp", "cache", "run", "log", "out", "lib/backend", "home"})
    fs::create_directories(d / sub);
  for (const char* sub : {"etc", "spool", "lib", "out"}) MakePassable(d / sub);
  // ServerBin points at this lib folder, so the system's filters and helpers are linked into it.
  // The backend folder is a real one, which leaves kvspool as the only backend.
  for (const char* sub : {"cgi-bin", "daemon", "driver", "filter", "monitor", "notifier"})
    fs::create_symlink(fs::path("/usr/lib/cups") / sub, d / "lib" / sub);
  WriteFile(d / "lib/backend/kvspool", kBackend);
  ::chmod((d / "lib/backend/kvspool").c_str(), 0700);  // 0700: cupsd runs it as root

  const std::string D = d.string();
  // Whatever cupsd writes goes below the temporary folder: spool, cache, state and logs. Only the
  // shared data and the programs come from the system.
  WriteFile(d / "etc/cups-files.conf", "ServerRoot " + D + "/etc\nServerBin " + D +
                                           "/lib\nDataDir /usr/share/cups\n"
                                           "DocumentRoot /usr/share/cups/doc-root\nRequestRoot " +
                                           D +
                                           "/spool\n"
                                           "TempDir " +
                                           D + "/spool/tmp\nCacheDir " + D + "/cache\nStateDir " +
                                           D +
                                           "/run\n"
                                           "ServerKeychain " +
                                           D +
                                           "/etc/ssl\nCreateSelfSignedCerts no\n"
                                           "ErrorLog " +
                                           D + "/log/error_log\nAccessLog " + D +
                                           "/log/access_log\n"
                                           "PageLog " +
                                           D + "/log/page_log\nPrintcap " + D +
                                           "/run/printcap\n"
                                           "FileDevice Yes\nUser lp\nGroup lp\nSystemGroup root\n");
  // Listening on a socket file alone avoids clashes over a port. The open policy lets lpadmin work
  // without a password, and a failed job is dropped instead of stopping its queue. Job history is
  // kept so that WaitForJobs can list finished jobs when some are missing, and a log size of 0
  // turns rotation off, keeping the error log in one file.
  WriteFile(d / "etc/cupsd.conf",
            "LogLevel warn\nListen " + Socket() +
                "\nBrowsing No\nBrowseLocalProtocols none\n"
                "DefaultShared No\nWebInterface No\nDefaultAuthType None\nErrorPolicy abort-job\n"
                "JobRetryLimit 0\nPreserveJobHistory Yes\nPreserveJobFiles No\nMaxLogSize 0\n"
                "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");

  // This process and the commands it runs speak to this server only (the environment is set
  // by the members), with no user overrides of the default printer.
  cupsSetServer(Socket().c_str());

  // Named strings, because argv holds pointers into them until the process is started.
  const std::string conf = (d / "etc/cupsd.conf").string();
  const std::string files = (d / "etc/cups-files.conf").string();
  // With -f cupsd stays in the foreground, so the spawned pid remains the server's own and can be
  // watched and signalled.
  const char* argv[] = {"/usr/sbin/cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
    failure_ = "cannot start cupsd";
    return;
  }
  pid_ = pid;
  // Up to 200 rounds with pauses of 25 ms: about 5 s, plus the time lpstat itself takes.
  for (int i = 0; i < 200; ++i) {
    int status = 0;
    // A server that has ended is reaped here. Resetting pid_ keeps the destructor from signalling
    // a number the system may have given to another process.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      failure_ = "cupsd exited at start: " + ReadFile(d / "log/error_log");
      return;
    }
    if (RunCommand("lpstat -r 2>&1").find("scheduler is running") != std::string::npos) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  failure_ = "cupsd did not become ready: " + ReadFile(d / "log/error_log");
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// Bound but not listening: the file exists, yet connecting to it is refused. The caller owns the
// descriptor.
int RefusingSocket(const fs::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("cannot bind " + path.string());
  return fd;
}

// The kernel completes connections from the queue of 16 although nobody accepts them, so a client
// connects, sends its request and waits for an answer in vain.
int SilentSocket(const fs::path& path) {
  const int fd = RefusingSocket(path);  // bound; listening makes connecting succeed
  if (::listen(fd, 16) != 0) throw std::runtime_error("cannot listen at " + path.string());
  return fd;
}

// The socket listens and the pipe exists before the thread starts, since the thread polls both
// from its first step.
DroppingServer::DroppingServer(const fs::path& path) : fd_(SilentSocket(path)) {
  if (::pipe2(stop_, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  thread_ = std::thread([this] {
    for (;;) {
      // Waits without a time limit for a client or for the byte the destructor writes into the
      // pipe. An interrupted poll leaves both results at 0 and simply goes round again.
      pollfd wait[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(wait, 2, -1) < 0 && errno != EINTR) return;
      if (wait[1].revents) return;
      if (!(wait[0].revents & POLLIN)) continue;
      const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      // Reads the whole request (until the client has been silent for longer than libcups
      // waits for a "continue" before it sends the body), then hangs up without a word.
      // Nothing is left unread, so the hang-up is an orderly end and not a reset.
      pollfd request{client, POLLIN, 0};
      char buf[4096];
      // Ends when the client closes its side or has sent nothing for 1500 ms.
      while (::poll(&request, 1, 1500) > 0 && ::read(client, buf, sizeof buf) > 0) {
      }
      ::close(client);
    }
  });
}

// The byte wakes the poll, and the join comes before closing because the thread still uses these
// descriptors. If a client is being served, the join waits until that is done.
DroppingServer::~DroppingServer() {
  (void)::write(stop_[1], "x", 1);
  thread_.join();
  ::close(stop_[0]);
  ::close(stop_[1]);
  ::close(fd_);
}

// Nothing creates none.sock, so connecting there finds no file. The other three exist before the
// list of addresses can be used.
UnreachableServers::UnreachableServers(const fs::path& folder)
    : refusing_(RefusingSocket(folder / "refusing.sock")),
      dropping_(folder / "dropping.sock"),
      silent_(SilentSocket(folder / "silent.sock")),
      servers_{{(folder / "none.sock").string(), "Нет такого файла или каталога"},
               {(folder / "refusing.sock").string(), "В соединении отказано"},
               {(folder / "dropping.sock").string(), "Обрыв канала"},
               {(folder / "silent.sock").string(), "сервер не ответил за 10 с"}} {}

// Closes the two plain descriptors; the dropping server stops its thread and closes its own.
UnreachableServers::~UnreachableServers() {
  ::close(refusing_);
  ::close(silent_);
}

CupsServer::~CupsServer() {
  // Continued first, because a process that is stopped would not act on SIGTERM. It then has 200
  // rounds of 10 ms, about 2 s, to end before it is killed, and either way it is reaped.
  if (pid_ > 0) {
    ::kill(pid_, SIGCONT);
    ::kill(pid_, SIGTERM);
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 200 && !ended; ++i) {
      ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  // Puts libcups back to its default choice of server, as this one is gone.
  cupsSetServer(nullptr);
}

// Used both for the Listen line and for the clients, so the two cannot drift apart.
std::string CupsServer::Socket() const {
  return (dir_.Path() / "run/cups.sock").string();
}

fs::path CupsServer::OutputFolder(const std::string& name) const {
  return dir_.Path() / "out" / name;
}

// The arguments go through a shell, so callers quote names and paths themselves. A failure is
// reported to the running test without ending it.
void CupsServer::Lpadmin(const std::string& arguments) {
  int status = 0;
  std::string output = RunCommand("lpadmin " + arguments + " 2>&1", &status);
  if (status != 0) ADD_FAILURE() << "lpadmin " << arguments << ": " << output;
}

// The folder has to exist before a job arrives, because the backend writes into it without
// creating it. Placed after -p, the -E option enables the queue and lets it accept jobs; before
// it, the same letter would ask for encryption.
void CupsServer::AddPdfQueue(const std::string& name) {
  const fs::path out = OutputFolder(name);
  fs::create_directories(out);
  MakePassable(out);
  Lpadmin("-p " + ShellQuote(name) + " -E -v " + ShellQuote("kvspool:" + out.string()) + " -P " +
          ShellQuote(KV_TEST_PPD) + " -o media=A4");
}

void CupsServer::SetDefault(const std::string& name) {
  Lpadmin("-d " + ShellQuote(name));
}

void CupsServer::RemoveQueue(const std::string& name) {
  Lpadmin("-x " + ShellQuote(name));
}

// The queue stays in place but takes no new jobs, which lets a test see how printing to it fails.
void CupsServer::RejectJobs(const std::string& name) {
  int status = 0;
  std::string output = RunCommand("cupsreject " + ShellQuote(name) + " 2>&1", &status);
  if (status != 0) ADD_FAILURE() << "cupsreject " << name << ": " << output;
}

// Polls the queue's folder until at least `count` jobs are there or the limit has passed. Too few
// jobs are a test failure, but those that came are still returned, ordered by number, so that job
// 9 precedes job 10. There may be more than `count`.
std::vector<CupsJobOutput> CupsServer::WaitForJobs(const std::string& name, size_t count,
                                                   std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::map<int, CupsJobOutput> jobs;
  while (true) {
    // Each round reads the folder afresh, so nothing is counted twice.
    jobs.clear();
    // With the error code, a folder that cannot be read counts as having no jobs yet instead of
    // throwing.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(OutputFolder(name), ec)) {
      const std::string file = entry.path().filename().string();
      // Passes over the .meta files and the .part files still being written.
      if (file.rfind("job-", 0) != 0 || entry.path().extension() != ".pdf") continue;
      // Skips the four characters of "job-"; atoi stops at the dot, so job-12.pdf gives 12.
      const int id = std::atoi(file.c_str() + 4);
      CupsJobOutput job;
      job.document = entry.path();
      // The backend moves the .meta file into place before the PDF, so it is there whenever the
      // PDF is seen.
      job.copies = std::atoi(
          ReadFile(entry.path().parent_path() / ("job-" + std::to_string(id) + ".meta")).c_str());
      jobs[id] = job;
    }
    if (jobs.size() >= count || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (jobs.size() < count)
    ADD_FAILURE() << "queue " << name << " received " << jobs.size() << " of " << count
                  << " jobs; jobs: " << RunCommand("lpstat -W all -o 2>&1")
                  << "log: " << ReadFile(dir_.Path() / "log/error_log");
  std::vector<CupsJobOutput> result;
  for (auto& [id, job] : jobs) result.push_back(job);
  return result;
}

// Returns -1 when pdfinfo fails or prints no page line. The 6 is the length of "Pages:", and atoi
// skips the blanks before the number.
int PdfPageCount(const fs::path& pdf) {
  int status = 0;
  const std::string info =
      RunCommand("pdfinfo " + ShellQuote(pdf.string()) + " 2>/dev/null", &status);
  const size_t at = info.find("Pages:");
  if (status != 0 || at == std::string::npos) return -1;
  return std::atoi(info.c_str() + at + 6);
}

// The lone dash sends the text to standard output. A failing pdftotext is not told apart from a
// document without text.
std::string PdfText(const fs::path& pdf) {
  return RunCommand("pdftotext -layout " + ShellQuote(pdf.string()) + " - 2>/dev/null");
}

}  // namespace kavrinprt::test
