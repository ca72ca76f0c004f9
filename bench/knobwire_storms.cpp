// knobwire under hostile peers, in a private board (needs root): its memory
// (VmHWM, VmRSS read from /proc) and what it sends or prints, storm by storm,
// for one or more builds of knobwire taking turns.
// - surface keys: the surface sends lines of ever-new keys the bridge keeps;
// - server keys: the server sends four 15 MiB frames of ever-new keys;
// - stopped server: the server stops reading (SIGSTOP) while faders move;
// - surface noise: binary from the surface (INIT requests the server gets);
// - module noise: a Bluetooth module sending nothing but noise (standard
//   error bytes, longest line, CPU).
//   knobwire_storms SIM_DIR SECONDS KNOBWIRE...
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bridge_bench.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

std::string simDir;
// How long each timed storm writes or waits; the server keys storm is bounded by its four frames
// instead.
std::chrono::seconds stormLength;
// The server's frames of new keys; KNOBWIRE_STORM_FRAME_MIB changes it.
size_t frameBytes = size_t(15) << 20;

// A /proc/PID/status field in MiB.
double statusMiB(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  // Matching only at position 0 with the colon finds the line that starts with the field name.
  // stol skips the spaces after the colon and stops before " kB", and dividing by 1024 gives MiB:
  // "VmRSS:   20480 kB" yields 20.0.
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0) return double(std::stol(line.substr(field.size() + 1))) / 1024;
  // -1 when the file cannot be read or has no such field, for example once the process has gone;
  // it is printed as it stands.
  return -1;
}

double cpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Fields are split after the last ')' because the command name in parentheses may hold spaces;
  // +2 steps over ") ". Counting from the state field as 0, indexes 11 and 12 are user and system
  // time in clock ticks, and dividing by the tick rate gives seconds.
  size_t at = text.rfind(')') + 2;
  std::vector<std::string> fields;
  for (size_t end; (end = text.find(' ', at)) != std::string::npos; at = end + 1) fields.push_back(text.substr(at, end - at));
  return double(std::stol(fields[11]) + std::stol(fields[12])) / double(sysconf(_SC_CLK_TCK));
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  // Searching again from at + 1 also counts occurrences that overlap.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The surface's side: keeps the last bytes it read, so a marker can be waited for.
struct SurfaceReader {
  // The detached thread keeps `this` and reads until read ends or fails, so the reader has to
  // outlive it; main keeps it until the program returns.
  explicit SurfaceReader(int fd) : fd(fd) {
    std::thread([this] {
      char buffer[65536];
      for (ssize_t n; (n = read(this->fd, buffer, sizeof buffer)) > 0;) {
        std::lock_guard<std::mutex> hold(lock);
        tail.append(buffer, size_t(n));
        // Only the last 4096 bytes are kept, so memory stays bounded under a storm, yet a marker
        // split across two reads is still found in the tail.
        if (tail.size() > 4096) tail.erase(0, tail.size() - 4096);
        if (tail.find(marker) != std::string::npos) seen = true;
      }
    }).detach();
  }
  // Before the bytes that should bring `text` are caused.
  void expect(const std::string& text) {
    // The reset happens under the lock the reading thread takes, so the new marker is used from
    // that thread's next read on.
    std::lock_guard<std::mutex> hold(lock);
    marker = text;
    seen = false;
  }
  // Polls the flag every 20 ms and returns false once the limit passes without the marker.
  bool waitFor(std::chrono::seconds limit) {
    for (auto deadline = Clock::now() + limit; Clock::now() < deadline; std::this_thread::sleep_for(20ms))
      if (seen) return true;
    return false;
  }
  int fd;
  std::mutex lock;
  std::string tail, marker = "\x01";
  std::atomic<bool> seen{false};
};

// One storm's server and bridge; extra is the storm's own text at the end of its report line.
struct Run {
  std::unique_ptr<sandbox::Process> server, bridge;
  std::string extra;
};

// Memory is read before any signal, so VmHWM is the peak over the whole storm. SIGCONT comes first
// so that a server stopped by the stopped server storm can run again, then the bridge gets SIGTERM
// and up to 10 s to end.
void report(const char* storm, const std::string& knobwire, Run& run) {
  pid_t pid = run.bridge->pid();
  printf("%-16s %-40s VmHWM %7.1f MiB  VmRSS %7.1f MiB  %s\n", storm, knobwire.c_str(), statusMiB(pid, "VmHWM"),
         statusMiB(pid, "VmRSS"), run.extra.c_str());
  fflush(stdout);
  if (run.server) run.server->sendSignal(SIGCONT);
  run.bridge->sendSignal(SIGTERM);
  run.bridge->wait(10s);
}

bool start(Run& run, const std::string& knobwire, const sandbox::Pty& surface) {
  run.server = bridgeBench::startStampingServer(simDir);
  if (!run.server) {
    fprintf(stderr, "the server stand-in did not start\n");
    return false;
  }
  run.bridge = bridgeBench::startBridge(knobwire, surface);
  // A frame from the bridge with this prefix is taken as the sign that it connected; on failure
  // the caller returns without a report.
  if (run.server->waitForOutput("frame 42[\"message\",\"{", 10s)) return true;
  fprintf(stderr, "%s did not connect:\n%s%s\n", knobwire.c_str(), run.bridge->out().c_str(), run.server->err().c_str());
  return false;
}

void writeAll(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    // Stops silently on a failed or zero-length write; the storm loop then simply goes on.
    if (n <= 0) return;
    done += size_t(n);
  }
}

void surfaceKeys(const std::string& knobwire, const sandbox::Pty& surface, SurfaceReader& reader) {
  Run run;
  if (!start(run, knobwire, surface)) return;
  long lines = 0;
  for (auto end = Clock::now() + stormLength; Clock::now() < end;) {
    std::string batch;
    // Every line names a key never used before, so each one is new to the bridge; lines counts
    // them all.
    for (int i = 0; i < 100; ++i, ++lines) batch += "{\"i." + std::to_string(lines) + ".mute\":1}\n";
    writeAll(surface.master, batch);
  }
  run.extra = std::to_string(lines) + " lines";
  (void)reader;
  report("surface keys", knobwire, run);
}

void serverKeys(const std::string& knobwire, const sandbox::Pty& surface, SurfaceReader& reader) {
  Run run;
  if (!start(run, knobwire, surface)) return;
  long key = 0;
  auto started = Clock::now();
  for (int frame = 0; frame < 4; ++frame) {
    std::string message = "emit {";
    while (message.size() < frameBytes - 64) message += "\"i." + std::to_string(key++) + ".mute\":1,";
    message += "\"lock\":" + std::to_string(frame) + "}\n";
    // Set before the frame is written, so the closing marker cannot reach the surface before the
    // reader is looking for it.
    reader.expect("{\"lock\":" + std::to_string(frame) + "}\n");
    run.server->writeInput(message);
    if (!reader.waitFor(300s)) {
      std::string out = run.bridge->out(), err = run.server->err();
      // Shows the last 2000 bytes of the bridge's output and the first 2000 of the server's error
      // output.
      fprintf(stderr, "no end of frame %d seen:\n%s\n%s\n", frame, out.substr(out.size() - std::min<size_t>(out.size(), 2000)).c_str(),
              err.substr(0, 2000).c_str());
      return;
    }
  }
  std::this_thread::sleep_for(2s);  // the last frame's values are freed after its last line is written
  char text[96];
  snprintf(text, sizeof text, "%ld keys in %.1f s", key, std::chrono::duration<double>(Clock::now() - started).count());
  run.extra += text;
  report("server keys", knobwire, run);
}

void stoppedServer(const std::string& knobwire, const sandbox::Pty& surface, SurfaceReader&) {
  Run run;
  if (!start(run, knobwire, surface)) return;
  // Stopped before the faders move, so everything the bridge sends to the server piles up unread.
  run.server->sendSignal(SIGSTOP);
  long lines = 0;
  for (auto end = Clock::now() + stormLength; Clock::now() < end;) {
    std::string batch;
    for (int i = 0; i < 100; ++i, ++lines)
      batch += "{\"slider." + std::to_string(lines % 9) + "\":0." + std::to_string(lines % 1000) + "}\n";
    writeAll(surface.master, batch);
  }
  std::string out = run.bridge->out();
  run.extra = std::to_string(lines) + " fader lines; lost by ping time-out: " +
              (out.find("no answer to a ping") != std::string::npos ? "yes" : "no");
  report("stopped server", knobwire, run);
}

void surfaceNoise(const std::string& knobwire, const sandbox::Pty& surface, SurfaceReader&) {
  Run run;
  if (!start(run, knobwire, surface)) return;
  // A fixed seed, so every build receives the same noise.
  std::mt19937 random(7);
  long bytes = 0;
  for (auto end = Clock::now() + stormLength; Clock::now() < end;) {
    std::string noise(4096, '\0');
    // Each byte is a newline when a draw is divisible by 32 and otherwise takes a second draw.
    for (char& c : noise) c = char(random() % 32 == 0 ? '\n' : random());
    writeAll(surface.master, noise);
    bytes += long(noise.size());
  }
  // Gives the bridge time to pass on what it read before the INIT requests are counted.
  std::this_thread::sleep_for(1500ms);
  size_t requests = occurrences(run.server->out(), "frame 42[\"message\",{\"cmd\":\"INIT\"");
  run.extra = std::to_string(bytes) + " bytes, INIT requests " + std::to_string(requests) + ", stdout " +
              std::to_string(run.bridge->out().size()) + " bytes";
  report("surface noise", knobwire, run);
}

void moduleNoise(const std::string& knobwire, const sandbox::Pty& surface, SurfaceReader&) {
  sandbox::Pty module = sandbox::openPty();
  // Bound before the bridge starts, so the bridge opens this pty as its module.
  sandbox::bindOver(module.slave, "/dev/ttyS1");
  Run run;
  if (!start(run, knobwire, surface)) return;
  run.server->writeInput("emit {\"settings.bt.enabled\":1}\n");
  // The result is not checked; the storm goes on either way.
  run.server->waitForOutput("frame 42[\"message\",{\"btStatus\":1,\"bt\":0}]", 10s);
  std::atomic<bool> stop{false};
  // Drains what the bridge writes to the module, so that its writes do not block.
  std::thread([fd = module.master] {
    char buffer[4096];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
  }).detach();
  std::thread noise([&] {
    std::string junk(65536, '\x33');
    while (!stop) writeAll(module.master, junk);
  });
  // CPU and error bytes are taken as differences from here, so start-up does not count. cpu is a
  // share of one core: 15 s of CPU over 30 s gives 50%.
  double cpuBefore = cpuSeconds(run.bridge->pid());
  size_t errBefore = run.bridge->err().size();
  auto started = Clock::now();
  std::this_thread::sleep_for(stormLength);
  double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  double cpu = (cpuSeconds(run.bridge->pid()) - cpuBefore) / seconds;
  std::string err = run.bridge->err();
  size_t longest = 0;
  // Counts only lines that end in a newline, over all of the error output including start-up.
  for (size_t at = 0, end; (end = err.find('\n', at)) != std::string::npos; at = end + 1) longest = std::max(longest, end - at);
  char text[160];
  // Bytes per second times 60 divided by 1e6 gives MB per minute.
  snprintf(text, sizeof text, "stderr %.2f MB/min, longest line %zu bytes, CPU %.0f%% of a core",
           double(err.size() - errBefore) / seconds * 60 / 1e6, longest, cpu * 100);
  run.extra = text;
  // While the bridge still reads, so that the last write ends.
  stop = true;
  noise.join();
  report("module noise", knobwire, run);
  close(module.master);
  // Puts /dev/null back over the port, so the storms that follow see no module.
  sandbox::bindOver("/dev/null", "/dev/ttyS1");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: knobwire_storms SIM_DIR SECONDS KNOBWIRE...\n");
    return 2;
  }
  simDir = argv[1];
  // stoi throws on a SECONDS argument that is not a number.
  stormLength = std::chrono::seconds(std::stoi(argv[2]));
  if (const char* mib = getenv("KNOBWIRE_STORM_FRAME_MIB")) frameBytes = size_t(std::stoi(mib)) << 20;
  // One surface and one reader serve every storm and build, so the surface is read for the whole
  // run.
  sandbox::Pty surface = bridgeBench::enterBoard();
  SurfaceReader reader(surface.master);
  using Storm = void (*)(const std::string&, const sandbox::Pty&, SurfaceReader&);
  const std::pair<const char*, Storm> storms[] = {{"surface keys", surfaceKeys},
                                                  {"server keys", serverKeys},
                                                  {"stopped server", stoppedServer},
                                                  {"surface noise", surfaceNoise},
                                                  {"module noise", moduleNoise}};
  // KNOBWIRE_STORM="server keys" runs that one alone.
  const char* only = getenv("KNOBWIRE_STORM");
  // Each storm runs every build in turn before the next storm starts.
  for (auto [name, storm] : storms)
    if (!only || std::string(only) == name)
      for (int i = 3; i < argc; ++i) storm(argv[i], surface, reader);
  return 0;
}
