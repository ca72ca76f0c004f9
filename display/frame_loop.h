// The main loop: a pass takes what has arrived, runs it, and presents at
// most once; between passes the loop sleeps until there is work.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "canvas_context.h"
#include "command_batch.h"
#include "display_wait.h"
#include "input.h"
#include "message_queue.h"
#include "pipe_reader.h"

struct GLFWwindow;

// Drawing work merged into one frame waits at this size for the renderer,
// whose queue of unrasterised work would otherwise grow with every frame a
// fast writer sends. Work a later full-screen fill makes invisible is
// dropped before it counts.
constexpr size_t maxWorkInFlight = 4u << 20;

// What one pass takes in. A writer that sends faster than frames are drawn
// is held back by the full pipe instead of growing the queue, and each pass
// stays short enough to present. Within it, frames that a later full-screen
// fill covers cost only their parsing, so a burst is drawn in few passes.
constexpr size_t maxPassBytes = 2u << 20;

struct FrameLoop {
  FrameLoop(CanvasContext& canvas, GLFWwindow* window, bool isWayland);

  CanvasContext& canvas;
  GLFWwindow* window;
  bool isWayland;

  int pendingCount = 0;          // commands run since the last frame boundary
  bool rendererWaited = false;   // the frame's work reached maxWorkInFlight
  // Atomic so that a measuring thread may watch frames reach the screen.
  std::atomic<int64_t> presentedFrames = 0;
  int64_t lastPresentMs = 0;
  size_t bytesSinceTrim = 0;     // message bytes taken since memory was last given back
  int passCount = 0;             // counts up to 10, then the audio engine runs again
  InputPoller input;
  DisplayWait display;
  // The layer toggles as the screen shows them, so that a key press is shown.
  bool presentedFctxShown = true, presentedCtxShown = true;

  // On Wayland the commands of the current frame, drawn again at the start of
  // the next one, and the documents their values live in.
  CommandBatch replayList;
  std::vector<std::shared_ptr<MessageDocument>> replayDocuments;

  std::shared_ptr<MessageDocument> document;
  MessageDocument drawFrameDocument;
  const JsonValue* drawFrameCommand;
};

// One pass: drain, poll, build, force a present after 251 ms, walk, trim,
// sleep until there is work (waitForWork).
void runPass(FrameLoop& loop, PipeReader& pipe, MessageQueue& queue);

// Sleeps until there is work for a pass: bytes in the pipe, a message in the
// queue, window-system events once the next input sample is due, the next
// sample while the finger is down, the forced present while the screen is
// out of date. The first ten passes sleep at most 2 ms each, so that the
// audio engine runs again soon after start-up.
void waitForWork(FrameLoop& loop, PipeReader& pipe, MessageQueue& queue);

// Runs a batch, presenting at its last frame boundary when something changed.
void walkBatch(FrameLoop& loop, const CommandBatch& batch);
