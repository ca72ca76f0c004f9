// knobwire as the board runs it: the surface on a pseudo-terminal, the mixer
// state server as a real socket.io peer, the GPIO window on a sparse /dev/mem.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

#include "bridge_board.h"

namespace {

using namespace std::chrono_literals;

// Wraps a payload in the socket.io event form the server receives, so {"lock":1} becomes
// 42["message",{"lock":1}].
std::string eventFrame(const std::string& payload) { return R"(42["message",)" + payload + "]"; }

// Counts matches that may overlap, because each search resumes one character after the last hit:
// "aaa" holds "aa" twice.
size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_F(BridgeBoard, SendsInitOnEveryConnectionAndReconnectsWithinASecond) {
  startConnected();
  EXPECT_TRUE(server->waitForOutput("connect http://127.0.0.1:80/\n", 1s));

  stopServer();
  ASSERT_TRUE(bridge->waitForOutput("Disconnected websocket.\n", 2s));
  // Refused attempts back off from 100 ms, doubling up to 1000 ms.
  ASSERT_TRUE(bridge->waitForOutput("reconnecting in 1000 ms\n", 5s)) << bridge->out();
  // Each search starts where the previous delay was found, so the five delays must appear in this
  // order; once one is missing, `at` is npos and every later check fails as well.
  std::string out = bridge->out();
  size_t at = 0;
  for (const char* delay : {"in 100 ms", "in 200 ms", "in 400 ms", "in 800 ms", "in 1000 ms"}) {
    at = out.find(delay, at);
    EXPECT_NE(at, std::string::npos) << delay << "\n" << out;
  }

  startServer();
  // Timed from the moment the new server is up, so the 1500 ms bound allows the longest 1000 ms
  // back-off plus the connection and the INIT request.
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(waitForFrame(initRequest, 3s)) << bridge->out();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1500ms);
  // The restarted server must see the INIT request exactly once and nothing else.
  EXPECT_EQ(frames(), std::vector<std::string>{initRequest});
}

TEST_F(BridgeBoard, PingsAboutEveryTenSeconds) {
  startConnected();
  // Twelve seconds leave room for one ping after about ten; a second one would need about twenty,
  // so exactly one "2" frame is expected.
  ASSERT_TRUE(waitForFrame("2", 12s));
  auto seen = frames();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "2"), 1);
}

// A server that is stopped keeps the connection open and reads nothing:
// only the unanswered ping tells that it is gone.
TEST_F(BridgeBoard, ServerThatStopsAnsweringIsLostByItsPingTimeoutAndReconnected) {
  // The server drops a client that leaves a ping unanswered for 1000 ms, which keeps the case
  // within the bridge's first ping at 10 s plus margin.
  startServer({"--ping-timeout=1000"});
  startBridge();
  ASSERT_TRUE(waitForFrame(initRequest)) << bridge->out();
  // SIGSTOP freezes the server process with its socket still open, so the bridge sees no close,
  // only silence.
  server->sendSignal(SIGSTOP);
  // Floods the frozen link with 2000 fader lines cycling over sliders 0-8 with values such as 0.42
  // for i = 42, so traffic is queued when the link is lost.
  for (int i = 0; i < 2000; ++i) toSurface("{\"slider." + std::to_string(i % 9) + "\":0." + std::to_string(i) + "}\n");
  // The first ping goes out after 10 s.
  EXPECT_TRUE(bridge->waitForOutput("websocket: connection lost (no answer to a ping within 1000 ms)", 14s))
      << bridge->out();
  EXPECT_TRUE(bridge->waitForOutput("Disconnected websocket.\n", 1s));
  // Resumed, the server notices the bridge's disconnect and accepts its new connection.
  server->sendSignal(SIGCONT);
  ASSERT_TRUE(server->waitForOutput("disconnect\n", 5s));
  ASSERT_TRUE(bridge->waitForOutput("websocket: connected", 5s));
  // What was queued before the loss arrives first; then the new connection's request.
  auto initRequests = [&] {
    auto seen = messages();
    return std::count(seen.begin(), seen.end(), initRequest);
  };
  // Polls for up to 100 × 50 ms = 5 s until both the first and the reconnected INIT requests have
  // arrived.
  for (int i = 0; i < 100 && initRequests() < 2; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(initRequests(), 2);
}

TEST_F(BridgeBoard, InitAnswerIsReplayedInKeyOrderWithPadRefreshes) {
  startConnected();
  serverCommand(R"(emit {"cmd":"INIT","data":{)"
                R"("i.1.mix":-10.5,"i.0.pan":0.5,"bank":1,"B.1.0.colorhex":"#ff0000","B.1.1.colorhex":"#00ff00",)"
                R"("B.1.0.blink":1,"B.0.0.colorhex":"#0000ff","K.0.color":"#123456","settings.brightness.pad":0.75,)"
                R"("hw_rec":0,"lock":"on","i.0.mute":true,"i.12.mute":1,"p.2.solo":1,"m.mix":3}})");
  // Upper-case keys sort first, so the pads are painted once "bank" arrives
  // and again for every pad key after it.
  const std::string expected =
      "\n\nINIT\n"
      "{\"K.0.color\":\"#123456\"}\n"
      "{\"P.0.color\":\"#ff0000\"}\n{\"P.1.color\":\"#00ff00\"}\n{\"P.0.blink\":1}\n"
      "{\"hw_rec\":0}\n"
      "{\"i.1.mix\":-10.5}\n"
      "{\"i.12.mute\":1}\n"
      "{\"lock\":\"on\"}\n"
      "{\"m.mix\":3}\n"
      "{\"p.2.solo\":1}\n"
      "{\"settings.brightness.pad\":0.75}\n";
  // Waiting for the last line of the replay first lets the next line compare the whole replay at
  // once.
  ASSERT_TRUE(surfaceShows("{\"settings.brightness.pad\":0.75}\n")) << surfaceSeen;
  // substr(7) drops the seven characters of "\n\nINIT\n" the bridge writes to the surface at
  // start, leaving only the replayed answer, which begins with its own INIT header.
  EXPECT_EQ(surfaceSeen.substr(7), expected);

  // Another bank repaints every pad from the mirror; a colour change in a
  // bank that is not shown repaints the current one unchanged.
  serverCommand(R"(emit {"bank":0})");
  // Bank 0 paints pad 0 from B.0.0.colorhex.
  EXPECT_TRUE(surfaceShows("{\"P.0.color\":\"#0000ff\"}\n"));
  serverCommand(R"(emit {"B.1.1.colorhex":"#ffffff"})");
  // surfaceShows only looks past what it already consumed, so this needs a second pad 0 line, sent
  // when bank 1, not shown, changed colour.
  EXPECT_TRUE(surfaceShows("{\"P.0.color\":\"#0000ff\"}\n"));
  serverCommand(R"(emit {"bank":1})");
  // Back on bank 1 the pads show the mirrored change to #ffffff.
  EXPECT_TRUE(surfaceShows("{\"P.0.color\":\"#ff0000\"}\n{\"P.1.color\":\"#ffffff\"}\n{\"P.0.blink\":1}\n"));
  // An empty drain means no line beyond the ones checked reached the surface.
  EXPECT_EQ(surfaceDrain(), "");
}

struct FaderCase {
  const char* line;
  const char* frame;
};

TEST_F(BridgeBoard, FaderLinesBecomeLevelsOnTheFullEdition) {
  startConnected({"VERBOSE=abc"});  // not a number: level 0, no traces
  const FaderCase cases[] = {
      {R"({"slider.0":1.5})", R"({"i.0.mix":10.0})"},
      {R"({"slider.0":0})", R"({"i.0.mix":-200.0})"},
      {R"({"slider.3":0.75})", R"({"i.3.mix":1.4561180885})"},
      {R"({"slider.4":0.5})", R"({"p.0.mix":-11.0603585095})"},
      {R"({"slider.7":0.001})", R"({"s.mix":-200.0})"},  // -102 dB is silence
      {R"({"slider.12":0.25})", R"({"m.mix":-32.1801058938})"},
      {R"({"slider.-3":1})", R"({"i.0.mix":10.0})"},
      {R"({"slider.1":1,"slider.2":0})", R"({"i.1.mix":10.0})"},
  };
  std::vector<std::string> expected = {initRequest};
  for (const FaderCase& c : cases) {
    toSurface(std::string(c.line) + "\n");
    expected.push_back(eventFrame(c.frame));
  }
  // The two sliders of the last line become separate frames, so the slider.2 level follows i.1.mix
  // directly.
  expected.push_back(eventFrame(R"({"i.2.mix":-200.0})"));
  // waitForFrames returns every frame so far, so equality also rules out anything extra or out of
  // order.
  EXPECT_EQ(waitForFrames(expected.size()), expected);
  // Fader moves are not echoed back to the surface.
  EXPECT_EQ(surfaceDrain(), "");
  EXPECT_EQ(bridge->out().find("<< "), std::string::npos) << bridge->out();
  EXPECT_EQ(bridge->out().find("FADER >> "), std::string::npos) << bridge->out();
}

TEST_F(BridgeBoard, FaderLinesOnTheSmallEdition) {
  sandbox::writeFile("/root/.varomini", "");
  startConnected();
  EXPECT_TRUE(bridge->waitForOutput("Varo Mini detected\n", 1s));
  // Four fader lines in one write; the expected frames show sliders 5 and 8 mapping to an empty
  // key on this edition.
  toSurface("{\"slider.2\":1}\n{\"slider.4\":0}\n{\"slider.5\":0.25}\n{\"slider.8\":1.5}\n");
  std::vector<std::string> expected = {initRequest, eventFrame(R"({"p.0.mix":10.0})"),
                                       eventFrame(R"({"s.mix":-200.0})"), eventFrame(R"({"":0.25})"),
                                       eventFrame(R"({"":1.0})")};
  EXPECT_EQ(waitForFrames(expected.size()), expected);
}

TEST_F(BridgeBoard, EncoderTurnsFollowTheirAssignments) {
  startConnected();
  serverCommand(R"(emit {"K.0.key":"-i.0.pan","i.0.pan":0.5,"K.1.key":"i.0.gain","i.0.gain":40,)"
                R"("K.2.key":"eqBand","eqBand":0.1333333,"K.3.key":"nope.key","K.4.key":"i.0.comp.ratio","i.0.comp.ratio":4})");
  // The surface sees the assignment landing before it turns anything.
  serverCommand(R"(emit {"K.4.color":1})");
  // The server's events reach the bridge in order, so once K.4.color shows on the surface every
  // assignment sent before it is in the mirror.
  ASSERT_TRUE(surfaceShows("{\"K.4.color\":1}\n"));

  // The "-" prefix reverses the key, so one detent up takes the pan from 0.5 down by 0.0125 to
  // 0.4875.
  toSurface("{\"enc.0\":1}\n");  // reversed: the pan goes down
  for (int detent : {1, 1, -1, -1}) toSurface("{\"enc.1\":" + std::to_string(detent) + "}\n");
  toSurface("{\"enc.2\":-1}\n{\"enc.2\":9}\n");
  // enc.3 is assigned a key with no transform and yields only the log line checked at the end; the
  // enc.9 turn produces the last frame.
  toSurface("{\"enc.3\":1}\n{\"enc.9\":-2}\n");
  std::vector<std::string> expected = {
      initRequest,
      eventFrame(R"({"i.0.pan":0.4875})"),
      eventFrame(R"({"i.0.gain":40.0})"),  // the first half step does not show
      eventFrame(R"({"i.0.gain":41.0})"),
      eventFrame(R"({"i.0.gain":40.0})"),  // turning down shows at once
      eventFrame(R"({"i.0.gain":40.0})"),
      eventFrame(R"({"eqBand":0.133333})"),
      eventFrame(R"({"eqBand":0.866667})"),
  };
  // One frame more than listed: the compression ratio, whose exact digits are not compared, so it
  // is removed before the comparison.
  auto got = waitForFrames(expected.size() + 1, 3s);
  ASSERT_EQ(got.size(), expected.size() + 1) << testing::PrintToString(got) << bridge->out();
  got.pop_back();
  EXPECT_EQ(got, expected);
  // Two detents down a logarithmic 1...20 from 4.
  EXPECT_EQ(frames().back().substr(0, 34), R"(42["message",{"i.0.comp.ratio":3.7)");
  EXPECT_TRUE(bridge->waitForOutput("keyDataTransform not found: nope.key\n", 1s));
}

TEST_F(BridgeBoard, OtherLinesPassThroughAndIncompleteOnesResync) {
  startConnected({"VERBOSE=2"});
  // A CRLF-terminated line and an empty object: both are forwarded.
  toSurface("{\"hw_rec\":1}\r\n{}\n");
  ASSERT_TRUE(waitForFrame(eventFrame(R"({})")));
  // Index 0 is the INIT request; the hw_rec line arrived before {}, which the wait above already
  // saw.
  EXPECT_EQ(frames()[1], eventFrame(R"({"hw_rec":1})"));
  EXPECT_TRUE(bridge->waitForOutput("FADER >> {\"hw_rec\":1}\n", 1s));
  EXPECT_TRUE(bridge->waitForOutput("<< WS {\"hw_rec\":1}\n", 1s));
  // With VERBOSE=2 the INIT sent to the surface at start is traced as well.
  EXPECT_TRUE(bridge->waitForOutput("<< FADER \n\nINIT\n", 1s));

  // Each of these asks the server again and replays the mirror, which now
  // holds hw_rec from the line above.
  const char* resyncs[] = {"INI\n", "hello\n", "\r\n", "INIT\r\n"};
  for (const char* line : resyncs) {
    size_t before = frames().size();
    toSurface(line);
    // The mirror replay must reach the surface before the object-form INIT request is checked on
    // the server side.
    EXPECT_TRUE(surfaceShows("{\"hw_rec\":1}\n")) << line;
    auto got = waitForFrames(before + 1);
    EXPECT_EQ(got.back(), initObjectRequest) << line;
  }
  std::string out = bridge->out();
  size_t incomplete = 0;
  // The first search needs the full report; later ones match the shorter prefix, and three lines
  // counted shows "INIT\r\n" was taken as a real INIT.
  for (size_t at = out.find("Incomplete message received from fader, re-sending init\n"); at != std::string::npos;
       at = out.find("Incomplete message received", at + 1))
    ++incomplete;
  EXPECT_EQ(incomplete, 3u) << "INIT itself is no incomplete line";
}

// Noise on the serial line makes every line a request for the whole state.
TEST_F(BridgeBoard, NoisySurfaceAsksForTheStateAtMostOnceASecond) {
  startConnected();
  constexpr int lines = 2000;
  std::string noise;
  // Each line starts with bytes that are not JSON, then a number that keeps the lines distinct.
  for (int i = 0; i < lines; ++i) noise += "\x01\xfe" + std::to_string(i) + "\n";
  toSurface(noise);
  // Leaves time for the burst to be read and for the request for its last line, due up to a second
  // later.
  std::this_thread::sleep_for(2500ms);
  auto seen = messages();
  // One at once, at most one more for each second of the burst, and one
  // after it for its last line.
  long requests = std::count(seen.begin(), seen.end(), initObjectRequest);
  EXPECT_GE(requests, 2);
  EXPECT_LE(requests, 4);

  std::string out = bridge->out();
  const std::string report = "Incomplete message received from fader, re-sending init\n";
  const std::string count = "Incomplete message received from fader: ";
  // Each incomplete line is either reported alone, at most 30 times, or summed in a count line;
  // adding the counts must give exactly 2000, so no line is lost or counted twice.
  size_t told = occurrences(out, report);
  EXPECT_LE(told, 30u);
  for (size_t at = out.find(count); at != std::string::npos; at = out.find(count, at + 1))
    told += std::stoul(out.substr(at + count.size()));
  EXPECT_EQ(told, size_t(lines)) << out.substr(0, 2000);
}

TEST_F(BridgeBoard, BadSurfaceInputIsReportedAndLosesNothing) {
  startConnected();
  serverCommand(R"(emit {"lock":"on"})");
  ASSERT_TRUE(surfaceShows("{\"lock\":\"on\"}\n"));

  struct Case {
    std::string line;
    std::string output;  // on standard output, or empty
  };
  const Case cases[] = {
      {"{\"slider.\":0.5}", "Cannot parse: {\"slider.\":0.5}\n"},
      {"{\"enc.x\":1}", "Cannot parse: {\"enc.x\":1}\n"},
      {"{\"slider.0\":0.5,\"slider.1\"}", "Cannot parse: {\"slider.0\":0.5,\"slider.1\"}\n"},
      {"{not json}", "Invalid message format: {not json}\n"},
      {"{\"x\":\"\xff\xfe\"}", "Cannot parse: {\"x\":\"\xff\xfe\"}\n"},  // not UTF-8: cannot be sent at all
      {"{\"slider.0\":\"0.5\",\"slider.1\":[1],\"enc.0\":null}", ""},
      {std::string("\x01\x02\x00\x7f{{", 7), "Incomplete message received from fader"},
      {std::string(70000, 'x'), "Incomplete message received from fader"},
  };
  for (const Case& c : cases) toSurface(c.line + "\n");
  // A valid fader line after all the bad ones shows that reading went on; the wait is long because
  // of the 70000-byte line.
  toSurface("{\"slider.0\":1}\n");
  ASSERT_TRUE(waitForFrame(eventFrame(R"({"i.0.mix":10.0})"), 10s)) << bridge->out();
  std::string out = bridge->out();
  for (const Case& c : cases)
    if (!c.output.empty()) {
      EXPECT_NE(out.find(c.output), std::string::npos) << c.output;
    }
  // The non-JSON line is reported twice: as an invalid format and as unparseable.
  EXPECT_NE(out.find("Cannot parse: {not json}\n"), std::string::npos);
  // No bad fader or encoder line may be forwarded raw to the server.
  for (const std::string& frame : frames()) {
    EXPECT_EQ(frame.find("slider"), std::string::npos) << frame;
    EXPECT_EQ(frame.find("enc."), std::string::npos) << frame;
  }
  // With a zero limit this checks only frames already received: the bad line went on to the server
  // as a JSON string.
  EXPECT_TRUE(waitForFrame(eventFrame(R"("{not json}")"), 0ms));

  // The mirror still holds what was validly set. (The resync may wait for
  // the second of the ones above to pass.)
  surfaceDrain();
  toSurface("INIT\n");
  std::string replay;
  // Collects the replay in 100 ms drains, up to 30 of them, until the fader level shows.
  for (int i = 0; i < 30 && replay.find("{\"i.0.mix\":10.0}\n") == std::string::npos; ++i) replay += surfaceDrain(100ms);
  EXPECT_NE(replay.find("{\"lock\":\"on\"}\n"), std::string::npos) << replay;
  EXPECT_NE(replay.find("{\"i.0.mix\":10.0}\n"), std::string::npos) << replay;
}

TEST_F(BridgeBoard, BadServerFramesAreReportedOrIgnored) {
  startConnected();
  const char* ignored[] = {"raw 3", "raw 40", "raw 0{\"sid\":\"x\"}", "raw 42", "raw 42[\"other\",{\"lock\":1}]",
                           "raw 42[\"message\"]", "raw 42{\"lock\":1}"};
  for (const char* command : ignored) serverCommand(command);
  // A frame cut off before its closing brackets.
  serverCommand("raw 42[\"message\",{\"lock\":\"a\"");
  // "bank" must be valid for the message to pass, so "lock":"b" is dropped with it.
  serverCommand(R"(emit {"bank":"x","lock":"b"})");
  serverCommand(R"(emit {"i.0.mute":true,"i.1.mute":null,"i.2.mute":[1],"i.3.mute":{"a":1}})");
  serverCommand(R"(emit {"cmd":"INIT"})");
  serverCommand(R"(emit {"cmd":"SAVE","lock":"c"})");
  serverCommand(R"(emit {"cmd":5,"i.0.solo":1})");
  serverCommand(R"(emit ["x",7])");
  // A 1 MiB value, whose message must still deliver "lock":"d".
  serverCommand("emit {\"big\":\"" + std::string(1 << 20, 'y') + "\",\"lock\":\"d\"}");
  serverCommand(R"(emit {"lock":"e"})");

  ASSERT_TRUE(surfaceShows("{\"lock\":\"e\"}\n")) << bridge->out();
  std::string out = bridge->out();
  EXPECT_NE(out.find("Invalid message: 42[\"message\",{\"lock\":\"a\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Invalid message format: {\"bank\":\"x\",\"lock\":\"b\"}\n"), std::string::npos) << out;
  // The first pair of the bad message stays applied; the rest is dropped.
  EXPECT_EQ(surfaceSeen.substr(7), "{\"i.0.solo\":1}\n{\"lock\":\"d\"}\n{\"lock\":\"e\"}\n");
  // No invalid-message report follows the one about "bank"; the later frames are handled silently.
  EXPECT_EQ(out.find("Invalid message", out.find("format: {\"bank\"") + 1), std::string::npos) << out;
}

TEST_F(BridgeBoard, TrafficFromBothSidesAtOnceKeepsEveryValue) {
  startConnected();
  constexpr int count = 300;
  // Writes straight to the master side from a second thread, so surface lines and server events
  // overlap; a short write ends the thread.
  std::thread surfaceSide([&] {
    for (int i = 0; i < count; ++i) {
      std::string line = "{\"slider." + std::to_string(i % 9) + "\":0.5}\n";
      if (write(surface.master, line.data(), line.size()) != ssize_t(line.size())) return;
    }
  });
  for (int i = 0; i < count; ++i) serverCommand("emit {\"P." + std::to_string(i) + ".color\":" + std::to_string(i) + "}");
  surfaceSide.join();
  ASSERT_TRUE(surfaceShows("{\"P." + std::to_string(count - 1) + ".color\":" + std::to_string(count - 1) + "}\n", 10s));
  // The INIT request plus one frame for each of the 300 fader lines.
  ASSERT_EQ(waitForFrames(count + 1, 10s).size(), size_t(count + 1));

  toSurface("INIT\n");
  ASSERT_TRUE(waitForFrame(initObjectRequest));
  std::string replay = surfaceDrain();
  for (int i = 0; i < count; ++i) {
    std::string line = "{\"P." + std::to_string(i) + ".color\":" + std::to_string(i) + "}\n";
    EXPECT_NE(replay.find(line), std::string::npos) << line;
  }
  // Every slider was set to 0.5, which the fader test maps to -11.0603585095; five of the mapped
  // keys are checked in the replay.
  for (const char* mix : {"i.0.mix", "i.3.mix", "p.2.mix", "s.mix", "m.mix"})
    EXPECT_NE(replay.find(std::string("{\"") + mix + "\":-11.0603585095}\n"), std::string::npos) << mix;
}

TEST_F(BridgeBoard, TerminationWhileTheServerIsDownExitsCleanly) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    // No server is started, so the bridge is up but disconnected.
    startBridge();
    ASSERT_TRUE(surfaceShows("\n\nINIT\n"));
    ASSERT_TRUE(bridge->waitForOutput("Disconnected websocket.\n", 2s));
    // SIGPIPE must not end the bridge; the next line checks that it is still running.
    bridge->sendSignal(SIGPIPE);
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(bridge->running());
    bridge->sendSignal(sig);
    auto result = bridge->wait(5s);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(occurrences(result.out, "Termination detected\n"), 1u);
    // Shutting down while disconnected must not print a second disconnect line.
    EXPECT_EQ(occurrences(result.out, "Disconnected websocket.\n"), 1u);
  }
}

TEST_F(BridgeBoard, PingGoesOutAtOnceWhenTheServerComesBackAfterTenSeconds) {
  startBridge();
  ASSERT_TRUE(bridge->waitForOutput("Disconnected websocket.\n", 2s));
  // The server returns only after the 10 s ping interval has already passed.
  std::this_thread::sleep_for(10500ms);
  startServer();
  ASSERT_TRUE(waitForFrame(initRequest, 3s));
  EXPECT_TRUE(waitForFrame("2", 1s));
  // Exactly the INIT request and the ping, sent right after connecting rather than a full interval
  // later.
  EXPECT_EQ(frames().size(), 2u);
}

TEST_F(BridgeBoard, SurfaceThatCannotBeOpenedEndsOnlyItsThread) {
  startServer();
  // GD32_TTY points the surface thread at a device that does not exist.
  startBridge({"GD32_TTY=/dev/ttyNONE"});
  ASSERT_TRUE(waitForFrame(initRequest));
  EXPECT_TRUE(bridge->waitForOutput("Error opening UART: ", 1s, true)) << bridge->err();
  bridge->sendSignal(SIGINT);
  auto result = bridge->wait(5s);
  // After the surface thread ends, the bridge still exits with code 0 on SIGINT.
  EXPECT_EQ(result.exitCode, 0) << "timed out: " << result.timedOut << "\n" << result.err;
}

double cpuSeconds(pid_t pid) {
  std::string stat = sandbox::readFile("/proc/" + std::to_string(pid) + "/stat");
  // The command name in parentheses may contain spaces, so parsing starts after the last ')' and
  // its space, at field 3.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  // Skips fields 3 to 13, so the next two reads are utime and stime, fields 14 and 15, in clock
  // ticks.
  for (int i = 3; i < 14; ++i) fields >> field;
  long user = 0, system = 0;
  fields >> user >> system;
  return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

TEST_F(BridgeBoard, SurfaceThatHangsUpIsWaitedForWithoutSpinning) {
  startConnected();
  // Closing the master hangs up the surface's serial line under the running bridge.
  close(surface.master);
  surface.master = -1;
  double before = cpuSeconds(bridge->pid());
  std::this_thread::sleep_for(1s);
  // Under 0.5 s of CPU across one second of wall time shows the bridge waits rather than retrying
  // in a loop.
  EXPECT_LT(cpuSeconds(bridge->pid()) - before, 0.5);
  serverCommand(R"(emit {"lock":1})");
  // The next write towards the closed surface fails and is reported.
  EXPECT_TRUE(bridge->waitForOutput("UART write failed\n", 2s)) << bridge->out();
}

TEST_F(BridgeBoard, ScreenBrightnessRewritesTheBacklightFromEitherSide) {
  const std::string folder = "/sys/devices/platform/backlight/backlight/backlight";
  const std::string backlight = folder + "/brightness";
  auto backlightShows = [&](const std::string& level) {
    for (int i = 0; i < 200 && sandbox::readFile(backlight) != level; ++i) std::this_thread::sleep_for(10ms);
    return sandbox::readFile(backlight) == level;
  };
  sandbox::writeFile(backlight, "0");
  startConnected();

  serverCommand(R"(emit {"settings.brightness.screen":0.5})");
  EXPECT_TRUE(surfaceShows("{\"settings.brightness.screen\":0.5}\n"));
  // 0.5 is written to the backlight as 1216; the next line checks the same value in the trace.
  EXPECT_TRUE(backlightShows("1216"));
  EXPECT_TRUE(bridge->waitForOutput("PWM screen brightness: 1216\n", 1s));

  // A string cannot be converted: the message is reported and goes no further.
  serverCommand(R"(emit {"settings.brightness.screen":"0.5"})");
  serverCommand(R"(emit {"lock":1})");
  ASSERT_TRUE(surfaceShows("{\"lock\":1}\n"));
  EXPECT_TRUE(bridge->waitForOutput("Invalid message format: {\"settings.brightness.screen\":\"0.5\"}\n", 0ms));
  EXPECT_EQ(sandbox::readFile(backlight), "1216");

  // From the surface too, and every time, even at the same level.
  for (int round = 0; round < 2; ++round) {
    // Resetting the file to "-" makes a second write of the same level observable.
    sandbox::writeFile(backlight, "-");
    toSurface("{\"settings.brightness.screen\":1}\n");
    EXPECT_TRUE(backlightShows("4096")) << round;
  }

  // Without the file only the trace line is left; the value is still
  // mirrored and forwarded.
  sandbox::removePath(backlight);
  // The folder is removed too, so the bridge has nowhere to write.
  sandbox::removePath(folder);
  serverCommand(R"(emit {"settings.brightness.screen":0.25})");
  EXPECT_TRUE(surfaceShows("{\"settings.brightness.screen\":0.25}\n"));
  EXPECT_TRUE(bridge->waitForOutput("PWM screen brightness: 491\n", 1s));
  toSurface("INIT\n");
  EXPECT_TRUE(surfaceShows("{\"settings.brightness.screen\":0.25}\n"));
  // The bridge does not recreate the missing file.
  EXPECT_NE(access(backlight.c_str(), F_OK), 0);
}

// Register addresses matching those in the Bluetooth test: offset 0x00 configures PG0-7, 0x04
// configures PH8-15, 0x10 is data, 0x14 drive and 0x1C pull.
constexpr uint32_t portG = 0x01C208D8, portH = 0x01C208FC;

TEST_F(BridgeBoard, ModuleIsHeldOffAtEveryStartAndIsolatedOncePerBoot) {
  for (bool bootMarker : {false, true}) {
    SCOPED_TRACE(bootMarker ? "restart in the same boot" : "first start since boot");
    if (bootMarker)
      sandbox::writeFile("/tmp/.bt-was-disabled-startup", "1");
    else
      sandbox::removePath("/tmp/.bt-was-disabled-startup");
    // The module running: PH12 released (input, high); PG5-7 on their serial function.
    sandbox::setDevMemWord(portH + 0x04, 0x00000000);
    // All of port H's data, drive and pull bits are set, so a changed word shows exactly which
    // bits the bridge cleared.
    sandbox::setDevMemWord(portH + 0x10, 0xFFFFFFFF);
    sandbox::setDevMemWord(portH + 0x14, 0xFFFFFFFF);
    sandbox::setDevMemWord(portH + 0x1C, 0xFFFFFFFF);
    // PG5, PG6 and PG7 on function 4 in bits 20-31.
    sandbox::setDevMemWord(portG + 0x00, 0x44400000);
    sandbox::setDevMemWord(portG + 0x14, 0x00005400);
    sandbox::setDevMemWord(portG + 0x1C, 0x00000000);

    startBridge();
    ASSERT_TRUE(surfaceShows("\n\nINIT\n"));
    bridge->sendSignal(SIGTERM);
    auto result = bridge->wait(5s);
    EXPECT_EQ(result.exitCode, 0) << "timed out: " << result.timedOut << "\n" << result.err;

    // PH12 occupies bits 16-19 of config 1, so "output" (1) reads 0x00010000.
    EXPECT_EQ(sandbox::devMemWord(portH + 0x04), 0x00010000u) << "PH12 is an output";
    // Data bit 12 cleared from all ones gives 0xFFFFEFFF.
    EXPECT_EQ(sandbox::devMemWord(portH + 0x10), 0xFFFFEFFFu) << "driven low, other pins untouched";
    // PH12's two-bit field in bits 24-25 cleared from all ones gives 0xFCFFFFFF; the pull word
    // below works the same way.
    EXPECT_EQ(sandbox::devMemWord(portH + 0x14), 0xFCFFFFFFu) << "drive 0";
    EXPECT_EQ(sandbox::devMemWord(portH + 0x1C), 0xFCFFFFFFu) << "no pull";
    if (bootMarker) {
      // With the boot marker present, port G keeps the values set before the start.
      EXPECT_EQ(sandbox::devMemWord(portG + 0x00), 0x44400000u);
      EXPECT_EQ(sandbox::devMemWord(portG + 0x1C), 0x00000000u);
    } else {
      EXPECT_EQ(sandbox::devMemWord(portG + 0x00), 0x00000000u) << "PG5-7 inputs";
      EXPECT_EQ(sandbox::devMemWord(portG + 0x14), 0x00000000u);
      // Pull 2 in each two-bit field of PG5, PG6 and PG7 (bits 10-15) gives 0xA800.
      EXPECT_EQ(sandbox::devMemWord(portG + 0x1C), 0x0000A800u) << "PG5-7 pull 2";
    }
    // The marker holds "1" after either start.
    EXPECT_EQ(sandbox::readFile("/tmp/.bt-was-disabled-startup"), "1");
    // Marks all surface output seen so far as consumed, so the next round must see the new
    // bridge's INIT.
    surfaceCursor = surfaceSeen.size();
  }
}

// Before anything else, so no thread starts and no marker is written.
TEST(Knobwire, WithoutTheWindowAbortsBeforeAnything) {
  sandbox::removePath("/tmp/.bt-was-disabled-startup");
  // A plain TEST, so BridgeBoard's SetUp does not run before this start.
  auto result = sandbox::runProcess({KNOBWIRE});
  EXPECT_EQ(result.signal, SIGABRT);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Error: Unable to map memory\n");
  // The abort comes before the boot marker is written.
  EXPECT_NE(access("/tmp/.bt-was-disabled-startup", F_OK), 0);
}

}  // namespace
