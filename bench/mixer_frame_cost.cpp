// What one full mixer frame costs the renderer: frames drawn one at a time
// through the real frame loop (walk, present, glFinish), without a pipe or
// a writer, so that the figures hold the drawing alone. Wall time, CPU time
// of the whole process (Mesa's rasteriser threads included) and of the main
// thread (parsing, NanoVG, handing work to GL) per frame;
// run it under `perf stat` or `perf record` for counts and where they go.
// Calls named after FRAMES are left out of every frame (e.g. fillText, stroke,
// fillRoundRect), which shows what one kind of drawing costs.
//   mixer_frame_cost FRAMES [CALL...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "frame_loop.h"
#include "graphics.h"
#include "mixer_frame.h"
#include "screen.h"

namespace {

double cpuMs(clockid_t clock) {
  timespec t;
  clock_gettime(clock, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int frames = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
  GlfwRunning glfw;
  if (!glfw.ready) return 1;
  Screen screen;
  if (screen.failure) return 1;
  FrameLoop loop(screen.canvas, screen.window, false);

  std::set<std::string> leftOut(argv + std::min(argc, 2), argv + argc);
  std::vector<MessageDocument> documents(static_cast<size_t>(frames));
  std::vector<CommandBatch> batches;
  for (int i = 0; i < frames; ++i) {
    CommandBatch batch = buildBatch({mixerFrame(i)}, documents[size_t(i)]);
    batch.erase(std::remove_if(batch.begin(), batch.end(),
                               [&](const CommandEntry& e) {
                                 return !e.frameBoundary && leftOut.count((*e.value)["call"].GetString());
                               }),
                batch.end());
    batches.push_back(batch);
  }
  walkBatch(loop, batches[0]);  // compiles the programs for the frame's states

  std::vector<double> wall, cpu, mainCpu;
  for (const CommandBatch& batch : batches) {
    auto start = std::chrono::steady_clock::now();
    double cpuStart = cpuMs(CLOCK_PROCESS_CPUTIME_ID), mainStart = cpuMs(CLOCK_THREAD_CPUTIME_ID);
    walkBatch(loop, batch);
    cpu.push_back(cpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpuStart);
    mainCpu.push_back(cpuMs(CLOCK_THREAD_CPUTIME_ID) - mainStart);
    wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  printf("mixer frame cost: median %.2f ms wall, %.2f ms CPU (all threads), %.2f ms CPU (main thread), "
         "min %.2f ms wall (%d frames)\n",
         median(wall), median(cpu), median(mainCpu), *std::min_element(wall.begin(), wall.end()), frames);
}
