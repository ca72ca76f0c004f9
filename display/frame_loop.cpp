#include "frame_loop.h"

#include <algorithm>
#include <malloc.h>
#include <poll.h>

#include <GLFW/glfw3.h>

#include "audio_engine.h"
#include "gl_backend.h"
#include "layers.h"
#include "screen_size.h"
#include "wall_clock.h"
#include "watchdog.h"

// The screen is presented at least this often while anything is drawn, even
// when no client asks for it.
constexpr int64_t presentAtLeastEveryMs = 251;

FrameLoop::FrameLoop(CanvasContext& canvas, GLFWwindow* window, bool isWayland)
    : canvas(canvas),
      window(window),
      isWayland(isWayland),
      display(displayWaitForGlfw()),
      document(std::make_shared<MessageDocument>()) {
  drawFrameCommand = &drawFrameDocument.parse(R"({"obj":"ctx","call":"drawFrame","args":[]})");
}

static void rememberForReplay(FrameLoop& loop, const CommandEntry& entry) {
  loop.replayList.push_back(entry);
  if (loop.replayDocuments.empty() || loop.replayDocuments.back() != loop.document)
    loop.replayDocuments.push_back(loop.document);
}

static void beginNextFrame(FrameLoop& loop) {
  nvgBeginFrame(loop.canvas.vg, screenWidth, screenHeight, 1);
  if (loop.isWayland && !loop.replayList.empty()) {
    for (const CommandEntry& entry : loop.replayList) {
      markAlive();
      executeEntry(loop.canvas, entry);
    }
    // Until three frames are up every buffer has to catch up from start-up.
    if (loop.presentedFrames >= 3) {
      loop.replayList.clear();
      loop.replayDocuments.clear();
    }
  }
  loop.pendingCount = 0;
  loop.rendererWaited = false;
}

static void present(FrameLoop& loop) {
  int width = 0, height = 0;
  glfwGetFramebufferSize(loop.window, &width, &height);
  markAlive();
  composeLayers(loop.canvas, width, height);
  nvgEndFrame(loop.canvas.vg);
  glDisable(GL_DITHER);
  markAlive();
  glfwSwapBuffers(loop.window);
  if (!loop.isWayland) {
    glFinish();
    rendererIdle(loop.canvas.vg);
  }
  markAlive();
  ++loop.presentedFrames;
  loop.lastPresentMs = wallClockMs();
  loop.presentedFctxShown = loop.canvas.fctxShown;
  loop.presentedCtxShown = loop.canvas.ctxShown;
  beginNextFrame(loop);
}

static void skipPresent(FrameLoop& loop) {
  nvgEndFrame(loop.canvas.vg);
  beginNextFrame(loop);
}

// Whether a present would show something new: drawing, a replay still
// catching up, an overlay change that is due.
static bool frameChanged(const FrameLoop& loop) {
  return loop.pendingCount > 0 || !loop.replayList.empty() || loop.canvas.overlayOn != loop.canvas.fctxActive;
}

void walkBatch(FrameLoop& loop, const CommandBatch& batch) {
  markAlive();
  int64_t startMs = wallClockMs();
  size_t last = batch.size();
  for (size_t i = 0; i < batch.size(); ++i)
    if (batch[i].frameBoundary) last = i;

  for (size_t i = 0; i < batch.size(); ++i) {
    const CommandEntry& entry = batch[i];
    if (!entry.frameBoundary) {
      if (loop.isWayland) rememberForReplay(loop, entry);
      if (executeEntry(loop.canvas, entry)) ++loop.pendingCount;
      if (workInFlight(loop.canvas.vg) >= maxWorkInFlight) {
        waitForRenderer(loop.canvas.vg);
        loop.rendererWaited = true;
      }
      // A batch that takes long, a giant message above all, is shown as it
      // goes, as commands that come slowly are: the screen never stands
      // still for the whole of it.
      if (wallClockMs() - std::max(loop.lastPresentMs, startMs) >= presentAtLeastEveryMs) present(loop);
      continue;
    }
    markAlive();
    if (i != last) {
      // Earlier boundaries only matter when nothing is waiting; the frame
      // keeps growing until the last one, unless its work has made the
      // renderer wait already: frames that each cover little are then shown
      // along the way, where a long pass of them would freeze the screen.
      if (loop.pendingCount == 0)
        skipPresent(loop);
      else if (loop.rendererWaited)
        present(loop);
    } else if (frameChanged(loop)) {
      present(loop);
    } else {
      skipPresent(loop);
    }
  }
  markAlive();
}

// Big messages leave their texts, documents and batches as free heap,
// which the renderer's trim threshold would keep for ever; once the queue
// and the pipe have run dry after a megabyte of them, it goes back to the
// system. Done here rather than by mapping large blocks on their own, which
// would also map and unmap the rasteriser's buffers in every frame; not
// while a burst goes on, whose every pass would fault the heap in again.
constexpr size_t trimAfterBytes = 1u << 20;

static void giveBackMemoryAfterBigMessages(FrameLoop& loop, const MessageQueue& queue, const PipeReader& pipe) {
  if (loop.bytesSinceTrim < trimAfterBytes || queue.bytesWaiting() > 0 || pipe.bytesWaiting() > 0) return;
  malloc_trim(0);
  loop.bytesSinceTrim = 0;
}

void runPass(FrameLoop& loop, PipeReader& pipe, MessageQueue& queue) {
  pipe.drain(queue, maxPassBytes);
  pollInput(loop.input, loop.window);
  std::vector<std::string> messages = queue.takeUpTo(maxPassBytes);
  CommandBatch batch = buildBatch(messages, *loop.document);
  if (wallClockMs() - loop.lastPresentMs >= presentAtLeastEveryMs) {
    batch.push_back({loop.drawFrameCommand, true});
    ++loop.pendingCount;
  }
  markAlive();
  walkBatch(loop, batch);
  batch.clear();
  trimDocument(loop.document, !messages.empty());
  for (const std::string& message : messages) loop.bytesSinceTrim += message.size();
  messages.clear();
  giveBackMemoryAfterBigMessages(loop, queue, pipe);
  // A writer that keeps the pipe full gets passes back to back, each still
  // bounded by maxPassBytes.
  waitForWork(loop, pipe, queue);
  if (loop.passCount < 10 && ++loop.passCount == 10) resumeAudioEngine();
}

constexpr int forEver = -1;

static int earlier(int timeoutMs, int64_t dueInMs) {
  int due = int(std::clamp<int64_t>(dueInMs, 0, 1 << 30));
  return timeoutMs == forEver ? due : std::min(timeoutMs, due);
}

// How long the loop may sleep without work arriving, from now on the wall
// clock, for a sleep that began at sleptSince. A clock set back lengthens it
// as it pauses the forced present and the input samples.
static int sleepLimitMs(const FrameLoop& loop, int64_t sleptSince, int64_t now) {
  if (loop.passCount < 10) return earlier(forEver, sleptSince + 2 - now);
  int limit = forEver;
  bool keyToggled =
      loop.canvas.fctxShown != loop.presentedFctxShown || loop.canvas.ctxShown != loop.presentedCtxShown;
  // Until the loop's first present a Wayland compositor has no buffer and
  // maps no window, so nothing could be touched: that present is forced too.
  bool neverPresented = loop.presentedFrames == 0;
  if (frameChanged(loop) || keyToggled || neverPresented)
    limit = earlier(limit, loop.lastPresentMs + presentAtLeastEveryMs - now);
  // Held still, a finger sends no events, but it is sampled all the same;
  // a press already queued is sampled with the next one.
  if (inputActive(loop.input)) limit = earlier(limit, loop.input.lastPollMs + inputSampleIntervalMs - now);
  return limit;
}

void waitForWork(FrameLoop& loop, PipeReader& pipe, MessageQueue& queue) {
  bool displayReady = false;  // events are waiting for the next input sample
  bool pipeHungUp = false;
  int64_t sleptSince = wallClockMs();
  // Asked to close while this pass took its events: the loop ends now.
  if (glfwWindowShouldClose(loop.window)) return;
  for (;;) {
    int64_t now = wallClockMs();
    int limit = sleepLimitMs(loop, sleptSince, now);
    if (limit == 0) return;
    // Without the queue's signal its messages are looked for as often as
    // before there was one.
    if (queue.signalFd() < 0) limit = earlier(limit, 2);
    if (!queue.armSignal()) return;

    bool watchDisplay = false;
    if (!displayReady && loop.display.fd >= 0) {
      loop.display.waylandSeatQueue = loop.input.seat ? loop.input.seat->queue : nullptr;
      watchDisplay = !displayEventsWaiting(loop.display);
      displayReady = !watchDisplay;
    }
    if (displayReady) {
      // Events are taken with the next sample, not sooner: a moving pointer
      // wakes the loop once per sample interval, not once per event.
      int64_t sampleIn = loop.input.lastPollMs + inputSampleIntervalMs - now;
      if (sampleIn <= 0) {
        queue.disarmSignal();
        return;
      }
      limit = earlier(limit, sampleIn);
    }

    pollfd fds[3] = {{pipeHungUp ? -1 : pipe.pollFd(), POLLIN, 0},
                     {queue.signalFd(), POLLIN, 0},
                     {watchDisplay ? loop.display.fd : -1, POLLIN, 0}};
    beginIdleWait();
    int ready = poll(fds, 3, limit);
    endIdleWait();
    if (watchDisplay) endDisplaySleep(loop.display);
    queue.disarmSignal();
    if (ready <= 0) continue;  // the limit passed, or a signal: look again
    if (fds[0].revents & POLLIN) return;
    if (fds[1].revents & POLLIN) return;
    // The pipe keeps a writer of its own and should never hang up; if it
    // does, it must not make the sleep a busy loop.
    if (fds[0].revents) pipeHungUp = true;
    // A connection that failed is as much news as events: GLFW reports it.
    if (fds[2].revents) displayReady = true;
  }
}
