// A writer that sends small frames into the pipe as fast as it takes them,
// each in a new colour at the top left corner, while the X screen's corner
// pixel is sampled every 200 ms: the longest time without a new frame on
// the screen is what a user would see as a frozen display.
//   lumenvas_flood SECONDS
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

static std::string cornerPixel() {
  std::string pixel;
  FILE* shot = popen("import -window root -crop 1x1+2+2 -depth 8 rgb:- 2>/dev/null", "r");
  if (!shot) return pixel;
  char bytes[16];
  size_t got = fread(bytes, 1, sizeof bytes, shot);
  pclose(shot);
  return std::string(bytes, got);
}

int main(int argc, char** argv) {
  double seconds = argc > 1 ? atof(argv[1]) : 30;
  int fd = open("/tmp/lumenvas", O_WRONLY);
  if (fd < 0) {
    perror("/tmp/lumenvas");
    return 1;
  }
  std::atomic<bool> done{false};
  double longestGap = 0;
  int changes = 0;
  std::thread sampler([&] {
    std::string last = cornerPixel();
    auto lastChange = Clock::now();
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      std::string now = cornerPixel();
      auto at = Clock::now();
      if (now != last) {
        longestGap = std::max(longestGap, std::chrono::duration<double>(at - lastChange).count());
        lastChange = at;
        last = now;
        ++changes;
      }
    }
    longestGap = std::max(longestGap, std::chrono::duration<double>(Clock::now() - lastChange).count());
  });
  auto end = Clock::now() + std::chrono::duration<double>(seconds);
  long frames = 0;
  while (Clock::now() < end) {
    char frame[256];
    int n = snprintf(frame, sizeof frame,
                     "[{\"call\":\"fillStyle\",\"args\":[\"#%02lx%02lx%02lx\"]},{\"call\":\"fillRect\",\"args\":[0,0,8,8]},"
                     "{\"obj\":\"ctx\",\"call\":\"drawFrame\",\"args\":[]}]\n",
                     frames % 256, frames / 256 % 256, frames / 65536 % 256);
    if (write(fd, frame, size_t(n)) != n) break;
    ++frames;
  }
  done = true;
  sampler.join();
  close(fd);
  printf("flood: %ld small frames in %.0f s, screen changed %d times, longest without a new frame %.2f s\n", frames,
         seconds, changes, longestGap);
}
