// Latency from a message written into the pipe, or sent by a WebSocket
// client, to the end of the present that shows it (swap and glFinish
// returned), with the real loop, pipe, server and window in this process. A
// writer thread sends one message at a time at a random moment, as a
// touch-driven UI sends them, and watches the present count while the main
// thread runs the loop. Pipe and WebSocket take turns in rounds; the
// WebSocket's lines are marked.
//   lumenvas_latency SAMPLES [ROUNDS]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

#include "frame_loop.h"
#include "graphics.h"
#include "mixer_frame.h"
#include "screen.h"
#include "ui_frame.h"
#include "wall_clock.h"
#include "websocket_server.h"
#include "ws_client.h"

using Clock = std::chrono::steady_clock;

static double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

static void report(const char* what, const std::vector<double>& ms) {
  if (ms.empty()) {
    printf("latency %-38s no samples\n", what);
    return;
  }
  printf("latency %-38s median %6.2f ms, p90 %6.2f ms, p99 %6.2f ms, max %6.2f ms (%zu samples)\n", what,
         quantile(ms, 0.5), quantile(ms, 0.9), quantile(ms, 0.99), *std::max_element(ms.begin(), ms.end()), ms.size());
}

// Sends the message at a random moment, once per sample, and times each
// until the loop (running on the main thread) has presented it.
static std::vector<double> measure(const FrameLoop& loop, int samples,
                                   const std::function<bool()>& send) {
  static std::mt19937 random(1);
  std::vector<double> ms;
  for (int i = 0; i < samples; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    int64_t before = loop.presentedFrames;
    auto written = Clock::now();
    if (!send()) {
      perror("lumenvas_latency: write");
      return ms;
    }
    while (loop.presentedFrames == before) std::this_thread::sleep_for(std::chrono::microseconds(100));
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - written).count());
  }
  return ms;
}

int main(int argc, char** argv) {
  int samples = argc > 1 ? atoi(argv[1]) : 200;
  int rounds = argc > 2 ? atoi(argv[2]) : 1;
  const char* path = "/tmp/lumenvas_latency";
  PipeReader pipe;
  pipe.open(path);
  int writer = open(path, O_WRONLY);
  GlfwRunning glfw;
  if (!glfw.ready || writer < 0) return 1;
  Screen screen;
  if (screen.failure) return 1;

  MessageQueue queue;
  FrameLoop loop(screen.canvas, screen.window, false);
  loop.lastPresentMs = wallClockMs();
  startServer(queue);

  std::atomic<bool> measuring{true};
  // The start-up passes; the tenth resumes nothing here. Later passes sleep
  // until the writer sends.
  for (int i = 0; i < 10; ++i) runPass(loop, pipe, queue);
  std::thread writing([&] {
    WsClient client;
    std::vector<std::pair<std::string, std::string>> messages{
        {"one fillRect + drawFrame",
         R"([{"call":"fillRect","args":[0,0,10,10]},{"obj":"ctx","call":"drawFrame","args":[]}])"},
        {"one UI frame (386 commands)", uiFrame(3)},
        {"one mixer frame", mixerFrame(3)}};
    if (const char* extra = getenv("LATENCY_MESSAGE")) messages.push_back({extra, extra});
    for (int round = 0; round < rounds; ++round) {
      if (rounds > 1) printf("round %d\n", round + 1);
      for (auto& [what, text] : messages) {
        std::string line = text + "\n";
        report(what.c_str(), measure(loop, samples, [&] {
                 return write(writer, line.data(), line.size()) == ssize_t(line.size());
               }));
        report(("WebSocket: " + what).c_str(), measure(loop, samples, [&] {
                 client.send(text);
                 return true;
               }));
      }
    }
    measuring = false;
    // The loop sleeps for want of work: an empty line ends its last sleep.
    (void)!write(writer, "\n", 1);
  });
  while (measuring) runPass(loop, pipe, queue);
  writing.join();
  stopServer();
}
