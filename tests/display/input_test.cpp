// Touch sampling and the calibration gesture in the test process: the
// gesture's count on a clock the test drives, the 20 ms rule on the real X
// pointer, and what a firing gesture leaves bound.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <unistd.h>

#include "calibration.h"
#include "gl_screen.h"
#include "input.h"
#include "layers.h"
#include "sandbox.h"
#include "wall_clock.h"

namespace {

using namespace std::chrono_literals;

const Rgb black{0, 0, 0}, white{255, 255, 255};

struct Tap {
  int x, y;
  int64_t atMs;
};

// n taps at (x, y), stepMs apart from startMs.
std::vector<Tap> taps(int n, int x, int y, int64_t startMs, int64_t stepMs) {
  std::vector<Tap> out;
  for (int i = 0; i < n; ++i) out.push_back({x, y, startMs + i * stepMs});
  return out;
}

std::vector<Tap> operator+(std::vector<Tap> a, const std::vector<Tap>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct GestureCase {
  const char* name;
  std::vector<Tap> taps;
  std::vector<int> firesOn;  // indexes of the taps that complete the gesture
};

TEST(Calibration, FiresOnTheTwentiethCountingTouchDownInARow) {
  const int64_t hour = 3600000;
  const std::vector<GestureCase> cases{
      {"bottom right, however slow, and again after firing", taps(40, 1000, 550, 0, hour), {19, 39}},
      {"bottom right corner edges", taps(5, 950, 505, 0, 1) + taps(5, 1023, 599, 10, 1) + taps(5, 950, 599, 20, 1) +
                                        taps(5, 1023, 505, 30, 1),
       {19}},
      {"top left: the first tap only starts the timing", taps(21, 0, 0, 1000, 400), {20}},
      {"top left corner edges", taps(11, 70, 70, 1000, 400) + taps(10, 0, 70, 5400, 400), {20}},
      {"top left: a pause over 400 ms restarts the count",
       taps(10, 10, 10, 1000, 400) + taps(21, 10, 10, 5001, 400), {30}},
      {"top left: a clock set back counts as quick", taps(1, 10, 10, 100000, 0) + taps(20, 10, 10, 50000, 0), {20}},
      {"a tap at (71, 10) resets", taps(19, 1000, 550, 0, 1) + taps(1, 71, 10, 19, 0) + taps(20, 1000, 550, 20, 1),
       {39}},
      {"a tap at (949, 599) resets",
       taps(19, 1000, 550, 0, 1) + taps(1, 949, 599, 19, 0) + taps(20, 1000, 550, 20, 1), {39}},
      {"a tap at (10, 71) resets", taps(19, 1000, 550, 0, 1) + taps(1, 10, 71, 19, 0) + taps(20, 1000, 550, 20, 1),
       {39}},
  };
  for (const GestureCase& c : cases) {
    CalibrationGesture gesture;
    std::vector<int> fired;
    for (size_t i = 0; i < c.taps.size(); ++i)
      if (countTouchDown(gesture, c.taps[i].x, c.taps[i].y, c.taps[i].atMs)) fired.push_back(int(i));
    EXPECT_EQ(fired, c.firesOn) << c.name;
  }
}

TEST(Input, SamplesThePointerAtMostEvery20MsAndWaitsOutAClockSetBack) {
  GlScreen screen;
  ASSERT_EQ(sandbox::runProcess({"xdotool", "mousemove", "100", "200"}).exitCode, 0);
  InputPoller poller;

  // The clock went back a minute: nothing is sampled until it catches up.
  int64_t future = wallClockMs() + 60000;
  poller.lastPollMs = future;
  pollInput(poller, screen.window);
  EXPECT_EQ(poller.previous.pressed, -1);
  EXPECT_EQ(poller.lastPollMs, future);

  poller.lastPollMs = wallClockMs() - 20;
  pollInput(poller, screen.window);
  EXPECT_EQ(poller.previous, (InputSample{0, 100, 200}));

  ASSERT_EQ(sandbox::runProcess({"xdotool", "mousemove", "300", "400"}).exitCode, 0);
  poller.lastPollMs = wallClockMs() - 10;
  pollInput(poller, screen.window);
  EXPECT_EQ(poller.previous, (InputSample{0, 100, 200})) << "sampled again within 20 ms";
  poller.lastPollMs = wallClockMs() - 20;
  pollInput(poller, screen.window);
  EXPECT_EQ(poller.previous, (InputSample{0, 300, 400}));
}

// The gesture interrupts whatever the canvas was drawing into; drawing that
// follows must still reach that layer, not the window.
TEST(Calibration, FiringLeavesTheCanvasDrawingWhereItWas) {
  sandbox::writeFile("/tmp/bin/ts-calibrate.sh", "#!/bin/sh\ntouch /tmp/calibrated\n", 0755);
  setenv("PATH", ("/tmp/bin:" + std::string(getenv("PATH"))).c_str(), 1);
  GlScreen screen;
  CanvasContext& canvas = screen.canvas;
  screen.run(R"([{"call":"save"},{"obj":"fctx","call":"clearRect","args":[0,0,1024,600]},{"call":"restore"},)"
             R"({"obj":"fctx","call":"fillRect","args":[600,0,100,100]}])");
  testing::internal::CaptureStdout();
  composeLayers(canvas, 1024, 600);
  ASSERT_EQ(testing::internal::GetCapturedStdout(), "Overlay ON\n");
  nvgFillColor(canvas.vg, nvgRGBA(255, 255, 255, 255));  // the composition left its own paint
  screen.run(R"({"call":"fillRect","args":[0,0,100,100]})");
  ASSERT_EQ(canvas.renderTarget, RenderTarget::ctxSurface);

  testing::internal::CaptureStdout();
  runCalibration(screen.window);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Screen calibration gesture detected\n");
  screen.run(R"({"call":"fillRect","args":[200,0,100,100]})");
  composeLayers(canvas, 1024, 600);
  EXPECT_EQ(screen.pixel(50, 50), white) << "queued before the gesture";
  EXPECT_EQ(screen.pixel(250, 50), white) << "drawn after the gesture";
  EXPECT_EQ(screen.pixel(650, 50), white);
  EXPECT_EQ(screen.pixel(450, 50), black);
  // Started in the background, so it may still be on its way.
  for (int i = 0; i < 250 && access("/tmp/calibrated", F_OK) != 0; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(access("/tmp/calibrated", F_OK), 0);
}

}  // namespace
