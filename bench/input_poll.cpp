// What touch sampling costs the main loop when nothing touches the screen:
// a pass that is not due to sample only reads the clock; a due one polls the
// window's events and asks X for the pointer. With the real window, in this
// process, at the loop's rhythm (2 ms sleep per pass).
//   input_poll SECONDS
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <GLFW/glfw3.h>

#include "frame_loop.h"
#include "graphics.h"
#include "input.h"

using Clock = std::chrono::steady_clock;

static double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

static double microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

int main(int argc, char** argv) {
  double seconds = argc > 1 ? atof(argv[1]) : 5;
  if (!glfwInit()) return 1;
  GLFWwindow* window = openWindow(false);
  if (!window) return 1;
  glfwMakeContextCurrent(window);

  InputPoller poller;
  std::vector<double> skipped, sampled;
  double total = 0;
  long passes = 0;
  auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    int64_t before = poller.lastPollMs;
    auto start = Clock::now();
    pollInput(poller, window);
    double us = microseconds(Clock::now() - start);
    (poller.lastPollMs == before ? skipped : sampled).push_back(us);
    total += us;
    ++passes;
    std::this_thread::sleep_for(std::chrono::microseconds(2000));
  }
  printf("idle input polling over %.1f s: %ld passes, %zu sampled (one in %.1f)\n", seconds, passes, sampled.size(),
         double(passes) / double(std::max<size_t>(1, sampled.size())));
  printf("  pass not due:  median %7.3f us\n", median(skipped));
  printf("  pass sampling: median %7.3f us, max %7.1f us\n", median(sampled),
         *std::max_element(sampled.begin(), sampled.end()));
  // The mean carries the machine's scheduling stalls; the medians weighted by
  // how often each kind of pass comes are what polling itself costs.
  double typical = (median(skipped) * double(skipped.size()) + median(sampled) * double(sampled.size())) /
                   double(passes);
  printf("  per pass: typical %7.3f us (%.3f %% of the 2 ms pause), mean %7.3f us\n", typical,
         100 * typical / 2000, total / double(passes));
  glfwTerminate();
}
