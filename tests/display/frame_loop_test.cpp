// When the loop presents, read from its own counters with the real window.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "frame_loop.h"
#include "gl_backend.h"
#include "gl_screen.h"
#include "wall_clock.h"
#include "websocket_server.h"
#include "ws_client.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

const std::string frame = R"({"obj":"ctx","call":"drawFrame","args":[]})";
const std::string rect = R"({"call":"fillRect","args":[0,0,10,10]})";

class Loop : public testing::Test {
 protected:
  GlScreen screen;
  FrameLoop loop{screen.canvas, screen.window, false};
  PipeReader noPipe;  // never opened: every drain finds nothing
  MessageQueue queue;

  Loop() { loop.lastPresentMs = wallClockMs(); }
  std::string pass(std::vector<std::string> messages) {
    for (auto& m : messages) queue.push(m);
    CaptureStdout();
    runPass(loop, noPipe, queue);
    return GetCapturedStdout();
  }
};

TEST_F(Loop, PresentsOncePerBatchAtTheLastBoundaryAndOnlyWhenNeeded) {
  pass({"[" + rect + "," + frame + "," + rect + "," + frame + "," + rect + "," + frame + "]"});
  EXPECT_EQ(loop.presentedFrames, 1);
  EXPECT_EQ(loop.pendingCount, 0);

  pass({rect, frame, rect, rect, frame});
  EXPECT_EQ(loop.presentedFrames, 2);

  // Nothing drawn since the last present: the frame is ended, not shown.
  pass({frame, frame});
  EXPECT_EQ(loop.presentedFrames, 2);

  pass({rect, rect});
  EXPECT_EQ(loop.pendingCount, 2);
  EXPECT_EQ(loop.presentedFrames, 2);
  // A failed command does not count.
  EXPECT_NE(pass({R"({"call":"fillRect","args":[1]})"}), "");
  EXPECT_EQ(loop.pendingCount, 2);
}

TEST_F(Loop, PresentsAnywayAfter251Milliseconds) {
  pass({});
  EXPECT_EQ(loop.presentedFrames, 0);
  loop.lastPresentMs = wallClockMs() - 251;
  pass({});
  EXPECT_EQ(loop.presentedFrames, 1);
  EXPECT_GE(loop.lastPresentMs, wallClockMs() - 100);

  // A clock set back pauses it until the clock passes the last present again.
  loop.lastPresentMs = wallClockMs() + 60000;
  pass({});
  pass({});
  EXPECT_EQ(loop.presentedFrames, 1);
}

TEST_F(Loop, AFailedForegroundCommandStillTurnsTheOverlayOn) {
  std::string bad = R"({"obj":"fctx","call":"fillRect","args":[]})";
  std::string printed = pass({bad, frame});
  EXPECT_EQ(printed, "Exception: index out of bounds\n   command: " + bad + "\nOverlay ON\n");
  EXPECT_EQ(loop.presentedFrames, 1);
  EXPECT_TRUE(screen.canvas.overlayOn);
  EXPECT_EQ(pass({frame}), "");
  EXPECT_EQ(loop.presentedFrames, 1);
}

// Frames merged into one hand their work to the renderer and wait for it
// once it reaches the cap, instead of queueing it all until the present.
TEST_F(Loop, MergedFramesWaitForTheRendererAtTheCap) {
  std::string frames;
  for (int i = 0; i < 20000; ++i)
    frames += (frames.empty() ? "[" : ",") + std::string(R"({"call":"fillRect","args":[)") + std::to_string(i % 1000) +
              ",10,5,5]}";
  frames += "]";
  MessageDocument document;
  loop.lastPresentMs = wallClockMs() + 60000;  // however long a slow build takes
  walkBatch(loop, buildBatch({frames}, document));
  EXPECT_EQ(loop.presentedFrames, 0);
  EXPECT_LT(workInFlight(screen.canvas.vg), maxWorkInFlight);
  EXPECT_GT(workInFlight(screen.canvas.vg), maxWorkInFlight / 8) << "too little work to reach the cap";
}

// Frames merged in one pass are shown at an earlier boundary once their work
// has made the renderer wait, so that many small frames keep the screen
// moving; frames whose work a full-screen fill drops stay merged.
TEST_F(Loop, FramesThatMadeTheRendererWaitAreShownAtTheNextBoundary) {
  std::string small, covering;
  for (int i = 0; i < 5000; ++i) {
    std::string at = std::to_string(i % 1000);
    small += (small.empty() ? "[" : ",") + std::string(R"({"call":"fillRect","args":[)") + at + ",10,5,5]}," + frame;
    covering += (covering.empty() ? "[" : ",") + std::string(R"({"call":"fillRect","args":[0,0,1024,600]},)") +
                R"({"call":"fillRect","args":[)" + at + ",10,5,5]}," + frame;
  }
  MessageDocument document;
  loop.lastPresentMs = wallClockMs() + 60000;  // however long a slow build takes
  walkBatch(loop, buildBatch({covering + "]"}, document));
  EXPECT_EQ(loop.presentedFrames, 1);
  walkBatch(loop, buildBatch({small + "]"}, document));
  EXPECT_GT(loop.presentedFrames, 2);
  EXPECT_LT(loop.presentedFrames, 1000) << "shown without need";
}

// A batch that takes long without a frame boundary, a giant message above
// all, is shown as it goes, as the forced present shows a slow writer's.
TEST_F(Loop, ALongBatchIsShownAsItGoes) {
  // Small fills, doubled until there are enough to take long.
  for (int count = 16000; count <= 1024000; count *= 2) {
    std::string fills;
    for (int i = 0; i < count; ++i)
      fills += (fills.empty() ? "[" : ",") + std::string(R"({"call":"fillRect","args":[)") + std::to_string(i % 1000) +
               ",10,5,5]}";
    MessageDocument document;
    CommandBatch batch = buildBatch({fills + "]"}, document);
    int64_t before = loop.presentedFrames, start = wallClockMs();
    walkBatch(loop, batch);
    int64_t took = wallClockMs() - start;
    if (took < 800) continue;
    EXPECT_GE(loop.presentedFrames - before, 2) << count << " fills in " << took << " ms";
    EXPECT_LT(wallClockMs() - loop.lastPresentMs, took / 2);
    return;
  }
  FAIL() << "never slow enough to tell";
}

// What cannot be drawn is reported per message up to a screenful, then
// counted in one line; each message has its own allowance.
TEST_F(Loop, ReportsAboutOneMessageStopAtAScreenfulAndCountTheRest) {
  auto many = [](int n, const std::string& element) {
    std::string text;
    for (int i = 0; i < n; ++i) text += (text.empty() ? "[" : ",") + element;
    return text + "]";
  };
  auto lines = [](int n, const std::string& line) {
    std::string text;
    for (int i = 0; i < n; ++i) text += line;
    return text;
  };
  const std::string bad = R"({"call":"fillRect","args":[1]})";
  const std::string failed = "Exception: index out of bounds\n   command: " + bad + "\n";
  const std::string zeros = many(100000, "0");
  struct Case {
    const char* name;
    std::vector<std::string> messages;
    std::string printed;
  } cases[] = {
      {"bare elements", {zeros},
       "unknown command: " + zeros + lines(reportsPerMessage, "0\n") + "... and 99980 more reports about this message\n"},
      {"failing commands", {many(25, bad)}, lines(reportsPerMessage, failed) + "... and 5 more reports about this message\n"},
      {"a screenful exactly", {many(reportsPerMessage, R"({"call":"nope"})")},
       lines(reportsPerMessage, "{\"call\":\"nope\"}\n")},
      {"each message its own", {many(21, bad), many(21, bad)},
       lines(2, lines(reportsPerMessage, failed) + "... and 1 more reports about this message\n")},
  };
  for (const Case& row : cases) EXPECT_EQ(pass(row.messages), row.printed) << row.name;
}

// On Wayland every command is drawn into two frames, and until three frames
// are up everything since start-up is replayed, even across a document trim.
TEST_F(Loop, WaylandReplaysFromDocumentsItKeepsAlive) {
  loop.isWayland = true;
  std::string padded = R"({"call":"fillRect","args":[0,0,10,10],"pad":")" + std::string(maxPassBytes + 1000, 'p') + "\"}";
  // Parsing it may take a slow build past the forced present.
  loop.lastPresentMs = wallClockMs() + 60000;
  pass({padded, frame});
  EXPECT_EQ(loop.presentedFrames, 0) << "the padded message fills the pass, the frame waits for the next one";
  pass({});
  EXPECT_EQ(loop.presentedFrames, 1);
  EXPECT_EQ(loop.replayList.size(), 1u);
  EXPECT_EQ(loop.replayDocuments.size(), 1u);
  EXPECT_NE(loop.replayDocuments[0], loop.document);  // trimmed, still held

  pass({frame});  // replayed content alone makes a present due
  EXPECT_EQ(loop.presentedFrames, 2);
  pass({rect, frame});
  EXPECT_EQ(loop.presentedFrames, 3);
  EXPECT_TRUE(loop.replayList.empty());
  EXPECT_TRUE(loop.replayDocuments.empty());
  pass({frame});
  EXPECT_EQ(loop.presentedFrames, 3);
}

// Passes of an idle loop, counted while another thread sends a frame a while
// into them and, once it is shown, ends the last pass's sleep with pipe
// bytes. A loop that sleeps until there is work needs three passes: one
// asleep, one that draws, one asleep again; one that looks every few
// milliseconds needs over a hundred. Should the frame never wake the loop,
// the test says so after a while instead of hanging.
class IdleLoop : public Loop {
 protected:
  char dir[24] = "/tmp/idle_loop_XXXXXX";
  std::string path;
  PipeReader pipe;

  IdleLoop() {
    EXPECT_NE(mkdtemp(dir), nullptr);
    path = std::string(dir) + "/pipe";
    pipe.open(path.c_str());
    loop.passCount = 10;     // the start-up passes are over
    loop.presentedFrames = 1;  // and so is the first present, which is forced
  }
  ~IdleLoop() override {
    unlink(path.c_str());
    rmdir(dir);
  }

  void writeToPipe(const std::string& line) {
    int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    EXPECT_EQ(write(writer, line.data(), line.size()), ssize_t(line.size()));
    close(writer);  // leaves the pipe without writers
  }

  int passesUntilShown(const std::function<void()>& send, int delayMs = 300) {
    int64_t before = loop.presentedFrames;
    std::atomic<bool> done{false};
    bool presentedEarly = false, shown = false;
    std::thread sender([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      presentedEarly = loop.presentedFrames != before;
      send();
      for (int i = 0; i < 200 && !shown; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        shown = loop.presentedFrames != before;
      }
      done = true;
      writeToPipe("\n");
    });
    int passes = 0;
    CaptureStdout();
    while (!done) {
      runPass(loop, pipe, queue);
      ++passes;
    }
    GetCapturedStdout();
    sender.join();
    EXPECT_FALSE(presentedEarly) << "presented while there was nothing new to show";
    EXPECT_TRUE(shown) << "the frame did not end the sleep";
    EXPECT_EQ(loop.presentedFrames, before + 1);
    return passes;
  }
};

TEST_F(IdleLoop, SleepsUntilAFrameComesThroughThePipeOrAWebSocket) {
  std::string drawn = "[" + rect + "," + frame + "]";
  EXPECT_LE(passesUntilShown([&] { writeToPipe(drawn + "\n"); }), 4);

  // The pipe's writer has gone meanwhile, which must not wake the loop.
  startServer(queue, 8011);
  {
    WsClient client;
    EXPECT_LE(passesUntilShown([&] { client.send(drawn); }), 4);
  }
  stopServer();
}

// Drawing without a frame is shown by the forced present, for which the
// loop sleeps.
TEST_F(IdleLoop, SleepsUntilTheForcedPresentWhenSomethingWaitsToBeShown) {
  loop.lastPresentMs = wallClockMs();
  queue.push(rect);
  EXPECT_LE(passesUntilShown([] {}, 0), 4);
}

}  // namespace
