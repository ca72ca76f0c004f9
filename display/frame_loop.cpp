#include "frame_loop.h"

#include <algorithm>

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
    : canvas(canvas), window(window), isWayland(isWayland), document(std::make_shared<MessageDocument>()) {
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
  beginNextFrame(loop);
}

static void skipPresent(FrameLoop& loop) {
  nvgEndFrame(loop.canvas.vg);
  beginNextFrame(loop);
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
    } else if (loop.pendingCount > 0 || !loop.replayList.empty() ||
               loop.canvas.overlayOn != loop.canvas.fctxActive) {
      present(loop);
    } else {
      skipPresent(loop);
    }
  }
  markAlive();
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
  // A frame that arrives during the pause is drawn at once rather than up
  // to 2 ms later; a writer that keeps the pipe full gets passes back to
  // back, each still bounded by maxPassBytes.
  pipe.waitForInput(2);
  if (loop.passCount < 10 && ++loop.passCount == 10) resumeAudioEngine();
}
