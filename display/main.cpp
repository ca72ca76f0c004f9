// The display server: claims the screen, then turns commands from the pipe
// and the WebSocket clients into frames until the window is asked to close.
#include <csignal>
#include <cstdio>
#include <unistd.h>

#include <GLFW/glfw3.h>

#include "audio_engine.h"
#include "frame_loop.h"
#include "graphics.h"
#include "message_queue.h"
#include "pipe_reader.h"
#include "screen.h"
#include "splash.h"
#include "wall_clock.h"
#include "watchdog.h"
#include "websocket_server.h"

namespace {

// The console is the service's log: lines go out in order with what the
// screen shows, and a console nobody reads any more costs its lines, not the
// screen.
void startConsoleLog() {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  signal(SIGPIPE, SIG_IGN);
}

void announce(const char* line) {
  puts(line);
  fflush(stdout);
}

int fail(const char* message) {
  fputs(message, stderr);
  return -1;
}

const char* const displayLostMessage = "Error: Lost the connection to the display.\n";

// Xlib reports a lost X server from inside whatever call noticed it and will
// not let that call return, so the way out is taken from there: what main
// would undo on its way out, then the end with the failure status.
[[noreturn]] void leaveAfterDisplayLoss() {
  fputs(displayLostMessage, stderr);
  stopServer();
  stopWatchdog();
  resumeAudioEngine();
  fflush(stdout);
  _exit(255);
}

// Each of these undoes its start on every way out of main.
struct WatchdogRunning {
  WatchdogRunning() { startWatchdog(); }
  ~WatchdogRunning() { stopWatchdog(); }
};

// Graphics start-up must not compete with the audio engine. The frame loop
// lets it run again after its tenth pass; every way out does too.
struct AudioEngineFrozen {
  AudioEngineFrozen() {
    markAlive();
    freezeAudioEngine();
  }
  ~AudioEngineFrozen() { resumeAudioEngine(); }
};

struct ServerRunning {
  explicit ServerRunning(MessageQueue& queue) { startServer(queue); }
  ~ServerRunning() { stopServer(); }
};

}  // namespace

int main() {
  startConsoleLog();
  keepDisplayPowered();
  MessageQueue queue;
  PipeReader pipe;
  pipe.open();

  announce("Initialising graphics...");
  WatchdogRunning watchdog;
  AudioEngineFrozen audioEngine;
  GlfwRunning glfw(true);
  if (!glfw.ready) return fail("Error: Failed to init OpenGL.\n");
  onDisplayLoss(leaveAfterDisplayLoss);
  markAlive();
  announce("Graphics initialised. Opening GUI...");
  // Frozen again: waiting for a display can take seconds, in which the engine
  // may have been started or let run from outside. Stopping a stopped engine
  // changes nothing.
  freezeAudioEngine();

  Screen screen({.printContextStrings = true});
  if (screen.failure) return fail(screen.failure);
  ServerRunning server(queue);
  showSplash(screen, "/etc/varostudio.png");
  printf("Uses wayland: %s\n", screen.isWayland ? "yes" : "no");

  markAlive();
  FrameLoop loop(screen.canvas, screen.window, screen.isWayland);
  loop.lastPresentMs = wallClockMs();
  while (!glfwWindowShouldClose(screen.window)) runPass(loop, pipe, queue);
  if (displayLost()) return fail(displayLostMessage);
  return 0;
}
