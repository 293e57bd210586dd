// Previews of a host: one without Qt asks for them from two worker threads one after the
// other and then from its main thread, under an X server of the test's own with a window
// manager; each window is shown, closed with a real Escape key, and its call returns. A host
// that runs Qt itself gets a clear error from a thread other than its GUI thread.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "kavrinprt/KAVRINPrint.h"
#include "support/CupsServer.h"
#include "support/ScopedEnv.h"

namespace {

using kavrinprt::test::RunCommand;
using kavrinprt::test::ScopedEnv;
using kavrinprt::test::TempDir;

const char kRecipient[] = "Наименование налогового органа-получателя";

pid_t Spawn(const std::string& commandLine) {
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    execl("/bin/sh", "sh", "-c", ("exec " + commandLine).c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// Xvfb on a display it chooses itself, and openbox on it. They run to the end of the process:
// the component's Qt thread stays connected to the display for the life of the process, and
// its exit handler (registered later, so run earlier) ends that thread before these are
// stopped. The test points DISPLAY at it for its own time only.
class XServer {
 public:
  static XServer& Start(const std::string& folder) {
    static XServer x(folder);
    return x;
  }
  bool Running() const { return !display_.empty(); }
  const std::string& Display() const { return display_; }

 private:
  explicit XServer(const std::string& folder) {
    const std::string fdFile = folder + "/display";
    xvfb_ = Spawn("Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>'" + fdFile + "'");
    std::atexit([] {
      Stop(wm_);
      Stop(xvfb_);
    });
    for (int i = 0; i < 200 && display_.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::string text = kavrinprt::test::ReadFile(fdFile);
      if (!text.empty() && text.back() == '\n') display_ = ":" + text.substr(0, text.size() - 1);
    }
    if (display_.empty()) return;
    wm_ = Spawn("env DISPLAY=" + display_ + " openbox --config-file /dev/null >/dev/null 2>&1");
    // The window manager is up once it has set its check window on the root.
    for (int i = 0; i < 100; ++i) {
      if (RunCommand("DISPLAY=" + display_ + " xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null")
              .find("window id") != std::string::npos)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  static inline pid_t xvfb_ = -1, wm_ = -1;
  std::string display_;
};

// Closes preview windows as they appear, with the Escape key a user presses; counts them.
class Closer {
 public:
  Closer() : thread_([this] { Loop(); }) {}
  ~Closer() { Finish(); }
  // Stops looking for windows; the windows closed so far.
  int Finish() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    return closed_;
  }

 private:
  void Loop() {
    while (!done_) {
      const std::string id = RunCommand(
          "timeout 2 xdotool search --sync --onlyvisible --class kavrinprt 2>/dev/null | head -1");
      if (id.empty()) continue;
      const std::string window = id.substr(0, id.find('\n'));
      // Painted and answering: it takes the focus and handles the key.
      RunCommand("xdotool windowactivate --sync " + window + " key --clearmodifiers Escape");
      // Counted once it is gone.
      for (int i = 0; i < 100; ++i) {
        if (RunCommand("xdotool search --onlyvisible --class kavrinprt 2>/dev/null")
                .find(window) == std::string::npos) {
          ++closed_;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
  }
  std::atomic<bool> done_{false};
  std::atomic<int> closed_{0};
  std::thread thread_;
};

void PreviewDemo(std::string& failure) {
  try {
    kavrinprt::KAVRINPrint3 printer;
    printer.PrintTiffFolder(KV_TEMPLATES_DIR);
    printer.SetPrintTiffParam(kRecipient, "ИФНС России № 1");
    printer.PreviewFile(std::string(KV_SAMPLES_DIR) + "/demo.txt", 0, 1);
  } catch (const kavrinprt::Error& e) {
    failure = e.what();
  }
}

TEST(PreviewThreads, WorkersThenTheMainThreadEachOpenAndCloseAPreview) {
  static TempDir dir("kvxthreads");
  const XServer& x = XServer::Start(dir.Path().string());
  if (!x.Running()) GTEST_SKIP() << "Xvfb did not start";
  const ScopedEnv display("DISPLAY", x.Display()), wayland("WAYLAND_DISPLAY", nullptr),
      platform("QT_QPA_PLATFORM", nullptr), tmp("TMPDIR", dir.Path().string()),
      config("XDG_CONFIG_HOME", (dir / "config").string()),
      runtime("XDG_RUNTIME_DIR", (dir / "runtime").string());
  std::filesystem::create_directories(dir / "runtime");
  std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
  Closer closer;
  for (int worker = 0; worker < 2; ++worker) {
    std::string failure;
    std::thread([&] { PreviewDemo(failure); }).join();
    EXPECT_EQ(failure, "") << "worker " << worker;
  }
  std::string failure;
  PreviewDemo(failure);
  EXPECT_EQ(failure, "") << "main thread";
  // Two at once: shown one after the other, each caller back when its own window is closed.
  std::string first, second;
  std::thread a([&] { PreviewDemo(first); }), b([&] { PreviewDemo(second); });
  a.join();
  b.join();
  EXPECT_EQ(first + second, "");
  EXPECT_EQ(closer.Finish(), 5);
}

TEST(PreviewThreads, QtHostGetsAnErrorOutsideItsGuiThread) {
  int status = -1;
  const std::string out = RunCommand(std::string("QT_QPA_PLATFORM=offscreen '") + KV_QT_HOST +
                                         "' '" KV_TEMPLATES_DIR "' '" KV_SAMPLES_DIR
                                         "/demo.txt' 2>&1",
                                     &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("worker: 0x80040083 Окно предпросмотра может быть открыто только в потоке "
                     "интерфейса программы."),
            std::string::npos)
      << out;
}

}  // namespace
