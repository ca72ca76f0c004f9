/*
 * Shared steps of the knobwire benchmarks: a monotonic clock, a reader that empties a descriptor,
 * entering the board, and starting the stamping server and the bridge. The pseudo-terminal that
 * enterBoard returns is the one startBridge passes to the bridge as GD32_TTY.
 */
#include "bridge_bench.h"

#include <chrono>
#include <thread>
#include <time.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace bridgeBench {

int64_t monotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Seconds are scaled in 64 bits, so 3 s and 5 ns give 3000000005.
  return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void drainForever(int fd) {
  std::thread([fd] {
    char buffer[4096];
    // The loop stops on end of file or on a read error, and the thread then ends.
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
  }).detach();
}

sandbox::Pty enterBoard() {
  sandbox::enterPrivateBoard();
  sandbox::provideDevMem();
  sandbox::writeFile("/tmp/.bt-was-disabled-startup", "1");
  return sandbox::openPty();
}

std::unique_ptr<sandbox::Process> startStampingServer(const std::string& simDir) {
  sandbox::ProcessOptions options;
  options.keepStdinOpen = true;
  auto server = std::make_unique<sandbox::Process>(
      std::vector<std::string>{"node", simDir + "/mixer_server.js", "--stamp"}, options);
  // If "listening" does not appear within 10 s, the process is dropped and null is returned.
  if (!server->waitForOutput("listening\n", 10s)) return nullptr;
  return server;
}

std::unique_ptr<sandbox::Process> startBridge(const std::string& knobwire, const sandbox::Pty& surface) {
  sandbox::ProcessOptions options;
  options.environment = {"GD32_TTY=" + surface.slave};
  return std::make_unique<sandbox::Process>(std::vector<std::string>{knobwire}, options);
}

}  // namespace bridgeBench
