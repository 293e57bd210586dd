#pragma once
// An X server of the test's own (Xvfb on a free display number), with or without a window
// manager (openbox), and real key and mouse events sent through it with xdotool.
#include <QRect>
#include <QString>
#include <QStringList>

#include <list>
#include <string>

#include "support/ScopedEnv.h"

class QWidget;

namespace kavrinprt::test {

class XSession {
 public:
  // Starts Xvfb and, when `windowManager`, openbox. For its life this process speaks to that
  // display only (DISPLAY, QT_QPA_PLATFORM=xcb, no WAYLAND_DISPLAY) and, with openbox, has
  // settings and cache folders of the session's own; the destructor gives them back.
  XSession(bool windowManager, const std::string& folder);
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  bool Running() const { return xvfb_ > 0 && (!windowManager_ || wm_ > 0); }
  const std::string& Failure() const { return failure_; }
  bool WindowManager() const { return windowManager_; }
  const QString& Display() const { return display_; }

  static XSession* Current();

 private:
  bool windowManager_;
  int xvfb_ = -1;
  int wm_ = -1;
  QString display_;
  std::string failure_;
  std::list<ScopedEnv> settings_;
};

// Runs a program to its end while the Qt event loop keeps running; its standard output.
QString RunTool(const QString& program, const QStringList& arguments, int* status = nullptr);
// xdotool with the arguments, e.g. {"key", "ctrl+a"}.
QString XDo(const QStringList& arguments);
// Moves the real pointer to a point of the screen and waits until it is there.
void MovePointer(const QPoint& to);
// Clicks the middle of a widget with the real pointer.
void ClickOn(const QWidget* widget, int button = 1);
// Gives a top-level window the input focus the way a user does: a click on its title bar
// under a window manager, the X input focus without one.
void FocusWindow(const QWidget* window);
// Lets the application handle what the X server sent for `ms` milliseconds.
void Pause(int ms);
// The outer bounds of a window as the X server has them: its client rectangle and the frame
// extents the window manager announced.
QRect OuterBoundsFromX(const QWidget* window);
// A picture of the whole screen, saved as NAME.png in the session's picture folder.
void Screenshot(const QString& name);

}  // namespace kavrinprt::test
