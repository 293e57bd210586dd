#pragma once
// A private CUPS server for tests: its own configuration folder, listening only on a local
// socket in that folder, with file-backed test queues. Started by the constructor, stopped
// by its PID in the destructor. For its life it points this process at itself (CUPS_SERVER,
// HOME for the user's lpoptions, no LPDEST or PRINTER), so one server runs per test process
// at a time; the former settings come back with the destructor.
//
//   kavrinprt::test::CupsServer cups;
//   if (!cups.Running()) GTEST_SKIP() << cups.Failure();
//   cups.AddPdfQueue("Forms");  // each job lands in OutputFolder("Forms")/job-N.pdf
//   cups.SetDefault("Forms");
//   ... print ...
//   auto jobs = cups.WaitForJobs("Forms", 1);
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/ScopedEnv.h"
#include "support/TempDir.h"

namespace kavrinprt::test {

// Runs a shell command line; returns its standard output; `status` gets the exit status.
std::string RunCommand(const std::string& commandLine, int* status = nullptr);

struct CupsJobOutput {
  std::filesystem::path document;  // the job's data as the queue received it
  int copies = 1;                  // the copies the job asked for
};

class CupsServer {
 public:
  CupsServer();   // starts the server
  ~CupsServer();  // stops it, removes its folder
  CupsServer(const CupsServer&) = delete;
  CupsServer& operator=(const CupsServer&) = delete;

  bool Running() const { return pid_ > 0; }
  // Why the server could not be started ("" when running).
  const std::string& Failure() const { return failure_; }

  // The server's socket; set as CUPS_SERVER in the environment and with cupsSetServer() in
  // this process while the server lives, with no LPDEST/PRINTER/lpoptions overrides.
  std::string Socket() const;
  const std::filesystem::path& Folder() const { return dir_.Path(); }

  // A queue whose jobs (PDF, copies repeated) land one file per job in OutputFolder(name).
  void AddPdfQueue(const std::string& name);
  void SetDefault(const std::string& name);
  void RejectJobs(const std::string& name);  // the queue stops accepting jobs
  void RemoveQueue(const std::string& name);
  std::filesystem::path OutputFolder(const std::string& name) const;

  // Waits until the queue has at least `count` finished jobs (at most `limit`); returns
  // their outputs in job order. Fails the current test on time-out.
  std::vector<CupsJobOutput> WaitForJobs(
      const std::string& name, size_t count,
      std::chrono::milliseconds limit = std::chrono::seconds(20));

 private:
  void Lpadmin(const std::string& arguments);
  TempDir dir_;
  ScopedEnv server_{"CUPS_SERVER", Socket()};
  ScopedEnv destination_{"LPDEST", nullptr};
  ScopedEnv printer_{"PRINTER", nullptr};
  ScopedEnv home_{"HOME", (dir_ / "home").string()};
  int pid_ = -1;
  std::string failure_;
};

// A Unix socket bound at `path` that nobody listens on: connecting is refused. Returns its
// descriptor, for the caller to close.
int RefusingSocket(const std::filesystem::path& path);
// A Unix socket at `path` that listens but never accepts: connecting succeeds, as with a
// server that is stopped, and nothing is ever answered. Returns its descriptor.
int SilentSocket(const std::filesystem::path& path);

// A server at the Unix socket `path` that accepts each connection, reads the whole request
// and hangs up without answering (as a print server does that is reloading).
class DroppingServer {
 public:
  explicit DroppingServer(const std::filesystem::path& path);
  ~DroppingServer();
  DroppingServer(const DroppingServer&) = delete;
  DroppingServer& operator=(const DroppingServer&) = delete;

 private:
  int fd_;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

// Print servers that cannot be reached, in `folder`, each with the cause the product names:
// no socket, nobody at the socket, a server that hangs up on the request, and one that
// accepts the connection and never answers (as a stopped one).
class UnreachableServers {
 public:
  struct Server {
    std::string socket;
    std::string cause;
  };
  explicit UnreachableServers(const std::filesystem::path& folder);
  ~UnreachableServers();
  UnreachableServers(const UnreachableServers&) = delete;
  UnreachableServers& operator=(const UnreachableServers&) = delete;
  const std::vector<Server>& All() const { return servers_; }

 private:
  int refusing_;
  DroppingServer dropping_;
  int silent_;
  std::vector<Server> servers_;
};

// Pages of a PDF file (pdfinfo); -1 when it is not a PDF.
int PdfPageCount(const std::filesystem::path& pdf);
// The text of a PDF (pdftotext -layout).
std::string PdfText(const std::filesystem::path& pdf);

}  // namespace kavrinprt::test
