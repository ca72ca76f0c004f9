/*
 * A test fixture that runs the bridge executable against a Node mixer server script.
 * Pseudo-terminals play the control surface and the device on /dev/ttyS1. The server prints each
 * frame it receives as a line starting with "frame ", which frames and the wait helpers parse from
 * its output. Bytes the bridge writes to either terminal accumulate in surfaceSeen or moduleSeen,
 * each with a cursor past what a test has already matched. SetUp runs before any start helper, and
 * TearDown requires the bridge to exit cleanly.
 */
#include "bridge_board.h"

#include <csignal>
#include <cstdio>
#include <string_view>
#include <poll.h>
#include <unistd.h>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void BridgeBoard::SetUp() {
  sandbox::provideDevMem();
  // The bridge writes its markers there; each case starts from a board as
  // shipped, whatever the machine's own /root holds.
  sandbox::makeWritable("/root");
  for (const char* marker : {"/root/.varomini", "/root/.bt-name-set-v2"}) sandbox::removePath(marker);
  surface = sandbox::openPty();
}

void BridgeBoard::TearDown() {
  // A test that stopped the bridge itself, or never started it, skips these checks.
  if (!bridge || !bridge->running()) return;
  bridge->sendSignal(SIGTERM);
  // The bridge has five seconds after SIGTERM to exit with code 0 and no sanitizer report on
  // standard error.
  sandbox::ProcessResult result = bridge->wait(5s);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err.find("Sanitizer"), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("runtime error"), std::string::npos) << result.err;
}

void BridgeBoard::startServer(const std::vector<std::string>& serverOptions) {
  sandbox::ProcessOptions options;
  options.keepStdinOpen = true;
  std::vector<std::string> command{"node", SIM_DIR "/mixer_server.js"};
  command.insert(command.end(), serverOptions.begin(), serverOptions.end());
  server = std::make_unique<sandbox::Process>(command, options);
  // The bridge must not start before the server has printed listening.
  ASSERT_TRUE(server->waitForOutput("listening\n", 10s)) << server->err();
}

std::vector<std::string> BridgeBoard::frames() {
  std::vector<std::string> found;
  std::string out = server->out();
  // A frame line must start the output or follow a newline; a match anywhere else is skipped one
  // byte on.
  for (size_t at = out.find("frame "); at != std::string::npos; at = out.find("frame ", at)) {
    if (at != 0 && out[at - 1] != '\n') {
      ++at;
      continue;
    }
    size_t end = out.find('\n', at);
    // A last line without its newline is still being written, so it is left for a later call.
    if (end == std::string::npos) break;
    found.push_back(out.substr(at + 6, end - at - 6));
    at = end;
  }
  return found;
}

// The output is re-read every 10 ms. At the deadline this returns what it has, which may be fewer
// than count frames.
std::vector<std::string> BridgeBoard::waitForFrames(size_t count, std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  std::vector<std::string> found = frames();
  while (found.size() < count && Clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
    found = frames();
  }
  return found;
}

std::vector<std::string> BridgeBoard::messages() {
  std::vector<std::string> found = frames();
  // Every frame except those whose text is exactly "2".
  std::erase(found, "2");
  return found;
}

std::vector<std::string> BridgeBoard::waitForMessages(size_t count, std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  for (;;) {
    std::vector<std::string> found = messages();
    if (found.size() >= count || Clock::now() >= deadline) return found;
    std::this_thread::sleep_for(10ms);
  }
}

bool BridgeBoard::waitForFrame(const std::string& frame, std::chrono::milliseconds limit) {
  return server->waitForOutput("frame " + frame + "\n", limit);
}

void BridgeBoard::startBridge(std::vector<std::string> environment) {
  // The bridge reaches the surface through the pty's slave side, while the test holds the master.
  environment.push_back("GD32_TTY=" + surface.slave);
  sandbox::ProcessOptions options;
  options.environment = environment;
  bridge = std::make_unique<sandbox::Process>(std::vector<std::string>{KNOBWIRE}, options);
}

void BridgeBoard::startConnected(std::vector<std::string> environment) {
  startServer();
  startBridge(environment);
  // Both sides of the start must be seen: the server's init request frame and INIT on the surface.
  // Matching INIT also moves surfaceCursor past it.
  ASSERT_TRUE(waitForFrame(initRequest)) << bridge->out() << bridge->err();
  ASSERT_TRUE(surfaceShows("\n\nINIT\n"));
}

void BridgeBoard::toSurface(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take only part of the bytes, so the loop writes the rest; a failed write ends the
    // test.
    ssize_t n = write(surface.master, bytes.data() + done, bytes.size() - done);
    ASSERT_GT(n, 0);
    done += size_t(n);
  }
}

// Waits up to wait for input and makes one read of at most 64 KiB. Returns false on timeout, error
// or end of file.
static bool readSome(int fd, std::string& into, std::chrono::milliseconds wait) {
  pollfd p = {fd, POLLIN, 0};
  if (poll(&p, 1, int(wait.count())) <= 0) return false;
  char buffer[65536];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n <= 0) return false;
  into.append(buffer, size_t(n));
  return true;
}

bool BridgeBoard::surfaceShows(const std::string& text, std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  for (;;) {
    // Searching from surfaceCursor, and moving it past each match, means one piece of output
    // cannot satisfy two checks.
    size_t at = surfaceSeen.find(text, surfaceCursor);
    if (at != std::string::npos) {
      surfaceCursor = at + text.size();
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= 0ms) return false;
    // Reads in slices of at most 50 ms, so the deadline is checked again after each one.
    readSome(surface.master, surfaceSeen, std::min(left, 50ms));
  }
}

std::string BridgeBoard::surfaceDrain(std::chrono::milliseconds quiet) {
  // Reads until a whole quiet period passes with no input, then returns and consumes everything
  // after the cursor.
  while (readSome(surface.master, surfaceSeen, quiet)) {
  }
  std::string fresh = surfaceSeen.substr(surfaceCursor);
  surfaceCursor = surfaceSeen.size();
  return fresh;
}

void BridgeBoard::attachModule() {
  module = sandbox::openPty();
  // /dev/ttyS1 now leads to this pty's slave side, so whatever opens it talks to module.master.
  sandbox::bindOver(module.slave, "/dev/ttyS1");
}

void BridgeBoard::toModule(const std::string& bytes) {
  // A short write fails the test instead of being retried, unlike toSurface.
  ASSERT_EQ(write(module.master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
}

static std::string hex(std::string_view bytes) {
  std::string text;
  char digits[4];
  for (unsigned char byte : bytes) {
    // Produces upper-case pairs separated by single spaces, with no trailing space. digits has
    // room for a space, two digits and the terminator.
    snprintf(digits, sizeof digits, text.empty() ? "%02X" : " %02X", byte);
    text += digits;
  }
  return text;
}

std::vector<std::string> BridgeBoard::moduleFrames(size_t count, std::chrono::milliseconds limit) {
  // Frames equal to this one are counted in modulePolls, not returned.
  static const std::string poll = "A5 04 1B 00 E0 5A";
  std::vector<std::string> found;
  auto deadline = Clock::now() + limit;
  for (;;) {
    // A frame is LEN + 2 bytes: the start byte, LEN to CHK, the end byte.
    while (found.size() < count && moduleSeen.size() - moduleCursor >= 2) {
      // For A5 04 1B 00 E0 5A, LEN is 4, so the frame takes 6 bytes.
      size_t length = size_t(uint8_t(moduleSeen[moduleCursor + 1])) + 2;
      // An incomplete frame stays in moduleSeen until more bytes arrive.
      if (moduleSeen.size() - moduleCursor < length) break;
      std::string frame = hex(std::string_view(moduleSeen).substr(moduleCursor, length));
      moduleCursor += length;
      if (frame == poll)
        ++modulePolls;
      else
        found.push_back(frame);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Returns once there are enough frames or at the deadline, so the caller may get fewer than
    // count.
    if (found.size() >= count || left <= 0ms) return found;
    readSome(module.master, moduleSeen, std::min(left, 50ms));
  }
}
