// knobwire's Bluetooth figures in a private board (needs root):
// - a status reply written by the module to its status message arriving at
//   the mixer state server (median, p99), replies landing at random points of
//   the Bluetooth thread's loop;
// - the bridge's CPU time and wake-ups per second with the module's port
//   missing, with it open and Bluetooth off, and on with a module that never
//   answers (off and on measured in alternating rounds).
//   bt_figures KNOBWIRE SIM_DIR
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "process.h"
#include "sandbox.h"

using namespace std::chrono_literals;

namespace {

const std::string statusConnected = "frame 42[\"message\",{\"btStatus\":2,\"bt\":1}]\t";
const std::string statusOn = "frame 42[\"message\",{\"btStatus\":1,\"bt\":0}]\t";
const std::string statusOff = "frame 42[\"message\",{\"btStatus\":0,\"bt\":0}]\t";

int64_t monotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

size_t occurrences(sandbox::Process& server, const std::string& text) {
  size_t count = 0;
  std::string out = server.out();
  for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++count;
  return count;
}

// Arrival stamps of every server line that begins with `prefix` (ending in a tab).
std::vector<int64_t> stamps(sandbox::Process& server, const std::string& prefix) {
  std::vector<int64_t> found;
  std::string out = server.out();
  for (size_t at = out.find(prefix); at != std::string::npos; at = out.find(prefix, at + 1)) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) break;
    found.push_back(std::stoll(out.substr(at + prefix.size(), end - at - prefix.size())));
  }
  return found;
}

bool waitForCount(sandbox::Process& server, const std::string& prefix, size_t count, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (occurrences(server, prefix) < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

void drainForever(int fd) {
  std::thread([fd] {
    char buffer[4096];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
  }).detach();
}

struct Usage {
  double cpuSeconds = 0;
  long wakeups = 0;  // voluntary context switches
};

// Summed over all of the process's threads.
Usage usage(pid_t pid) {
  Usage total;
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (!dir) return total;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::string task = tasks + "/" + entry->d_name;
    std::ifstream schedstat(task + "/schedstat");
    long long runNs = 0;
    if (schedstat >> runNs) total.cpuSeconds += double(runNs) / 1e9;
    std::ifstream status(task + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total.wakeups += std::stol(line.substr(24));
  }
  closedir(dir);
  return total;
}

Usage measureIdle(pid_t pid, std::chrono::seconds length) {
  Usage before = usage(pid);
  auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(length);
  Usage after = usage(pid);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {(after.cpuSeconds - before.cpuSeconds) / seconds, long(double(after.wakeups - before.wakeups) / seconds)};
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void printIdle(const char* what, const std::vector<Usage>& rounds) {
  std::vector<double> cpu, wakeups;
  for (const Usage& u : rounds) {
    cpu.push_back(u.cpuSeconds * 1000);
    wakeups.push_back(double(u.wakeups));
  }
  printf("idle, %-28s CPU %.2f ms/s, %.0f wake-ups/s (median of %zu rounds)\n", what, median(cpu), median(wakeups),
         rounds.size());
}

sandbox::Process startBridge(const char* knobwire, const sandbox::Pty& surface) {
  sandbox::ProcessOptions options;
  options.environment = {"GD32_TTY=" + surface.slave};
  return sandbox::Process({knobwire}, options);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: bt_figures KNOBWIRE SIM_DIR\n");
    return 2;
  }
  sandbox::enterPrivateBoard();
  sandbox::provideDevMem();
  sandbox::makeWritable("/root");
  sandbox::writeFile("/tmp/.bt-was-disabled-startup", "1");
  sandbox::Pty surface = sandbox::openPty();
  drainForever(surface.master);

  sandbox::ProcessOptions serverOptions;
  serverOptions.keepStdinOpen = true;
  sandbox::Process server({"node", std::string(argv[2]) + "/mixer_server.js", "--stamp"}, serverOptions);
  if (!server.waitForOutput("listening\n", 10s)) return 1;
  constexpr int rounds = 3;
  constexpr auto roundLength = 5s;

  // The baseline: the Bluetooth thread ends at once without its port.
  std::vector<Usage> absent;
  {
    sandbox::Process bridge = startBridge(argv[1], surface);
    if (!bridge.waitForOutput("Error opening BT UART", 10s, true)) return 1;
    std::this_thread::sleep_for(1s);
    for (int i = 0; i < rounds; ++i) absent.push_back(measureIdle(bridge.pid(), roundLength));
    bridge.sendSignal(SIGTERM);
    bridge.wait(5s);
  }

  sandbox::Pty module = sandbox::openPty();
  sandbox::bindOver(module.slave, "/dev/ttyS1");
  drainForever(module.master);
  sandbox::Process bridge = startBridge(argv[1], surface);
  // The second bridge's INIT request.
  if (!waitForCount(server, "frame 42[\"message\",\"{\\\"cmd\\\"", 2, 10s)) return 1;
  std::this_thread::sleep_for(1s);

  std::vector<Usage> off, on;
  for (int i = 0; i < rounds; ++i) {
    off.push_back(measureIdle(bridge.pid(), roundLength));
    server.writeInput("emit {\"settings.bt.enabled\":1}\n");
    if (!waitForCount(server, statusOn, size_t(i + 1), 10s)) return 1;
    on.push_back(measureIdle(bridge.pid(), roundLength));
    server.writeInput("emit {\"settings.bt.enabled\":0}\n");
    if (!waitForCount(server, statusOff, size_t(i + 1), 10s)) return 1;
  }
  printIdle("no Bluetooth port:", absent);
  printIdle("port open, Bluetooth off:", off);
  printIdle("Bluetooth on, module silent:", on);

  server.writeInput("emit {\"settings.bt.enabled\":1}\n");
  if (!waitForCount(server, statusOn, rounds + 1, 10s)) return 1;
  constexpr int replies = 200;
  const std::string reply("\xA5\x05\x1B\x01\x00\xDE\x5A", 7);
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> gap(50, 350);
  std::vector<double> latencies;
  for (int i = 0; i < replies; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
    int64_t written = monotonicNs();
    if (write(module.master, reply.data(), reply.size()) != ssize_t(reply.size())) return 1;
    if (!waitForCount(server, statusConnected, size_t(i + 1), 5s)) {
      fprintf(stderr, "no status message for reply %d\n", i);
      return 1;
    }
    latencies.push_back(double(stamps(server, statusConnected)[size_t(i)] - written) / 1e6);
  }
  std::sort(latencies.begin(), latencies.end());
  printf("status reply to server message: median %.1f ms, p99 %.1f ms, min %.1f ms, max %.1f ms (%d replies)\n",
         latencies[latencies.size() / 2], latencies[size_t(0.99 * double(latencies.size()))], latencies.front(),
         latencies.back(), replies);
  bridge.sendSignal(SIGTERM);
  bridge.wait(5s);
  return 0;
}
