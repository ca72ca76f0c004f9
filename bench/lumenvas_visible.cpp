// From write until visible, as a user would see it: full mixer frames are
// written into the pipe of a running lumenvas one at a time, and each is
// timed until the X screen shows it. A frame is on the screen all at once
// (one swap), so one pixel tells: the first segment of the last strip's
// first meter, lit in one frame and unlit in the next, so that every frame
// is a real change. The screen is read by XGetImage of that pixel on the
// root window, with a short sleep between reads so that the reader does not
// take the CPU lumenvas and the X server need.
//   lumenvas_visible SAMPLES [POLL_US]
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "mixer_frame.h"

using Clock = std::chrono::steady_clock;

constexpr int strip = 8, meter = 0;
constexpr int pixelX = 12 + strip * 112 + 8 + meter * 14 + 5, pixelY = 530 + 15;
constexpr unsigned long litColour = 0x3ccf5a, unlitColour = 0x262a30;

static unsigned long screenPixel(Display* display) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), pixelX, pixelY, 1, 1, AllPlanes, ZPixmap);
  if (!image) return ~0ul;
  unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
  XDestroyImage(image);
  return pixel;
}

static unsigned long expectedPixel(int seed) {
  return mixerMeterLit(seed, strip, meter) > 0 ? litColour : unlitColour;
}

// The next seed after this one whose frame shows the pixel the other way.
static int nextSeed(int seed) {
  int next = seed + 1;
  while (expectedPixel(next) == expectedPixel(seed)) ++next;
  return next;
}

static double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

static bool writeAll(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

int main(int argc, char** argv) {
  int samples = argc > 1 ? atoi(argv[1]) : 200;
  int pollUs = argc > 2 ? atoi(argv[2]) : 100;
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    fprintf(stderr, "lumenvas_visible: no X display\n");
    return 1;
  }
  int fd = open("/tmp/lumenvas", O_WRONLY);
  if (fd < 0) {
    perror("/tmp/lumenvas");
    return 1;
  }
  std::mt19937 random(1);
  int seed = 0;
  // The first frame brings the screen to a known state.
  if (!writeAll(fd, mixerFrame(seed) + "\n")) return 1;
  for (auto until = Clock::now() + std::chrono::seconds(5); screenPixel(display) != expectedPixel(seed);) {
    if (Clock::now() > until) {
      fprintf(stderr, "lumenvas_visible: the first frame never showed\n");
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  std::vector<double> ms;
  long reads = 0;
  for (int i = 0; i < samples; ++i) {
    seed = nextSeed(seed);
    std::string line = mixerFrame(seed) + "\n";
    unsigned long want = expectedPixel(seed);
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 3000));
    auto written = Clock::now();
    if (!writeAll(fd, line)) {
      perror("lumenvas_visible: write");
      return 1;
    }
    while (screenPixel(display) != want) {
      ++reads;
      if (Clock::now() - written > std::chrono::seconds(5)) {
        fprintf(stderr, "lumenvas_visible: frame %d not shown after 5 s\n", seed);
        return 1;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(pollUs));
    }
    ++reads;
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - written).count());
  }
  double total = 0;
  for (double v : ms) total += v;
  printf("visible one mixer frame: median %6.2f ms, p90 %6.2f ms, p99 %6.2f ms, max %6.2f ms "
         "(%zu samples, a screen read every %.0f us)\n",
         quantile(ms, 0.5), quantile(ms, 0.9), quantile(ms, 0.99), *std::max_element(ms.begin(), ms.end()),
         ms.size(), total * 1000 / double(reads));
  XCloseDisplay(display);
}
