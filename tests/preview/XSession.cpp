/*
 * Gives the tests a private X server, with or without openbox, and drives the window under test
 * with command-line tools. The session has to be constructed before the QApplication, since it
 * puts the display's name into the environment; its destructor stops both processes. The helpers
 * send input through xdotool and read the geometry back from xwininfo and xprop. They run their
 * tools through RunTool, which keeps the application's event loop turning meanwhile, so that Qt
 * can answer the events a tool causes.
 */
#include "XSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kavrinprt::test {

namespace {

// Set even when the start fails, so that the tests can ask for the reason.
XSession* current = nullptr;
QString pictures;

// Starts `argv` with its output going to `log`; the child's process id.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& log, int keepFd = -1) {
  const pid_t pid = fork();
  // The parent returns here, also with -1 when fork failed, which Stop ignores.
  if (pid != 0) return pid;
  const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (out >= 0) {
    dup2(out, 1);
    dup2(out, 2);
  }
  // The child must not hold the parent's pipes open; only the descriptor it is to write to
  // survives.
  for (int fd = 3; fd < 1024; ++fd)
    if (fd != keepFd) close(fd);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  // Reached only when the program could not be run. _exit leaves the parent's copied buffers and
  // exit handlers alone.
  _exit(127);
}

void Stop(int& pid) {
  // The guard matters: kill with -1 would signal every process the user may signal.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  // Up to 100 waits of 20 ms, about 2 seconds, before the process is killed. waitpid also collects
  // it, so no zombie stays.
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    usleep(20000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

}  // namespace

XSession::XSession(bool windowManager, const std::string& folder) : windowManager_(windowManager) {
  current = this;
  pictures = QString::fromLocal8Bit(qgetenv("KV_X11_PICTURES"));
  if (pictures.isEmpty()) pictures = QString::fromStdString(folder) + QStringLiteral("/pictures");
  QDir().mkpath(pictures);

  // Xvfb picks a free display number itself and writes it to the pipe.
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    failure_ = "pipe failed";
    return;
  }
  xvfb_ = Spawn({"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", "1280x1024x24",
                 "-nolisten", "tcp"},
                folder + "/xvfb.log", pipeFds[1]);
  // With the parent's writing end closed, the read below sees the end of the pipe if Xvfb dies,
  // and does not wait out its time.
  close(pipeFds[1]);
  std::string number;
  // The number is read byte by byte up to the line end, with at most 10 seconds for each: "99" and
  // a newline give display ":99".
  pollfd wait{pipeFds[0], POLLIN, 0};
  char c = 0;
  while (poll(&wait, 1, 10000) > 0 && read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
  close(pipeFds[0]);
  if (number.empty()) {
    failure_ = "Xvfb did not start (see " + folder + "/xvfb.log)";
    Stop(xvfb_);
    return;
  }
  display_ = QStringLiteral(":") + QString::fromStdString(number);
  // openbox and xprop are started below without a display argument, so the environment has to name
  // it first.
  settings_.emplace_back("DISPLAY", display_.toStdString());
  settings_.emplace_back("WAYLAND_DISPLAY", nullptr);
  settings_.emplace_back("QT_QPA_PLATFORM", "xcb");
  if (!windowManager_) return;

  // openbox with its own settings folders, none of the user's.
  settings_.emplace_back("XDG_CONFIG_HOME", folder + "/config");
  settings_.emplace_back("XDG_CACHE_HOME", folder + "/cache");
  wm_ = Spawn({"openbox", "--sm-disable"}, folder + "/openbox.log");
  QElapsedTimer clock;
  clock.start();
  // A window manager that is ready sets this property on the root window, and xprop then prints a
  // window id. It is asked every 50 ms for up to 10 seconds.
  while (clock.elapsed() < 10000) {
    std::string check;
    if (FILE* pipe = popen("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null", "r")) {
      char buffer[256];
      while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) check.append(buffer, n);
      pclose(pipe);
    }
    if (check.find("window id") != std::string::npos) return;
    usleep(50000);
  }
  failure_ = "openbox did not start (see " + folder + "/openbox.log)";
  Stop(wm_);
}

XSession::~XSession() {
  Stop(wm_);
  Stop(xvfb_);
  // A later session may have taken the place already; it is left alone.
  if (current == this) current = nullptr;
}

XSession* XSession::Current() {
  return current;
}

// The status is -1 when the tool did not start or was killed for taking too long, otherwise its
// exit code. Only standard output is returned.
QString RunTool(const QString& program, const QStringList& arguments, int* status) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForStarted(5000)) {
    if (status) *status = -1;
    return {};
  }
  // No tool is waited on for more than 10 seconds (xdotool --sync waits for ever on a window
  // that never becomes what it waits for).
  QElapsedTimer clock;
  clock.start();
  // The process may end inside a nested event loop (a modal dialog the events opened).
  while (process.state() != QProcess::NotRunning && !process.waitForFinished(5)) {
    // Without this the window could not react while the tool runs, and a tool waiting for that
    // reaction would never end.
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
    if (clock.elapsed() > 10000) {
      std::fprintf(stderr, "%s %s: no end after 10 s\n", qPrintable(program),
                   qPrintable(arguments.join(QChar(' '))));
      process.kill();
      process.waitForFinished(1000);
      if (status) *status = -1;
      return {};
    }
  }
  if (status) *status = process.exitCode();
  return QString::fromLocal8Bit(process.readAllStandardOutput());
}

QString XDo(const QStringList& arguments) {
  const QString out = RunTool(QStringLiteral("xdotool"), arguments);
  Pause(100);
  return out;
}

void Pause(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    // Handles events for the whole pause, unlike a plain sleep; a modal dialog opened by one of
    // them makes it last longer.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(2);
  }
}

void MovePointer(const QPoint& to) {
  // Not --sync: that waits for a movement, and there is none when the pointer is there.
  XDo({QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y())});
  QElapsedTimer clock;
  clock.start();
  while (QCursor::pos() != to && clock.elapsed() < 2000) Pause(10);
}

void ClickOn(const QWidget* widget, int button) {
  MovePointer(widget->mapToGlobal(widget->rect().center()));
  XDo({QStringLiteral("click"), QString::number(button)});
  Pause(100);
}

void FocusWindow(const QWidget* window) {
  // --sync waits for a change of the active window, and there is none for the active one.
  if (window->window()->isActiveWindow()) return;
  const QString id = QString::number(window->window()->winId());
  // windowactivate asks the window manager, so without one the input focus is set directly.
  if (XSession::Current() && XSession::Current()->WindowManager()) {
    XDo({QStringLiteral("windowactivate"), QStringLiteral("--sync"), id});
  } else {
    XDo({QStringLiteral("windowfocus"), QStringLiteral("--sync"), id});
  }
  Pause(150);
}

QRect OuterBoundsFromX(const QWidget* window) {
  const QString id = QString::number(window->window()->winId());
  // xwininfo, not xdotool: xdotool counts the offset in the frame twice.
  const QString info = RunTool(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
  auto value = [&](const char* key) {
    const QRegularExpression re(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(key)));
    // A key that is not found gives 0.
    return re.match(info).captured(1).toInt();
  };
  QRect client(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"),
               value("Height"));
  const QString extents = RunTool(
      QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS")});
  const QRegularExpression numbers(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)"));
  const auto m = numbers.match(extents);
  if (!m.hasMatch()) return client;
  // The property lists left, right, top, bottom. A client at 100,120 of 600x500 with extents 1, 1,
  // 20, 5 gives 99,100 and 602x525.
  return client.adjusted(-m.captured(1).toInt(), -m.captured(3).toInt(), m.captured(2).toInt(),
                         m.captured(4).toInt());
}

void Screenshot(const QString& name) {
  if (!XSession::Current()) return;
  const QString mode = XSession::Current()->WindowManager() ? QStringLiteral("openbox")
                                                            : QStringLiteral("no-wm");
  // The mode in the file name keeps the pictures of the two runs apart. The tool's status is not
  // asked for, so a failed picture fails no test.
  RunTool(QStringLiteral("import"),
          {QStringLiteral("-display"), XSession::Current()->Display(), QStringLiteral("-window"),
           QStringLiteral("root"), pictures + QStringLiteral("/%1-%2.png").arg(mode, name)});
}

}  // namespace kavrinprt::test
