// The screens whole-program tests run on: Xvfb inside the test's own
// namespaces, drawn by Mesa's software rasteriser, and for Wayland a Weston
// compositor nested in it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.h"

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Rgb& c);

// Starts a screen-sized Xvfb (24 bits) on a display of its own and points
// DISPLAY at it; the server lives as long as the returned process or the test
// process, whichever ends first.
std::unique_ptr<sandbox::Process> startXvfb();

// The screens a whole-program test runs lumenvas on: as a client of Xvfb, or
// of Weston (X11 back end, one screen-sized output covering the Xvfb screen,
// kiosk shell). Either way the pixels are read from Xvfb and pointer input given
// there (xdotool) reaches the program, through the compositor on Wayland.
// Weston's headless back end has no seat, and GLFW cannot start without one.
// On Wayland the seat also has a touch screen (tests/display/touch_panel.c).
enum class ScreenKind { x11, wayland };
std::string screenKindName(const testing::TestParamInfo<ScreenKind>& info);
void PrintTo(ScreenKind kind, std::ostream* out);

struct ProgramScreen {
  explicit ProgramScreen(ScreenKind kind);

  // The program's environment on this screen: on Wayland WAYLAND_DISPLAY and
  // no DISPLAY, so that GLFW cannot fall back to X11.
  std::vector<std::string> clientEnvironment() const;
  // What lumenvas prints once it knows its platform.
  std::string platformLine() const;
  // Takes the screen away as a window manager's close or a compositor's end
  // does; the program is asked to close its window either way.
  void askToClose(const std::string& title);
  // Wayland: commands for the touch screen, one a line (touch_panel.c).
  void touchPanel(const std::string& lines);

  ScreenKind kind;
  std::unique_ptr<sandbox::Process> xvfb, weston;
};

// A Weston 10 whose seat gets the test touch screen: `backend` and its
// options, the socket's name, and whether the touch screen is there from
// the start (otherwise touchPanel("add") brings it). Writes the panel's
// FIFO at /tmp/touch-panel.
std::unique_ptr<sandbox::Process> startWeston(const std::vector<std::string>& backend, const std::string& socket,
                                              bool touchAtStart);
void writeTouchPanel(const std::string& lines);

// The X screen as the viewer sees it, captured from outside the program.
struct Screenshot {
  std::string rgb;  // screenWidth * screenHeight * 3 bytes, top row first
  Rgb at(int x, int y) const;
};
Screenshot takeScreenshot();
