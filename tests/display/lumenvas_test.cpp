// lumenvas run as on the device, on a private screen: start-up, the pipe,
// what reaches the screen, the overlay, the watchdog, keys and bad input.
// The tests of LumenvasOnScreen run on X11 and on Wayland.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "command_batch.h"
#include "message_queue.h"
#include "process.h"
#include "sandbox.h"
#include "program_screen.h"
#include "ws_client.h"

namespace {

using namespace std::chrono_literals;
using sandbox::Process;

const Rgb black{0, 0, 0}, white{255, 255, 255};
const std::string frame = R"({"obj":"ctx","call":"drawFrame","args":[]})";

std::string fill(int x, int y, int w, int h, const char* obj = "ctx") {
  return "{\"obj\":\"" + std::string(obj) + "\",\"call\":\"fillRect\",\"args\":[" + std::to_string(x) + "," +
         std::to_string(y) + "," + std::to_string(w) + "," + std::to_string(h) + "]}";
}

// Saved and restored, so the fill colour the clear leaves transparent comes
// back for the commands after it.
std::string clear(const char* obj, const char* args = "0,0,1024,600") {
  return R"({"call":"save"},{"obj":")" + std::string(obj) + R"(","call":"clearRect","args":[)" + args +
         R"(]},{"call":"restore"})";
}

void writeAll(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    ASSERT_GT(n, 0) << "pipe write failed";
    done += size_t(n);
  }
}

struct Lumenvas {
  explicit Lumenvas(ScreenKind kind = ScreenKind::x11) : screen(kind) {}

  ProgramScreen screen;
  std::unique_ptr<Process> server;

  // Starts the program (or a command around it) as a client of the screen.
  void launch(const std::vector<std::string>& command = {LUMENVAS}, sandbox::ProcessOptions options = {}) {
    for (const std::string& entry : screen.clientEnvironment()) options.environment.push_back(entry);
    server = std::make_unique<Process>(command, options);
  }
  void start(const sandbox::ProcessOptions& options = {}) {
    launch({LUMENVAS}, options);
    ASSERT_TRUE(server->waitForOutput(screen.platformLine(), 30s)) << server->out() << server->err();
  }

  // Writes raw bytes into the command pipe, as a client does.
  void send(const std::string& bytes) {
    int fd = open("/tmp/lumenvas", O_WRONLY);
    ASSERT_GE(fd, 0);
    writeAll(fd, bytes);
    ::close(fd);
  }
  void sendLine(const std::string& message) { send(message + "\n"); }

  // The output printed after `from`, once `text` has appeared there.
  bool waitForNewOutput(size_t from, const std::string& text, std::chrono::milliseconds limit = 10s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (server->out().find(text, from) != std::string::npos) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // Screenshots until the pixel shows the colour, or gives the last one.
  Screenshot waitForPixel(int x, int y, Rgb colour, std::chrono::milliseconds limit = 10s) {
    auto end = std::chrono::steady_clock::now() + limit;
    Screenshot shot = takeScreenshot();
    while (!(shot.at(x, y) == colour) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(30ms);
      shot = takeScreenshot();
    }
    return shot;
  }

  // Waits for a frame on the screen. On Wayland the compositor shows the
  // window with its first frame, and touches before that reach nobody.
  void waitUntilShown() {
    sendLine("[" + fill(1000, 580, 10, 10) + "," + frame + "]");
    ASSERT_EQ(waitForPixel(1005, 585, Rgb{255, 255, 255}).at(1005, 585), (Rgb{255, 255, 255}));
  }

  sandbox::ProcessResult close() {
    screen.askToClose("QuenloGUI");
    return server->wait(20s);
  }
  // A Wayland window is only ever closed by its compositor going away,
  // which lumenvas reports as a lost display.
  int closedStatus() const { return screen.kind == ScreenKind::wayland ? 255 : 0; }
};

// Whole-program tests of what the viewer sees, on each kind of screen: a
// TEST_P of this suite runs once on X11 and once on Wayland.
class LumenvasOnScreen : public testing::TestWithParam<ScreenKind> {};
INSTANTIATE_TEST_SUITE_P(Screens, LumenvasOnScreen, testing::Values(ScreenKind::x11, ScreenKind::wayland),
                         screenKindName);

std::string withoutRepeatedLines(const std::string& text) {
  std::string kept, line, previous;
  std::istringstream lines(text);
  while (std::getline(lines, line)) {
    if (line != previous) kept += line + "\n";
    previous = line;
  }
  return kept;
}

char processState(pid_t pid) {
  std::string stat = sandbox::readFile("/proc/" + std::to_string(pid) + "/stat");
  size_t paren = stat.rfind(')');
  return paren + 2 < stat.size() ? stat[paren + 2] : '?';
}

// killall finds the engine by the file's inode number alone, and every test
// process sees every other one's processes: each test gets an engine file of
// its own beside the built one, where inode numbers differ (in each test's
// fresh /tmp they would all be the same), so that a server in one test never
// stops the engine of another. The bind keeps the unlinked file alive.
void installEngineStandIn() {
  std::string copy = std::string(MIXCORED_STANDIN) + "." + std::to_string(getpid());
  sandbox::writeFile(copy, sandbox::readFile(MIXCORED_STANDIN), 0755);
  sandbox::bindOver(copy, "/usr/local/bin/mixcored");
  unlink(copy.c_str());
}

TEST_P(LumenvasOnScreen, StartsInOrderWithTheAudioEngineFrozenAndStopsCleanly) {
  sandbox::writeFile("/sys/class/drm/card0/power/control", "auto\n");
  sandbox::writeFile("/sys/class/drm/card0-HDMI-A-1/power/control", "auto\n");
  installEngineStandIn();
  Process engine({"/usr/local/bin/mixcored"});
  ASSERT_TRUE(engine.waitForOutput("engine running\n", 5s));

  Lumenvas lumenvas(GetParam());
  lumenvas.launch();
  // Bounded by time, not by tries: under load the start-up alone can take seconds.
  bool sawFrozen = false;
  for (auto end = std::chrono::steady_clock::now() + 30s; !sawFrozen && std::chrono::steady_clock::now() < end;) {
    sawFrozen = processState(engine.pid()) == 'T';
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_TRUE(sawFrozen) << "the engine was never stopped";
  ASSERT_TRUE(lumenvas.server->waitForOutput(lumenvas.screen.platformLine(), 30s)) << lumenvas.server->err();
  // Ten passes later it runs again.
  EXPECT_TRUE(engine.waitForOutput("continued\n", 5s));
  std::this_thread::sleep_for(100ms);
  EXPECT_NE(processState(engine.pid()), 'T');

  EXPECT_EQ(sandbox::readFile("/sys/class/drm/card0/power/control"), "on\n");
  EXPECT_EQ(sandbox::readFile("/sys/class/drm/card0-HDMI-A-1/power/control"), "on\n");
  struct stat pipe;
  ASSERT_EQ(stat("/tmp/lumenvas", &pipe), 0);
  EXPECT_TRUE(S_ISFIFO(pipe.st_mode));
  EXPECT_EQ(pipe.st_mode & 0777, 0666u);

  std::string out = lumenvas.server->out();
  std::string expectedStart = "Initialising graphics...\n";
  EXPECT_EQ(out.substr(0, expectedStart.size()), expectedStart);
  size_t at = 0;
  std::string platform = lumenvas.screen.platformLine();
  for (const char* line : {"Graphics initialised. Opening GUI...\n", "Context renderer string: \"llvmpipe",
                           "Context vendor string: \"", platform.c_str()}) {
    size_t found = out.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << " in order in\n" << out;
    if (found != std::string::npos) at = found;
  }

  size_t resumes = engine.out().size();
  auto result = lumenvas.close();
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, lumenvas.closedStatus()) << result.err;
  EXPECT_TRUE(engine.waitForOutput(std::string(engine.out().substr(0, resumes)) + "continued\n", 5s))
      << "not resumed at shutdown";
}

// An X server or compositor that dies takes the screen with it: the program
// says so once and ends with a failure, so that its service is restarted
// and its log tells why; it neither aborts nor ends as if asked to.
TEST_P(LumenvasOnScreen, EndsWithAFailureWhenTheDisplayGoesAway) {
  Lumenvas lumenvas(GetParam());
  lumenvas.start();
  WsClient client;  // the server thread has work to stop
  lumenvas.sendLine("[" + fill(0, 0, 10, 10) + "," + frame + "]");
  std::this_thread::sleep_for(300ms);
  auto& display = GetParam() == ScreenKind::wayland ? lumenvas.screen.weston : lumenvas.screen.xvfb;
  display->sendSignal(SIGKILL);
  display->wait();
  auto result = lumenvas.server->wait(20s);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.signal, 0) << result.err;
  EXPECT_EQ(result.exitCode, 255) << result.err;
  std::string line = "Error: Lost the connection to the display.\n";
  EXPECT_EQ(result.err.size() - std::min(result.err.size(), line.size()), result.err.find(line)) << result.err;
  EXPECT_EQ(result.err.find("terminate"), std::string::npos) << result.err;
}

TEST(Lumenvas, GivesUpAfterTwentyGraphicsAttemptsAndLetsTheEngineRun) {
  installEngineStandIn();
  Process engine({"/usr/local/bin/mixcored"});
  ASSERT_TRUE(engine.waitForOutput("engine running\n", 5s));
  // No screen at all: neither an X server nor a Wayland compositor.
  auto start = std::chrono::steady_clock::now();
  sandbox::ProcessOptions noScreen;
  noScreen.environment = {"DISPLAY", "WAYLAND_DISPLAY"};
  auto result = sandbox::runProcess({LUMENVAS}, noScreen, 40s);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(result.exitCode, 255);
  // The error callback comes only after a successful start, so the failed
  // attempts print nothing of GLFW's.
  EXPECT_EQ(result.err.find("GLFW error"), std::string::npos) << result.err;
  std::string last = "Error: Failed to init OpenGL.\n";
  EXPECT_EQ(result.err.substr(result.err.size() - std::min(result.err.size(), last.size())), last);
  EXPECT_EQ(result.out, "Initialising graphics...\n") << "the retries and the shutdown keep the watchdog quiet";
  EXPECT_GT(seconds, 9.5);
  EXPECT_LT(seconds, 20);
  EXPECT_TRUE(engine.waitForOutput("continued\n", 5s));
  std::this_thread::sleep_for(100ms);
  EXPECT_NE(processState(engine.pid()), 'T') << sandbox::readFile("/proc/" + std::to_string(engine.pid()) + "/stat");
}

TEST_P(LumenvasOnScreen, DrawsWhatThePipeSaysAndKeepsEarlierFrames) {
  Lumenvas lumenvas(GetParam());
  lumenvas.launch();
  // Written while graphics are still coming up: it waits in the pipe.
  struct stat st;
  for (int i = 0; i < 1000 && stat("/tmp/lumenvas", &st) != 0; ++i) std::this_thread::sleep_for(5ms);
  lumenvas.sendLine("[" + fill(10, 10, 100, 50) + "," + frame + "]");
  EXPECT_EQ(lumenvas.server->out().find("Uses wayland"), std::string::npos) << "too late to tell";
  ASSERT_TRUE(lumenvas.server->waitForOutput(lumenvas.screen.platformLine(), 30s));
  Screenshot shot = lumenvas.waitForPixel(50, 30, white);
  EXPECT_EQ(shot.at(50, 30), white);
  EXPECT_EQ(shot.at(150, 30), black);

  // Half a line waits for its newline; the other half completes it.
  std::string second = "[" + fill(200, 10, 100, 50) + "," + frame + "]";
  lumenvas.send(second.substr(0, 20));
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(takeScreenshot().at(250, 30), black);
  lumenvas.send(second.substr(20) + "\n");
  shot = lumenvas.waitForPixel(250, 30, white);
  EXPECT_EQ(shot.at(250, 30), white);
  EXPECT_EQ(shot.at(50, 30), white) << "direct drawing keeps the previous frame";

  // No drawFrame at all: the forced present still shows it.
  lumenvas.sendLine(fill(400, 10, 100, 50));
  EXPECT_EQ(lumenvas.waitForPixel(450, 30, white, 3s).at(450, 30), white);

  // Drawing calls from the table, one frame.
  lumenvas.sendLine(R"([{"call":"fillCircle","args":[600,300,50]},{"call":"beginPath"},)"
                    R"({"call":"triangle","args":[100,200,200,200,100,300]},{"call":"fill"},)" +
                    frame + "]");
  shot = lumenvas.waitForPixel(600, 300, white);
  EXPECT_EQ(shot.at(110, 210), white);
  EXPECT_EQ(shot.at(190, 290), black);
}

TEST_P(LumenvasOnScreen, ShowsTheSplashPictureAtItsOwnSize) {
  // Blue, because Weston fills its output with red until a client shows.
  auto made = sandbox::runProcess({"convert", "-size", "120x60", "xc:#0000ff", "/tmp/splash.png"});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  sandbox::bindOver("/tmp/splash.png", "/etc/varostudio.png");
  Lumenvas lumenvas(GetParam());
  lumenvas.start();
  const Rgb blue{0, 0, 255};
  // Not near the origin: Weston draws its pointer there.
  Screenshot shot = lumenvas.waitForPixel(60, 30, blue);
  EXPECT_EQ(shot.at(60, 30), blue);
  EXPECT_EQ(shot.at(119, 59), blue);
  EXPECT_EQ(shot.at(121, 30), black);
  EXPECT_EQ(shot.at(60, 61), black);
}

TEST_P(LumenvasOnScreen, DrawsWhatWebSocketClientsSend) {
  Lumenvas lumenvas(GetParam());
  lumenvas.start();
  size_t from = lumenvas.server->out().size();
  {
    WsClient client;
    ASSERT_TRUE(lumenvas.waitForNewOutput(from, "Client connected.\n"));
    client.send("[" + fill(300, 300, 50, 50) + "," + frame + "]");
    EXPECT_EQ(lumenvas.waitForPixel(320, 320, white).at(320, 320), white);
    // Never split at newlines: two values in one message fail as one.
    std::string twoLines = fill(0, 0, 5, 5) + "\n" + fill(10, 0, 5, 5);
    client.send(twoLines);
    EXPECT_TRUE(lumenvas.waitForNewOutput(from, "Exception: JSON parse error\n   command: " + twoLines + "\n"));
    client.close();
  }
  EXPECT_TRUE(lumenvas.waitForNewOutput(from, "Client disconnected.\n"));
}

// Each step: what the clients send, then what the screen shows after the
// present and what the server printed.
TEST_P(LumenvasOnScreen, OverlayComesAndGoesWithForegroundContent) {
  Lumenvas lumenvas(GetParam());
  lumenvas.start();
  struct Step {
    std::string commands;
    std::vector<std::pair<int, int>> lit, dark;
    std::string printed;
  };
  const std::vector<Step> steps{
      {fill(0, 0, 100, 100), {{50, 50}}, {{150, 50}}, ""},
      {clear("fctx") + "," + fill(100, 0, 100, 100, "fctx"), {{50, 50}, {150, 50}}, {{250, 50}}, "Overlay ON\n"},
      {fill(200, 0, 100, 100), {{50, 50}, {150, 50}, {250, 50}}, {{350, 50}}, ""},
      {clear("fctx", "10,10,5,5"), {{150, 50}}, {}, ""},
      {clear("fctx"), {{50, 50}, {250, 50}}, {{150, 50}}, "Overlay OFF\n"},
      {fill(300, 0, 100, 100), {{50, 50}, {250, 50}, {350, 50}}, {{150, 50}}, ""},
      {R"({"obj":"fctx","call":"whatever"})", {{50, 50}, {350, 50}}, {}, "Overlay ON\n"},
  };
  int marker = 0;
  for (const Step& step : steps) {
    size_t from = lumenvas.server->out().size();
    // A marker square per step tells when this step's present is on screen.
    int mx = 10 + 20 * marker++;
    lumenvas.sendLine("[" + step.commands + "," + fill(mx, 500, 10, 10) + "," + frame + "]");
    Screenshot shot = lumenvas.waitForPixel(mx + 5, 505, white);
    std::string label = "step " + std::to_string(marker);
    ASSERT_EQ(shot.at(mx + 5, 505), white) << label;
    for (auto [x, y] : step.lit) EXPECT_EQ(shot.at(x, y), white) << label << " at " << x;
    for (auto [x, y] : step.dark) EXPECT_EQ(shot.at(x, y), black) << label << " at " << x;
    // Unknown calls echo themselves; the overlay lines are what counts here.
    std::string printed, line;
    std::istringstream lines(lumenvas.server->out().substr(from));
    while (std::getline(lines, line))
      if (line.rfind("Overlay", 0) == 0) printed += line + "\n";
    EXPECT_EQ(printed, step.printed) << label;
  }
}

TEST(Lumenvas, WatchdogMarksAStalledMainLoop) {
  Lumenvas lumenvas;
  lumenvas.start();
  // The first frame's fill makes the renderer compile its programs, which
  // stalls the loop for real where compiling is slow (under emulation, for
  // seconds); like a slow start-up, that is not what is checked here.
  lumenvas.sendLine("[" + fill(0, 0, 10, 10) + "," + frame + "]");
  ASSERT_EQ(lumenvas.waitForPixel(5, 5, white, 60s).at(5, 5), white);
  std::this_thread::sleep_for(100ms);
  sandbox::removePath("/tmp/thread_watchdog");
  size_t from = lumenvas.server->out().size();
  for (int i = 0; i < 15; ++i) {
    lumenvas.sendLine("[" + fill(i, 0, 10, 10) + "," + frame + "]");
    std::this_thread::sleep_for(100ms);
  }
  // A main loop asleep for want of work is not stalled.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(lumenvas.server->out().find("Watchdog file", from), std::string::npos);
  EXPECT_NE(access("/tmp/thread_watchdog", F_OK), 0);

  // Thousands of half-transparent full-screen fills in one frame keep the
  // main thread busy for well over half a second: each one blends with what
  // is under it, so none of them can be skipped or turned into a clear.
  std::string heavy = R"J([{"call":"fillStyle","args":["rgba(255,255,255,0.5)"]},)J";
  for (int i = 0; i < 6000; ++i) heavy += fill(0, 0, 1024, 600) + ",";
  heavy += frame + "]";
  for (int round = 0; round < 2; ++round) {
    from = lumenvas.server->out().size();
    lumenvas.sendLine(heavy);
    EXPECT_TRUE(lumenvas.waitForNewOutput(from, "Watchdog file\n", 30s)) << "round " << round;
    // The message comes just before the marker.
    for (int i = 0; i < 100 && access("/tmp/thread_watchdog", F_OK) != 0; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(access("/tmp/thread_watchdog", F_OK), 0) << "round " << round;
    EXPECT_EQ(sandbox::readFile("/tmp/thread_watchdog"), "");
    sandbox::removePath("/tmp/thread_watchdog");  // made again at the next stall
  }
}

// Console output that nobody reads any more is lost, not fatal.
TEST(Lumenvas, OutlivesTheReaderOfItsConsole) {
  Lumenvas lumenvas;
  std::string command;
  for (const std::string& word : sandbox::commandHere({LUMENVAS})) command += word + " ";
  lumenvas.launch({"/bin/bash", "-c", "set -o pipefail; " + command + "| true"});
  bool windowUp = false;
  for (int i = 0; i < 300 && !windowUp && lumenvas.server->running(); ++i) {
    windowUp = sandbox::runProcess({"xdotool", "search", "--name", "QuenloGUI"}).exitCode == 0;
    if (!windowUp) std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(windowUp) << lumenvas.server->err();
  // An unknown call prints itself: one more write with no reader.
  int fd = open("/tmp/lumenvas", O_WRONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  writeAll(fd, "{\"call\":\"nobodyListens\"}\n");
  ::close(fd);
  std::this_thread::sleep_for(300ms);
  auto result = lumenvas.close();
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << result.err;
}

TEST_P(LumenvasOnScreen, KeysToggleAndEchoCommands) {
  Lumenvas lumenvas(GetParam());
  lumenvas.start();
  // A compositor gives the keyboard to a window once it shows. The square is
  // clear of the corner, where Weston may draw its pointer.
  lumenvas.sendLine("[" + fill(100, 100, 10, 10) + "," + frame + "]");
  ASSERT_EQ(lumenvas.waitForPixel(105, 105, white).at(105, 105), white);
  size_t from = lumenvas.server->out().size();
  auto key = [](const char* name) { EXPECT_EQ(sandbox::runProcess({"xdotool", "key", name}).exitCode, 0); };
  // Held for a second: the press counts, the repeats do not.
  EXPECT_EQ(sandbox::runProcess({"xdotool", "keydown", "space", "sleep", "1", "keyup", "space"}).exitCode, 0);
  key("space");
  key("Tab");
  key("Shift_L");
  ASSERT_TRUE(lumenvas.waitForNewOutput(from, "===============================\n"));
  lumenvas.sendLine(R"({"call":"beginPath","args":[]})");
  ASSERT_TRUE(lumenvas.waitForNewOutput(from, "{\"call\":\"beginPath\",\"args\":[]}\n"));
  key("Shift_L");
  ASSERT_TRUE(lumenvas.waitForNewOutput(from, "{\"call\":\"beginPath\",\"args\":[]}\n===============================\n"));
  lumenvas.sendLine(R"({"call":"closePath"})");
  lumenvas.sendLine(R"({"call":"echoOffCheck"})");  // unknown calls print themselves anyway
  ASSERT_TRUE(lumenvas.waitForNewOutput(from, "{\"call\":\"echoOffCheck\"}\n"));
  std::string printed = lumenvas.server->out().substr(from);
  // On Wayland the commands of a frame run again at the start of the next
  // one, so an echoed or unknown command may print twice in a row.
  if (GetParam() == ScreenKind::wayland) printed = withoutRepeatedLines(printed);
  EXPECT_EQ(printed,
            "FCTX OFF\nFCTX ON\nCTX OFF\n===============================\n"
            "{\"call\":\"beginPath\",\"args\":[]}\n===============================\n{\"call\":\"echoOffCheck\"}\n");
}

// Each step: a key or a message, then what the screen shows once it is
// composed. Drawing goes on while a layer is hidden and shows when it is back.
TEST_P(LumenvasOnScreen, LayerTogglesHideALayerWhileTheOverlayIsOn) {
  Lumenvas lumenvas(GetParam());
  lumenvas.start();
  struct Step {
    std::string key, commands;
    std::vector<std::pair<int, int>> lit, dark;
  };
  const std::vector<Step> steps{
      {"", fill(0, 0, 100, 100), {{50, 50}}, {{250, 50}}},
      // Without foreground content the window is the picture: nothing to hide.
      {"Tab", "", {{50, 50}}, {}},
      {"Tab", "", {{50, 50}}, {}},
      {"", clear("fctx") + "," + fill(200, 0, 100, 100, "fctx"), {{50, 50}, {250, 50}}, {}},
      {"space", "", {{50, 50}}, {{250, 50}}},
      {"", fill(400, 0, 100, 100, "fctx") + "," + fill(600, 0, 100, 100), {{50, 50}, {650, 50}}, {{250, 50}, {450, 50}}},
      {"space", "", {{50, 50}, {250, 50}, {450, 50}, {650, 50}}, {}},
      {"Tab", "", {{250, 50}, {450, 50}}, {{50, 50}, {650, 50}}},
      {"", fill(800, 0, 100, 100), {{250, 50}}, {{50, 50}, {850, 50}}},
      {"Tab", "", {{50, 50}, {250, 50}, {850, 50}}, {}},
      // Hidden or not, the picture comes back when the overlay ends.
      {"Tab", "", {{250, 50}}, {{50, 50}}},
      {"", clear("fctx"), {{50, 50}, {650, 50}, {850, 50}}, {{250, 50}, {450, 50}}},
  };
  bool fctxShown = true, ctxShown = true;
  int number = 0;
  for (const Step& step : steps) {
    std::string label = "step " + std::to_string(++number);
    if (!step.key.empty()) {
      size_t from = lumenvas.server->out().size();
      ASSERT_EQ(sandbox::runProcess({"xdotool", "key", step.key}).exitCode, 0);
      bool& shown = step.key == "space" ? fctxShown : ctxShown;
      std::string line = std::string(step.key == "space" ? "FCTX" : "CTX") + (shown ? " OFF\n" : " ON\n");
      shown = !shown;
      ASSERT_TRUE(lumenvas.waitForNewOutput(from, line)) << label;
    }
    if (!step.commands.empty()) lumenvas.sendLine("[" + step.commands + "," + frame + "]");
    // Presents come at least every 251 ms, so the view settles soon.
    auto settled = [&](const Screenshot& shot) {
      for (auto [x, y] : step.lit)
        if (!(shot.at(x, y) == white)) return false;
      for (auto [x, y] : step.dark)
        if (!(shot.at(x, y) == black)) return false;
      return true;
    };
    Screenshot shot = takeScreenshot();
    for (int i = 0; i < 100 && !settled(shot); ++i) {
      std::this_thread::sleep_for(30ms);
      shot = takeScreenshot();
    }
    for (auto [x, y] : step.lit) EXPECT_EQ(shot.at(x, y), white) << label << " at " << x;
    for (auto [x, y] : step.dark) EXPECT_EQ(shot.at(x, y), black) << label << " at " << x;
  }
}

// A WebSocket client as the web application is one (Debian's
// python3-websockets), printing every text it receives on a line of its own.
struct TouchClient {
  std::unique_ptr<Process> process;
  size_t seen = 0;  // how much of its output next() has handed out

  explicit TouchClient(Lumenvas& lumenvas) {
    size_t from = lumenvas.server->out().size();
    process = std::make_unique<Process>(std::vector<std::string>{"/usr/bin/python3", "-u", "-c", R"(
import asyncio, websockets
async def main():
    async with websockets.connect("ws://127.0.0.1:8011/") as ws:
        print("open")
        async for text in ws:
            print(text)
asyncio.run(main())
)"});
    EXPECT_EQ(next(), "open") << process->err();
    // Registered as a client once the server says so.
    EXPECT_TRUE(lumenvas.waitForNewOutput(from, "Client connected.\n"));
  }

  // The next text received, or "" when none comes within 10 s. Waiting for
  // each event keeps a slow server from merging two steps into one sample.
  std::string next() {
    for (int i = 0; i < 1000; ++i) {
      std::string out = process->out();
      size_t end = out.find('\n', seen);
      if (end != std::string::npos) {
        std::string text = out.substr(seen, end - seen);
        seen = end + 1;
        return text;
      }
      std::this_thread::sleep_for(10ms);
    }
    return "";
  }
  std::string received() { return process->out(); }

  // The client goes away as a closed browser tab does.
  void leave(Lumenvas& lumenvas) {
    size_t from = lumenvas.server->out().size();
    process->sendSignal(SIGKILL);
    process->wait();
    EXPECT_TRUE(lumenvas.waitForNewOutput(from, "Client disconnected.\n"));
  }
};

// The pointer as X sees it: xdotool's actions. On Wayland they reach the
// program through the compositor's pointer.
void pointer(const std::vector<std::string>& actions) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), actions.begin(), actions.end());
  auto result = sandbox::runProcess(argv);
  EXPECT_EQ(result.exitCode, 0) << result.err;
}

std::string at(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

// The finger on each screen: on X11 the pointer with its left button, on
// Wayland a touch point of the seat's touch screen.
struct Finger {
  ProgramScreen& screen;

  void down(int x, int y) {
    if (screen.kind == ScreenKind::x11)
      pointer({"mousemove", std::to_string(x), std::to_string(y), "mousedown", "1"});
    else
      screen.touchPanel("down 0 " + at(x, y) + "\nframe\n");
  }
  void move(int x, int y) {
    if (screen.kind == ScreenKind::x11)
      pointer({"mousemove", std::to_string(x), std::to_string(y)});
    else
      screen.touchPanel("motion 0 " + at(x, y) + "\nframe\n");
  }
  void up() {
    if (screen.kind == ScreenKind::x11)
      pointer({"mouseup", "1"});
    else
      screen.touchPanel("up 0\nframe\n");
  }
  // Down and up again far quicker than one 20 ms sample.
  void quickTap(int x, int y) {
    if (screen.kind == ScreenKind::x11)
      pointer({"mousemove", std::to_string(x), std::to_string(y), "mousedown", "1", "mouseup", "1"});
    else
      screen.touchPanel("down 0 " + at(x, y) + "\nframe\nup 0\nframe\n");
  }
  // Long enough for a touch to be sampled without anyone listening.
  void unheardTap() {
    down(300, 300);
    std::this_thread::sleep_for(200ms);
    up();
    std::this_thread::sleep_for(200ms);
  }
};

// Presses at (x, y) and lifts once the client has seen the press.
void tap(Finger& finger, TouchClient& client, int x, int y) {
  std::string place = std::to_string(x) + "_" + std::to_string(y);
  finger.down(x, y);
  EXPECT_EQ(client.next(), "DOWN_" + place);
  finger.up();
  EXPECT_EQ(client.next(), "UP_" + place);
}

TEST_P(LumenvasOnScreen, TouchesGoToTheOldestClientOnlyAndOnlyWhenTheyChange) {
  Lumenvas lumenvas(GetParam());
  lumenvas.start();
  lumenvas.waitUntilShown();
  Finger finger{lumenvas.screen};
  finger.unheardTap();
  TouchClient oldest(lumenvas), next(lumenvas);
  pointer({"mousemove", "500", "300", "sleep", "0.1"});  // lifted: moves send nothing
  finger.down(10, 20);
  EXPECT_EQ(oldest.next(), "DOWN_10_20");
  std::this_thread::sleep_for(400ms);  // held still, then dragged
  finger.move(11, 20);
  EXPECT_EQ(oldest.next(), "MOVE_11_20");
  finger.up();
  EXPECT_EQ(oldest.next(), "UP_11_20");
  pointer({"mousemove", "600", "400", "sleep", "0.1"});
  tap(finger, oldest, 700, 500);
  EXPECT_EQ(oldest.received(), "open\nDOWN_10_20\nMOVE_11_20\nUP_11_20\nDOWN_700_500\nUP_700_500\n");

  oldest.leave(lumenvas);
  tap(finger, next, 40, 50);
  EXPECT_EQ(next.received(), "open\nDOWN_40_50\nUP_40_50\n");

  next.leave(lumenvas);
  finger.unheardTap();
  TouchClient late(lumenvas);
  tap(finger, late, 80, 90);
  EXPECT_EQ(late.received(), "open\nDOWN_80_90\nUP_80_90\n") << "nothing kept from before it came";
  EXPECT_EQ(lumenvas.server->out().find("Exception"), std::string::npos) << lumenvas.server->out();
  auto result = lumenvas.close();
  EXPECT_EQ(result.exitCode, lumenvas.closedStatus()) << result.err;
}

// Presses and releases are kept as they come, so no tap is lost however
// short; moves are sampled, the last place of a sample winning.
TEST_P(LumenvasOnScreen, TapsShorterThanASampleAreNotLostAndDragsEndWhereTheyStop) {
  Lumenvas lumenvas(GetParam());
  lumenvas.start();
  lumenvas.waitUntilShown();
  Finger finger{lumenvas.screen};
  TouchClient client(lumenvas);
  for (auto [x, y] : {std::pair{100, 200}, {101, 200}, {500, 300}}) {
    finger.quickTap(x, y);
    std::string place = std::to_string(x) + "_" + std::to_string(y);
    EXPECT_EQ(client.next(), "DOWN_" + place);
    EXPECT_EQ(client.next(), "UP_" + place);
  }

  finger.down(200, 100);
  EXPECT_EQ(client.next(), "DOWN_200_100");
  for (int x = 201; x <= 210; ++x) finger.move(x, 100 + x - 200);
  std::vector<std::string> moves{client.next()};
  while (moves.back().starts_with("MOVE_") && moves.back() != "MOVE_210_110") moves.push_back(client.next());
  EXPECT_EQ(moves.back(), "MOVE_210_110");
  for (size_t i = 1; i < moves.size(); ++i) EXPECT_LT(moves[i - 1], moves[i]) << "out of order";
  // Moved and lifted at once: the lift carries the last place, whether the
  // move had its own sample or not.
  finger.move(220, 120);
  finger.up();
  std::string lift = client.next();
  if (lift == "MOVE_220_120") lift = client.next();
  EXPECT_EQ(lift, "UP_220_120");
  auto result = lumenvas.close();
  EXPECT_EQ(result.exitCode, lumenvas.closedStatus()) << result.err;
}

// A press that comes with the pointer's entry into the window is where the
// pointer is, not where it was last seen inside. On Wayland the pointer
// enters where it stands when the window is shown.
TEST_P(LumenvasOnScreen, ThePointersFirstPressAfterEnteringIsWhereThePointerIs) {
  Lumenvas lumenvas(GetParam());
  if (GetParam() == ScreenKind::wayland) {
    // Weston's X11 back end may miss X's pointer: the touch panel module
    // puts Weston's pointer where X has it.
    pointer({"mousemove", "700", "400"});
    lumenvas.screen.touchPanel("pointer 700 400\n");
    ASSERT_TRUE(lumenvas.screen.weston->waitForOutput("touch panel: pointer at 700 400", 10s, true))
        << lumenvas.screen.weston->err();
  }
  lumenvas.start();
  lumenvas.waitUntilShown();
  if (GetParam() == ScreenKind::x11) pointer({"mousemove", "700", "400"});
  TouchClient client(lumenvas);
  pointer({"mousedown", "1"});
  EXPECT_EQ(client.next(), "DOWN_700_400");
  pointer({"mouseup", "1"});
  EXPECT_EQ(client.next(), "UP_700_400");
  auto result = lumenvas.close();
  EXPECT_EQ(result.exitCode, lumenvas.closedStatus()) << result.err;
}

// Only a touch screen has more than one finger, cancels, or goes away.
TEST(Lumenvas, TheFirstTouchPointIsTheFingerAndLiftsWhereverTheTouchEnds) {
  Lumenvas lumenvas(ScreenKind::wayland);
  lumenvas.start();
  lumenvas.waitUntilShown();
  TouchClient client(lumenvas);
  struct Step {
    const char* what;
    std::string panel;                  // lines for the touch screen
    std::vector<std::string> expected;  // what the client receives
  };
  const std::vector<Step> steps{
      {"first finger", "down 3 100 100\nframe\n", {"DOWN_100_100"}},
      {"a second finger is not the finger",
       "down 4 500 500\nframe\nmotion 4 600 500\nframe\nup 4\nframe\nmotion 3 110 100\nframe\n", {"MOVE_110_100"}},
      {"the finger lifts at its last place", "up 3\nframe\n", {"UP_110_100"}},
      {"after it, the next touch point is the finger", "down 4 300 200\nframe\nup 4\nframe\n",
       {"DOWN_300_200", "UP_300_200"}},
      {"a cancel lifts the finger", "down 0 50 60\nframe\n", {"DOWN_50_60"}},
      {"", "motion 0 55 60\nframe\n", {"MOVE_55_60"}},
      {"", "cancel\n", {"UP_55_60"}},
      {"the finger's own up after a cancel is not a second lift", "up 0\nframe\ndown 0 60 65\nframe\n",
       {"DOWN_60_65"}},
      {"", "up 0\nframe\n", {"UP_60_65"}},
      {"so does losing the touch screen", "down 0 70 80\nframe\nremove\n", {"DOWN_70_80", "UP_70_80"}},
  };
  for (const Step& step : steps) {
    lumenvas.screen.touchPanel(step.panel);
    for (const std::string& text : step.expected) EXPECT_EQ(client.next(), text) << step.what;
  }
  // A touch screen that comes later is read, once lumenvas has taken it up.
  lumenvas.screen.touchPanel("add\n");
  std::this_thread::sleep_for(500ms);
  lumenvas.screen.touchPanel("down 0 90 95\nframe\nup 0\nframe\n");
  EXPECT_EQ(client.next(), "DOWN_90_95");
  EXPECT_EQ(client.next(), "UP_90_95");

  lumenvas.screen.touchPanel("down 0 40 45\nframe\n");
  EXPECT_EQ(client.next(), "DOWN_40_45");
  auto result = lumenvas.close();
  EXPECT_EQ(client.next(), "UP_40_45") << "a finger still down is lifted at shutdown";
  EXPECT_EQ(result.exitCode, lumenvas.closedStatus()) << result.err;
  EXPECT_EQ(lumenvas.server->out().find("Exception"), std::string::npos) << lumenvas.server->out();
}

// The board's kiosk: lumenvas alone in cage, as its service runs it. Here
// cage is nested in a headless Weston (cage refuses to run as root, and
// takes a touch screen only when it comes after cage has started).
TEST(Lumenvas, AFingerReachesItInTheKioskCompositor) {
  Lumenvas lumenvas;  // X is not used, but holds the runtime directory
  auto weston = startWeston({"--backend=headless-backend.so"}, "wayland-host", false);
  ASSERT_TRUE(weston);
  // cage runs as nobody: it reaches Weston's socket by its full path and
  // has a runtime directory of its own; lumenvas makes its pipe in /tmp.
  const uid_t nobody = 65534;
  ASSERT_EQ(chmod("/tmp", 01777), 0);
  ASSERT_EQ(chmod("/tmp/xdg", 0711), 0);
  ASSERT_EQ(chmod("/tmp/xdg/wayland-host", 0777), 0);
  ASSERT_EQ(mkdir("/tmp/cage-xdg", 0700), 0);
  ASSERT_EQ(chown("/tmp/cage-xdg", nobody, nobody), 0);
  sandbox::ProcessOptions options;
  options.environment = {"DISPLAY", "XDG_RUNTIME_DIR=/tmp/cage-xdg", "WAYLAND_DISPLAY=/tmp/xdg/wayland-host",
                         "WLR_BACKENDS=wayland", "WLR_RENDERER=pixman"};
  std::vector<std::string> kiosk{"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                 "--pdeathsig", "KILL", "cage", "--"};
  for (const std::string& word : sandbox::commandHere({LUMENVAS})) kiosk.push_back(word);
  lumenvas.server = std::make_unique<Process>(kiosk, options);
  ASSERT_TRUE(lumenvas.server->waitForOutput("Uses wayland: yes\n", 30s))
      << lumenvas.server->out() << lumenvas.server->err();
  TouchClient client(lumenvas);
  writeTouchPanel("add\n");
  // cage passes the new touch screen on, and lumenvas takes it up.
  std::this_thread::sleep_for(1s);
  writeTouchPanel("down 0 300 200\nframe\n");
  EXPECT_EQ(client.next(), "DOWN_300_200") << lumenvas.server->err();
  writeTouchPanel("motion 0 320 210\nframe\n");
  EXPECT_EQ(client.next(), "MOVE_320_210");
  writeTouchPanel("up 0\nframe\n");
  EXPECT_EQ(client.next(), "UP_320_210");
  writeTouchPanel("down 0 500 400\nup 0\n");
  EXPECT_EQ(client.next(), "DOWN_500_400") << "without frames, as cage sends none";
  EXPECT_EQ(client.next(), "UP_500_400");
}

// Twenty taps in the bottom-right corner with nothing else in between: a
// green screen while the main thread waits three seconds (the watchdog sees
// the stall), then the calibration script.
TEST_P(LumenvasOnScreen, CalibrationGestureShowsGreenThenStartsTheScript) {
  sandbox::writeFile("/tmp/bin/ts-calibrate.sh", "#!/bin/sh\necho calibration script ran\n", 0755);
  Lumenvas lumenvas(GetParam());
  sandbox::ProcessOptions withScript;
  withScript.environment = {"PATH=/tmp/bin:" + std::string(getenv("PATH"))};
  lumenvas.start(withScript);
  lumenvas.sendLine("[" + fill(0, 0, 1024, 600) + "," + frame + "]");
  ASSERT_EQ(lumenvas.waitForPixel(512, 300, white).at(512, 300), white);

  Finger finger{lumenvas.screen};
  TouchClient client(lumenvas);
  for (int i = 0; i < 3; ++i) tap(finger, client, 1000, 550);
  tap(finger, client, 71, 10);  // starts the count again, as does the next one
  for (int i = 0; i < 3; ++i) tap(finger, client, 1000, 550);
  tap(finger, client, 949, 599);
  const std::pair<int, int> corner[] = {{950, 505}, {1023, 599}, {1000, 550}};
  for (int i = 0; i < 19; ++i) tap(finger, client, corner[i % 3].first, corner[i % 3].second);
  EXPECT_EQ(lumenvas.server->out().find("Screen calibration gesture detected"), std::string::npos)
      << "fired before the twentieth tap in a row";

  size_t from = lumenvas.server->out().size();
  finger.down(1000, 550);
  EXPECT_EQ(client.next(), "DOWN_1000_550");
  ASSERT_TRUE(lumenvas.waitForNewOutput(from, "Screen calibration gesture detected\n"));
  // The swapped frame reaches the screen a moment later; the wait is 3 s.
  const Rgb green{0, 255, 0};
  Screenshot shot = lumenvas.waitForPixel(512, 300, green, 2s);
  std::string printedMeanwhile = lumenvas.server->out().substr(from);
  // Not at the origin, where Weston may draw its pointer.
  for (auto [x, y] : {std::pair{0, 599}, {512, 300}, {1023, 0}}) EXPECT_EQ(shot.at(x, y), green) << x;
  EXPECT_EQ(printedMeanwhile.find("calibration script ran"), std::string::npos) << "started before the wait";
  finger.up();
  EXPECT_EQ(client.next(), "UP_1000_550");

  ASSERT_TRUE(lumenvas.waitForNewOutput(from, "calibration script ran\n"));
  std::string out = lumenvas.server->out().substr(from);
  size_t stalled = out.find("Watchdog file\n", out.find("Screen calibration gesture detected\n"));
  EXPECT_LT(stalled, out.find("calibration script ran\n")) << out;
  // The server goes on drawing afterwards.
  lumenvas.sendLine("[" + fill(0, 0, 100, 100) + "," + frame + "]");
  EXPECT_EQ(lumenvas.waitForPixel(50, 50, white).at(50, 50), white);
  auto result = lumenvas.close();
  EXPECT_EQ(result.exitCode, lumenvas.closedStatus()) << result.err;
}

// A deterministic stream of hostile input: every call with arguments of every
// kind, truncated and noisy messages, deep nesting and huge values.
std::vector<std::string> hostileMessages() {
  uint64_t state = 12345;
  auto next = [&](uint64_t bound) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (state >> 33) % bound;
  };
  const std::vector<std::string> calls{
      "beginPath", "closePath", "moveTo", "lineTo", "lineToArray", "quadraticCurveTo", "arc", "rect", "roundRect",
      "circle", "triangle", "polygon", "fill", "stroke", "fillRect", "strokeRect", "clearRect", "fillRoundRect",
      "fillCircle", "fillTriangle", "fillPolygon", "fillPie", "save", "restore", "translate", "clip", "lineWidth",
      "globalAlpha", "lineCap", "lineJoin", "fillStyle", "strokeStyle", "globalCompositeOperation", "font",
      "textAlign", "textBaseline", "fillText", "drawImage", "drawSVG", "drawSVGC", "setLineDash",
      "createLinearGradient", "createRadialGradient", "shadowColor", "resetShadow", "drawFrame", "", "\xc3\xa9"};
  const std::vector<std::string> values{"0", "-1", "3.5", "1e38", "-1e38", "1e300", "4294967296", "-9223372036854775808",
                                        "18446744073709551615", "null", "true", "false", "\"\"", "\"red\"",
                                        "[1,2]", "[[1,2],[3,4]]", "{\"url\":\"x\"}", "{}", "2000000000", "0.001"};
  const std::vector<std::string> objs{"\"ctx\"", "\"fctx\"", "null", "5", "[]", "\"fctx \""};
  std::vector<std::string> messages;
  for (int i = 0; i < 3000; ++i) {
    std::string args = "[";
    for (uint64_t n = next(10); n > 0; --n) args += values[next(values.size())] + (n > 1 ? "," : "");
    args += "]";
    std::string command = "{\"obj\":" + objs[next(objs.size())] + ",\"call\":\"" + calls[next(calls.size())] +
                          "\",\"args\":" + args + "}";
    switch (next(6)) {
      case 0: command = command.substr(0, next(command.size())); break;  // truncated
      case 1: command[next(command.size())] = char(next(256)); break;    // one byte changed
      case 2: command = "[" + command + "," + command + "]"; break;
      default: break;
    }
    for (char& c : command)
      if (c == '\n') c = ' ';
    if (!command.empty()) messages.push_back(command);
  }
  messages.push_back(std::string(200000, '['));
  messages.push_back(std::string(511, '[') + std::string(511, ']'));
  std::string objects;
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
  messages.push_back(objects);
  std::string points = R"({"call":"lineToArray","args":[[)";
  for (int i = 0; i < 200000; ++i) points += "[" + std::to_string(i % 1024) + ",3],";
  messages.push_back(points + "[0,0]]]}");
  messages.push_back(R"({"call":"fillPolygon","args":[500,300,100,2e9,0]})");
  messages.push_back(R"({"call":"beginPath","args":[")" + std::string(5 << 20, 's') + "\"]}");
  messages.push_back(std::string("\0\x01\x02\xff", 4));
  return messages;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool allocatorKeepsFreedMemory = true;  // the sanitizers' allocators, on purpose
#else
constexpr bool allocatorKeepsFreedMemory = false;
#endif

size_t residentBytes(pid_t pid) {
  std::string status = sandbox::readFile("/proc/" + std::to_string(pid) + "/status");
  size_t at = status.find("VmRSS:");
  return at == std::string::npos ? 0 : std::stoul(status.substr(at + 6)) << 10;
}

// The largest message there may be, of bare elements: one screenful of
// reports about it, and its memory goes back to the system afterwards.
TEST(Lumenvas, AGiantMessageCostsAScreenfulOfReportsAndNoLastingMemory) {
  auto zeros = [](size_t bytes) {
    std::string text = "[0";
    while (text.size() + 3 < bytes) text += ",0";
    return text + "]";
  };
  Lumenvas lumenvas;
  lumenvas.start();
  lumenvas.sendLine(zeros(64 << 10));
  lumenvas.sendLine(R"({"call":"warmedUp"})");
  ASSERT_TRUE(lumenvas.waitForNewOutput(0, "{\"call\":\"warmedUp\"}\n"));
  std::this_thread::sleep_for(300ms);
  size_t before = residentBytes(lumenvas.server->pid());
  size_t from = lumenvas.server->out().size();
  std::string giant = zeros(maxMessageBytes);
  lumenvas.sendLine(giant);
  lumenvas.sendLine(R"({"call":"giantDone"})");
  ASSERT_TRUE(lumenvas.waitForNewOutput(from, "{\"call\":\"giantDone\"}\n", 60s));
  std::this_thread::sleep_for(300ms);
  std::string after = lumenvas.server->out().substr(from);
  // A slow build may stall the loop while it parses: that is not a report.
  for (size_t at; (at = after.find("Watchdog file\n")) != std::string::npos;) after.erase(at, 14);
  EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), reportsPerMessage + 2) << after.substr(0, 2000);
  size_t elements = size_t(std::count(giant.begin(), giant.end(), '0'));
  EXPECT_NE(after.find("... and " + std::to_string(elements - reportsPerMessage) +
                       " more reports about this message\n"),
            std::string::npos);
  if (!allocatorKeepsFreedMemory) {
    EXPECT_LT(residentBytes(lumenvas.server->pid()), before + (8 << 20)) << "from " << before;
  }
  auto result = lumenvas.close();
  EXPECT_EQ(result.exitCode, 0) << result.err;
}

TEST(Lumenvas, HostileInputNeitherCrashesNorWedgesTheServer) {
  Lumenvas lumenvas;
  lumenvas.start();
  std::string stream;
  for (const std::string& m : hostileMessages()) stream += m + "\n" + frame + "\n";
  lumenvas.send(stream);
  lumenvas.sendLine(R"({"call":"hostileDone"})");
  EXPECT_TRUE(lumenvas.waitForNewOutput(0, "{\"call\":\"hostileDone\"}\n", 120s));
  EXPECT_NE(lumenvas.server->out().find("Exception: JSON nested too deeply\n"), std::string::npos);

  // A line that never ends is dropped once it passes the limit; the next one runs.
  size_t from = lumenvas.server->out().size();
  lumenvas.send(std::string(maxMessageBytes + (1 << 20), 'x'));
  lumenvas.send("still the same line\n" R"({"call":"afterRunaway"})" "\n");
  EXPECT_TRUE(lumenvas.waitForNewOutput(from, "{\"call\":\"afterRunaway\"}\n", 60s));
  std::string after = lumenvas.server->out().substr(from);
  EXPECT_NE(after.find("Pipe line longer than 2097152 bytes dropped\n{\"call\":\"afterRunaway\"}\n"),
            std::string::npos)
      << after;
  EXPECT_EQ(after.find("Exception"), std::string::npos) << "nothing of the dropped line was parsed";

  auto result = lumenvas.close();
  EXPECT_EQ(result.exitCode, 0) << result.err.substr(0, 4000);
}

}  // namespace
