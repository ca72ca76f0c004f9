/*
 * Sets up the display servers a whole-program test draws on, and the tools around them. startXvfb
 * brings up a fresh Xvfb and points DISPLAY at it. startWeston nests a kiosk Weston whose
 * touch-panel module is fed through a FIFO. ProgramScreen combines the two according to its
 * ScreenKind. Each server start polls for its socket file before returning, so clients can connect
 * right away, and for either kind screenshots are read from the X root window as packed 8-bit RGB.
 */
#include "program_screen.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <ostream>
#include <sys/stat.h>
#include <thread>

#include <gtest/gtest.h>

#include "screen_size.h"

using namespace std::chrono_literals;

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
  return out << "rgb(" << c.r << "," << c.g << "," << c.b << ")";
}

std::unique_ptr<sandbox::Process> startXvfb() {
  // /tmp is private to the case, so the display numbers are ours alone. A
  // killed server leaves its lock behind, so each screen of one process gets
  // a number of its own.
  static int displayNumber = -1;
  // Pre-increment makes the first call use :0, the next :1, and so on, with a matching socket
  // name.
  std::string display = ":" + std::to_string(++displayNumber);
  std::string socket = "/tmp/.X11-unix/X" + std::to_string(displayNumber);
  setenv("DISPLAY", display.c_str(), 1);
  mkdir("/tmp/xdg", 0700);
  setenv("XDG_RUNTIME_DIR", "/tmp/xdg", 1);
  // Xvfb's width x height x depth form; a 1024 by 600 screen, for example, gives "1024x600x24".
  std::string size = std::to_string(screenWidth) + "x" + std::to_string(screenHeight) + "x24";
  // Dies with the test process even when that is killed or aborts.
  auto xvfb = std::make_unique<sandbox::Process>(std::vector<std::string>{
      "setpriv", "--pdeathsig", "KILL", "Xvfb", display, "-screen", "0", size, "-nolisten", "tcp"});
  struct stat st;
  // Polls up to 200 times at 25 ms, about five seconds, until the server's socket file exists.
  for (int i = 0; i < 200 && stat(socket.c_str(), &st) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  // A failed start is reported but is not fatal: the process is returned either way, and its
  // stderr is added to the message.
  EXPECT_EQ(stat(socket.c_str(), &st), 0) << "Xvfb did not start: " << xvfb->err();
  return xvfb;
}

std::string screenKindName(const testing::TestParamInfo<ScreenKind>& info) {
  return info.param == ScreenKind::wayland ? "wayland" : "x11";
}

void PrintTo(ScreenKind kind, std::ostream* out) { *out << (kind == ScreenKind::wayland ? "wayland" : "x11"); }

static const char* const waylandSocket = "wayland-board";

static const char* const touchPanelFifo = "/tmp/touch-panel";

void writeTouchPanel(const std::string& lines) {
  // The module keeps the FIFO open, so this never waits for a reader.
  int fd = open(touchPanelFifo, O_WRONLY | O_CLOEXEC);
  // ASSERT in a void function returns at once, so without the FIFO nothing is written and no
  // descriptor is left to close.
  ASSERT_GE(fd, 0) << "no touch panel FIFO";
  // A short write counts as a failure as well as an error return.
  EXPECT_EQ(write(fd, lines.data(), lines.size()), ssize_t(lines.size()));
  close(fd);
}

std::unique_ptr<sandbox::Process> startWeston(const std::vector<std::string>& backend, const std::string& socket,
                                              bool touchAtStart) {
  // As for Xvfb, setpriv with --pdeathsig KILL ties Weston's life to the test process.
  std::vector<std::string> argv{"setpriv", "--pdeathsig", "KILL", "weston"};
  argv.insert(argv.end(), backend.begin(), backend.end());
  for (const std::string& option : std::vector<std::string>{
           "--shell=kiosk-shell.so", "--no-config", "--width=" + std::to_string(screenWidth),
           "--height=" + std::to_string(screenHeight), "--socket=" + socket})
    argv.push_back(option);
  sandbox::ProcessOptions options;
  // Removes a FIFO left by an earlier start so that mkfifo can make a fresh one.
  unlink(touchPanelFifo);
  EXPECT_EQ(mkfifo(touchPanelFifo, 0600), 0);
  argv.push_back(std::string("--modules=") + TOUCH_PANEL_MODULE);
  options.environment = {std::string("TOUCH_PANEL_FIFO=") + touchPanelFifo};
  auto weston = std::make_unique<sandbox::Process>(argv, options);
  // Weston makes its socket under XDG_RUNTIME_DIR, so that variable must already be set, as
  // startXvfb does.
  std::string path = std::string(getenv("XDG_RUNTIME_DIR")) + "/" + socket;
  struct stat st;
  // Waits up to 600 tries at 25 ms, about fifteen seconds, and stops early if Weston exits.
  for (int i = 0; i < 600 && stat(path.c_str(), &st) != 0 && weston->running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(stat(path.c_str(), &st), 0) << "Weston did not start: " << weston->err();
  // The panel is only added once the socket exists; without touchAtStart, a later "add" line
  // through touchPanel brings it.
  if (touchAtStart) writeTouchPanel("add\n");
  return weston;
}

// Xvfb runs for both kinds because pixels and pointer input always go through it; on Wayland,
// Weston runs as a client of it.
ProgramScreen::ProgramScreen(ScreenKind kind) : kind(kind), xvfb(startXvfb()) {
  if (kind != ScreenKind::wayland) return;
  weston = startWeston({"--backend=x11-backend.so"}, waylandSocket, true);
  // Pointer moves reach Weston only once its window is on the X screen.
  bool shown = false;
  for (int i = 0; i < 200 && !shown; ++i) {
    // xwininfo's report contains "IsViewable" once Weston's window is mapped; up to 200 tries at
    // 25 ms.
    auto info = sandbox::runProcess({"xwininfo", "-name", "Weston Compositor - screen0"});
    shown = info.out.find("IsViewable") != std::string::npos;
    if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_TRUE(shown) << "Weston's window did not appear";
  // Weston draws the pointer into its output: keep it out of the way.
  sandbox::runProcess({"xdotool", "mousemove", std::to_string(screenWidth - 1), std::to_string(screenHeight - 1)});
}

std::vector<std::string> ProgramScreen::clientEnvironment() const {
  // Bare names list variables the program must not get; on Wayland that is DISPLAY, next to a
  // WAYLAND_DISPLAY naming Weston's socket.
  if (kind == ScreenKind::wayland) return {"DISPLAY", std::string("WAYLAND_DISPLAY=") + waylandSocket};
  return {"WAYLAND_DISPLAY"};
}

std::string ProgramScreen::platformLine() const {
  return kind == ScreenKind::wayland ? "Uses wayland: yes\n" : "Uses wayland: no\n";
}

void ProgramScreen::askToClose(const std::string& title) {
  if (kind == ScreenKind::wayland) {
    // On Wayland the compositor's end is the close: SIGTERM, then up to ten seconds for Weston to
    // exit.
    weston->sendSignal(SIGTERM);
    EXPECT_FALSE(weston->wait(10s).timedOut) << "Weston did not stop";
    return;
  }
  // On X11 the CLOSE_WINDOW helper gets the window title; a nonzero exit means it found no such
  // window.
  auto asked = sandbox::runProcess({CLOSE_WINDOW, title});
  EXPECT_EQ(asked.exitCode, 0) << "no window to close";
}

void ProgramScreen::touchPanel(const std::string& lines) {
  ASSERT_EQ(kind, ScreenKind::wayland) << "X11 has no touch screen";
  writeTouchPanel(lines);
}

Rgb Screenshot::at(int x, int y) const {
  // Row-major, three bytes a pixel: x 10, y 2 on a 1024-wide screen gives (2 * 1024 + 10) * 3 =
  // 6174.
  size_t i = (size_t(y) * screenWidth + size_t(x)) * 3;
  // Past the end, for example on a short capture, the result is {-1, -1, -1}, which no real pixel
  // can equal.
  if (i + 2 >= rgb.size()) return {-1, -1, -1};
  // The uint8_t casts keep char bytes above 127 from turning negative.
  return {uint8_t(rgb[i]), uint8_t(rgb[i + 1]), uint8_t(rgb[i + 2])};
}

Screenshot takeScreenshot() {
  // Captures the X root window as raw 8-bit RGB on stdout, whichever kind of screen is in use.
  auto shot = sandbox::runProcess({"import", "-window", "root", "-depth", "8", "rgb:-"});
  EXPECT_EQ(shot.exitCode, 0) << shot.err;
  // This only checks the size; the bytes are returned even when they fall short.
  EXPECT_EQ(shot.out.size(), size_t(screenWidth) * screenHeight * 3);
  return {shot.out};
}
