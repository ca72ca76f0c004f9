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
#include <memory>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bridge_bench.h"

using namespace std::chrono_literals;

using bridgeBench::drainForever;

namespace {

const std::string statusConnected = "frame 42[\"message\",{\"btStatus\":2,\"bt\":1}]\t";
const std::string statusOn = "frame 42[\"message\",{\"btStatus\":1,\"bt\":0}]\t";
const std::string statusOff = "frame 42[\"message\",{\"btStatus\":0,\"bt\":0}]\t";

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

constexpr int rounds = 3;
constexpr auto roundLength = 5s;

// The baseline: the Bluetooth thread ends at once without its port.
bool measureWithoutPort(const char* knobwire, const sandbox::Pty& surface, std::vector<Usage>& absent) {
  std::unique_ptr<sandbox::Process> bridge = bridgeBench::startBridge(knobwire, surface);
  if (!bridge->waitForOutput("Error opening BT UART", 10s, true)) return false;
  std::this_thread::sleep_for(1s);
  for (int i = 0; i < rounds; ++i) absent.push_back(measureIdle(bridge->pid(), roundLength));
  bridge->sendSignal(SIGTERM);
  bridge->wait(5s);
  return true;
}

// Off and on in alternating rounds; ends with Bluetooth off.
bool measureOffAndOn(sandbox::Process& server, sandbox::Process& bridge, std::vector<Usage>& off,
                     std::vector<Usage>& on) {
  for (int i = 0; i < rounds; ++i) {
    off.push_back(measureIdle(bridge.pid(), roundLength));
    server.writeInput("emit {\"settings.bt.enabled\":1}\n");
    if (!waitForCount(server, statusOn, size_t(i + 1), 10s)) return false;
    on.push_back(measureIdle(bridge.pid(), roundLength));
    server.writeInput("emit {\"settings.bt.enabled\":0}\n");
    if (!waitForCount(server, statusOff, size_t(i + 1), 10s)) return false;
  }
  return true;
}

// Switches Bluetooth on and prints how long the module's status replies take
// to reach the server, written at random gaps.
bool measureStatusReplies(sandbox::Process& server, int module) {
  server.writeInput("emit {\"settings.bt.enabled\":1}\n");
  if (!waitForCount(server, statusOn, rounds + 1, 10s)) return false;
  constexpr int replies = 200;
  const std::string reply("\xA5\x05\x1B\x01\x00\xDE\x5A", 7);
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> gap(50, 350);
  std::vector<double> latencies;
  for (int i = 0; i < replies; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
    int64_t written = bridgeBench::monotonicNs();
    if (write(module, reply.data(), reply.size()) != ssize_t(reply.size())) return false;
    if (!waitForCount(server, statusConnected, size_t(i + 1), 5s)) {
      fprintf(stderr, "no status message for reply %d\n", i);
      return false;
    }
    latencies.push_back(double(stamps(server, statusConnected)[size_t(i)] - written) / 1e6);
  }
  std::sort(latencies.begin(), latencies.end());
  printf("status reply to server message: median %.1f ms, p99 %.1f ms, min %.1f ms, max %.1f ms (%d replies)\n",
         latencies[latencies.size() / 2], latencies[size_t(0.99 * double(latencies.size()))], latencies.front(),
         latencies.back(), replies);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: bt_figures KNOBWIRE SIM_DIR\n");
    return 2;
  }
  sandbox::Pty surface = bridgeBench::enterBoard();
  sandbox::makeWritable("/root");
  drainForever(surface.master);
  std::unique_ptr<sandbox::Process> server = bridgeBench::startStampingServer(argv[2]);
  if (!server) return 1;
  std::vector<Usage> absent, off, on;
  if (!measureWithoutPort(argv[1], surface, absent)) return 1;

  sandbox::Pty module = sandbox::openPty();
  sandbox::bindOver(module.slave, "/dev/ttyS1");
  drainForever(module.master);
  std::unique_ptr<sandbox::Process> bridge = bridgeBench::startBridge(argv[1], surface);
  // The second bridge's INIT request.
  if (!waitForCount(*server, "frame 42[\"message\",\"{\\\"cmd\\\"", 2, 10s)) return 1;
  std::this_thread::sleep_for(1s);
  if (!measureOffAndOn(*server, *bridge, off, on)) return 1;
  printIdle("no Bluetooth port:", absent);
  printIdle("port open, Bluetooth off:", off);
  printIdle("Bluetooth on, module silent:", on);

  if (!measureStatusReplies(*server, module.master)) return 1;
  bridge->sendSignal(SIGTERM);
  bridge->wait(5s);
  return 0;
}
