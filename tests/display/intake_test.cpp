// The display server's intake without a screen: argument accessors, the pipe
// line accumulator, and how a pass's messages become a batch.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <stdexcept>
#include <string>
#include <vector>

#include "arguments.h"
#include "command_batch.h"
#include "dispatcher.h"
#include "message_queue.h"
#include "pipe_reader.h"

namespace {

using namespace std::string_literals;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Parses a literal for the accessor tests; a parse error fails the test with the text shown but
// still returns the document, so the cases that follow report their own failures too.
rapidjson::Document parsed(const char* text) {
  rapidjson::Document d;
  d.Parse(text);
  EXPECT_FALSE(d.HasParseError()) << text;
  return d;
}

// Runs the read and returns the text of the std::runtime_error it throws, or "no error" when it
// returns normally; any other exception type leaves the test.
std::string errorOf(auto&& read) {
  try {
    read();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "no error";
}

// The array has thirteen elements, indexes 0 to 12; the last three sit just outside int32, below
// it, and at the uint64 maximum, so getstr must print integers whole rather than through a float.
TEST(Accessors, ReadNumbersStringsAndRaiseTheFixedTexts) {
  auto args = parsed(R"([7, -7, 2.5, 1e2, null, true, false, "s", [1], {"a":1}, 4294967295, -9000000000,
                         18446744073709551615])");
  EXPECT_EQ(getf(args, 0), 7.0f);
  EXPECT_EQ(getf(args, 2), 2.5f);
  // As expected here, getf reads null as 0 and booleans as 1 or 0, rather than failing on them.
  EXPECT_EQ(getf(args, 4), 0.0f);
  EXPECT_EQ(getf(args, 5), 1.0f);
  EXPECT_EQ(getf(args, 6), 0.0f);
  // -9000000000 is out of int range, and the comparison is with the nearest float to it.
  EXPECT_EQ(getf(args, 11), -9e9f);

  struct StrCase {
    int index;
    std::string text;
  };
  // The expected texts show the formatting rule: integers print without a fraction, doubles with
  // six decimals (1e2 parses as a double, hence "100.000000"), null as empty and booleans as
  // words.
  for (auto [index, text] : std::vector<StrCase>{{0, "7"},
                                                 {1, "-7"},
                                                 {2, "2.500000"},
                                                 {3, "100.000000"},
                                                 {4, ""},
                                                 {5, "true"},
                                                 {6, "false"},
                                                 {7, "s"},
                                                 {10, "4294967295"},
                                                 {11, "-9000000000"},
                                                 {12, "18446744073709551615"}})
    EXPECT_EQ(getstr(args, index), text) << "index " << index;
  // gets accepts only strings, but null reads as an empty string, as getstr does.
  EXPECT_EQ(gets(args, 7), "s");
  EXPECT_EQ(gets(args, 4), "");

  struct ErrorCase {
    std::function<void()> read;
    const char* text;
  };
  // getf's messages carry no prefix while gets, getstr and val2sv name themselves; -1 and 13 both
  // fall outside the thirteen elements.
  const std::vector<ErrorCase> errors{
      {[&] { getf(args, 13); }, "index out of bounds"},
      {[&] { getf(args, -1); }, "index out of bounds"},
      {[&] { getstr(args, 99); }, "index out of bounds"},
      {[&] { gets(args, 13); }, "index out of bounds"},
      {[&] { getf(args, 7); }, "invalid type; number expected"},
      {[&] { getf(args, 8); }, "invalid type; number expected"},
      {[&] { gets(args, 0); }, "gets: invalid type; string expected"},
      {[&] { getstr(args, 8); }, "getstr: invalid type; string expected"},
      {[&] { getstr(args, 9); }, "getstr: invalid type; string expected"},
      {[&] { val2sv(args[9], "a"); }, "val2sv: invalid type; string expected"},
  };
  for (size_t i = 0; i < errors.size(); ++i) EXPECT_EQ(errorOf(errors[i].read), errors[i].text) << "case " << i;

  // With a duplicate key the first member wins; a null value and a missing key both read as "".
  auto object = parsed(R"({"call":"first","call":"second","obj":null})");
  EXPECT_EQ(val2sv(object, "call"), "first");
  EXPECT_EQ(val2sv(object, "obj"), "");
  EXPECT_EQ(val2sv(object, "missing"), "");
}

// The cases pin the hash as h = h * 31 + byte with bytes taken as signed: "\xff" is -1, giving all
// ones, and "a\xff" is 97 * 31 - 1.
TEST(NameHash, IsThePolynomialOverSignedBytes) {
  EXPECT_EQ(nameHash64("clearRect"), 0x00004F94B43E95D1ull);
  EXPECT_EQ(nameHash64(""), 0u);
  EXPECT_EQ(nameHash64("\xff"), ~0ull);  // byte -1
  EXPECT_EQ(nameHash64("a\xff"), 97ull * 31 - 1);
  // Known calls are matched case-sensitively, and drawFrame is not among them.
  EXPECT_TRUE(isKnownCall("fillRect"));
  EXPECT_FALSE(isKnownCall("fillrect"));
  EXPECT_FALSE(isKnownCall("drawFrame"));
  // The hash alone would take this for "fillRect".
  EXPECT_EQ(nameHash64("fimMRect"), nameHash64("fillRect"));
  // The collision holds because "fimM" and "fill" agree on their first two letters and then 'm' *
  // 31 + 'M' = 109 * 31 + 77 = 3456 = 108 * 31 + 108 = 'l' * 31 + 'l'; isKnownCall must therefore
  // compare the name as well.
  EXPECT_FALSE(isKnownCall("fimMRect"));
}

// One accumulator is fed every chunk in order, and the queue is emptied after each chunk, so a
// line begun in one chunk is finished in a later one. Brackets make empty or blank messages
// visible in comparisons.
std::vector<std::string> feedAll(LineAccumulator& lines, const std::vector<std::string>& chunks) {
  MessageQueue queue;
  std::vector<std::string> out;
  for (const std::string& chunk : chunks) {
    lines.feed(chunk.data(), chunk.size(), queue);
    for (auto& m : queue.takeAll()) out.push_back("[" + m + "]");
  }
  return out;
}

TEST(PipeLines, CollectAcrossReadsAndSkipEmptyLines) {
  LineAccumulator lines;
  // The first read completes one line and leaves the 7 bytes of {"b" waiting until the next read
  // brings the rest.
  EXPECT_EQ(feedAll(lines, {"{\"a\":1}\n{\"b\"", ":2}"}), std::vector<std::string>{"[{\"a\":1}]"});
  EXPECT_EQ(lines.pendingBytes(), 7u);
  // Empty lines yield nothing, only \n ends a line, so "\r\n" yields "\r", and a zero byte stays
  // inside its line; the s suffix keeps the \0 in the literals.
  EXPECT_EQ(feedAll(lines, {"\n\n\n\n", "\r\n", "x\0y\n"s}),
            (std::vector<std::string>{"[{\"b\":2}]", "[\r]", "[x\0y]"s}));
}

TEST(PipeLines, ARunawayLineIsDroppedOnceAndTheNextLineSurvives) {
  // With a limit of 8, "12345678" just fits; "123456789", the 100000 z's and "tail" form one line
  // that is dropped with a single report, nothing of it stays pending, and "next" comes through.
  LineAccumulator lines(8);
  CaptureStdout();
  auto got = feedAll(lines, {"12345678\n", "123456789", std::string(100000, 'z'), "tail\nnext\n"});
  std::string printed = GetCapturedStdout();
  EXPECT_EQ(got, (std::vector<std::string>{"[12345678]", "[next]"}));
  EXPECT_EQ(printed, "Pipe line longer than 8 bytes dropped\n");
  EXPECT_EQ(lines.pendingBytes(), 0u);
}

// Reads cut lines anywhere: wherever the stream is cut, and byte by byte,
// the same lines come out and the same runaway line is dropped once.
TEST(PipeLines, TheSameLinesWhereverReadsCutTheStream) {
  // Lines: ab, 1234, the runaway 123456789, an empty line, 12345678 at exactly the limit, zz with
  // a zero byte, and cd.
  const std::string stream = "ab\n1234\n123456789\n\n12345678\nzz"s + "\0\n"s + "cd\n";
  const std::vector<std::string> expected{"[ab]", "[1234]", "[12345678]", "[zz\0]"s, "[cd]"};
  const std::string dropped = "Pipe line longer than 8 bytes dropped\n";
  std::vector<std::vector<std::string>> cuts{{stream}};
  // Every two-piece split from position 1 up to the last byte, besides one read of the whole
  // stream and one read per byte.
  for (size_t at = 1; at < stream.size(); ++at) cuts.push_back({stream.substr(0, at), stream.substr(at)});
  std::vector<std::string> bytes;
  for (char c : stream) bytes.push_back(std::string(1, c));
  cuts.push_back(bytes);
  for (const auto& chunks : cuts) {
    // A two-chunk case is labelled by its cut position, the others by how many reads they take.
    SCOPED_TRACE(chunks.size() == 2 ? "cut after " + std::to_string(chunks[0].size()) : std::to_string(chunks.size()) + " reads");
    LineAccumulator lines(8);
    CaptureStdout();
    EXPECT_EQ(feedAll(lines, chunks), expected);
    EXPECT_EQ(GetCapturedStdout(), dropped);
  }
}

// Each row: the messages of one pass, the entries built (compact JSON, " *"
// for a frame boundary) and what was printed.
struct BatchCase {
  const char* name;
  std::vector<std::string> messages;
  std::vector<std::string> entries;
  std::string printed;
};

// The report for a message that raised: the exception text, then the whole message indented on its
// own line.
std::string failure(const std::string& what, const std::string& message) {
  return "Exception: " + what + "\n   command: " + message + "\n";
}

const std::string threeWithBadObj = R"([{"call":"a"},{"obj":5,"call":"b"},{"call":"c"}])";
const std::string scalarThenFrame = R"([1,{"obj":"ctx","call":"drawFrame","args":[]}])";
// 600 levels, beyond the 512 that the cases below allow.
const std::string deep = std::string(600, '[') + std::string(600, ']');

// A message that fails to parse, or whose top level is a scalar, builds nothing. Each array
// element becomes an entry, and non-object elements produce one "unknown command" line naming the
// whole message. A bad obj keeps the entries built before it and loses the rest. drawFrame marks a
// boundary for ctx and fctx alike, matched exactly. Depth counts the outer array, so 512 levels
// pass and give 511-level entries.
const std::vector<BatchCase> batchCases{
    {"carriage return only", {"\r"}, {}, failure("JSON parse error", "\r")},
    {"two values in one message", {"{\"call\":\"a\"}\n{\"call\":\"b\"}"}, {},
     failure("JSON parse error", "{\"call\":\"a\"}\n{\"call\":\"b\"}")},
    {"trailing garbage", {"{} x"}, {}, failure("JSON parse error", "{} x")},
    {"empty text", {""}, {}, failure("JSON parse error", "")},
    {"comments are not JSON", {"{} // hi"}, {}, failure("JSON parse error", "{} // hi")},
    {"bare number", {"42"}, {}, failure("JSON is not an object", "42")},
    {"string", {"\"drawFrame\""}, {}, failure("JSON is not an object", "\"drawFrame\"")},
    {"empty array", {"[]"}, {}, ""},
    {"empty object", {"{}"}, {"{}"}, ""},
    {"blanks around", {" \t{\"call\":\"x\"}\r\n "}, {"{\"call\":\"x\"}"}, ""},
    {"text ends at a zero byte", {"{\"call\":\"x\"}\0junk"s}, {"{\"call\":\"x\"}"}, ""},
    {"scalar element", {scalarThenFrame}, {"1", R"({"obj":"ctx","call":"drawFrame","args":[]} *)"},
     "unknown command: " + scalarThenFrame},
    {"odd elements reported once", {"[1,\"a\",[],{}]"}, {"1", "\"a\"", "[]", "{}"}, "unknown command: [1,\"a\",[],{}]"},
    {"bad obj loses the rest", {threeWithBadObj}, {R"({"call":"a"})"},
     failure("val2sv: invalid type; string expected", threeWithBadObj)},
    {"bad call kind", {R"({"call":7})"}, {}, failure("val2sv: invalid type; string expected", R"({"call":7})")},
    {"fctx frame is a boundary", {R"({"obj":"fctx","call":"drawFrame"})"}, {R"({"obj":"fctx","call":"drawFrame"} *)"},
     ""},
    {"case matters", {R"({"call":"drawframe"})", R"({"call":"drawFrame "})"},
     {R"({"call":"drawframe"})", R"({"call":"drawFrame "})"}, ""},
    {"arrival order, each its own value",
     {R"({"call":"fillRect","args":[1]})", "oops", R"([{"call":"stroke"},{"call":"drawFrame"}])"},
     {R"({"call":"fillRect","args":[1]})", R"({"call":"stroke"})", R"({"call":"drawFrame"} *)"},
     failure("JSON parse error", "oops")},
    {"nested too deeply", {deep}, {}, failure("JSON nested too deeply", deep)},
    // However the parser is held to the depth, a text that is both too deep
    // and broken is reported as too deep, wherever it breaks.
    {"broken before it is too deep", {"[1,,2," + deep}, {}, failure("JSON nested too deeply", "[1,,2," + deep)},
    {"too deep, then broken", {std::string(600, '[') + "x"}, {}, failure("JSON nested too deeply", std::string(600, '[') + "x")},
    {"brackets in strings do not count", {"[\"" + std::string(600, '[') + "\"]"}, {"\"" + std::string(600, '[') + "\""},
     "unknown command: [\"" + std::string(600, '[') + "\"]"},
    {"deepest allowed", {std::string(512, '[') + std::string(512, ']')},
     {std::string(511, '[') + std::string(511, ']')}, "unknown command: " + std::string(512, '[') + std::string(512, ']')},
    {"one level more", {std::string(513, '{')}, {}, failure("JSON nested too deeply", std::string(513, '{'))},
    {"deep but allowed", {std::string(500, '[') + std::string(500, ']')},
     {std::string(499, '[') + std::string(499, ']')}, "unknown command: " + std::string(500, '[') + std::string(500, ']')},
};

// A fresh document for each row, so no case sees values parsed by another.
TEST(BuildBatch, TurnsMessagesIntoEntriesAndReports) {
  for (const BatchCase& row : batchCases) {
    MessageDocument document;
    CaptureStdout();
    CommandBatch batch = buildBatch(row.messages, document);
    std::string printed = GetCapturedStdout();
    std::vector<std::string> entries;
    for (const CommandEntry& e : batch) entries.push_back(toJsonText(e.value) + (e.frameBoundary ? " *" : ""));
    EXPECT_EQ(entries, row.entries) << row.name;
    EXPECT_EQ(printed, row.printed) << row.name;
  }
}

// The second argument appears to mark a busy pass: at 140 kB only an idle pass trims, while two
// more parses bring the document past 256 kB, which trims even when busy.
TEST(MessageDocument, TrimReplacesItButHoldersKeepTheOldValues) {
  auto document = std::make_shared<MessageDocument>();
  std::string big = "[\"" + std::string(140000, 'q') + "\"]";
  const JsonValue& kept = document->parse(big);
  auto holder = document;  // as the replay list holds it

  // Trimming swaps in a new document, and the holder keeps the old one alive, so `kept` still
  // reads its 140000 characters.
  trimDocument(document, true);  // 140 kB in use: only an idle pass trims
  EXPECT_EQ(document, holder);
  trimDocument(document, false);
  EXPECT_NE(document, holder);
  EXPECT_EQ(kept[0].GetStringLength(), 140000u);

  document->parse(big);
  document->parse(big);
  auto before = document;
  trimDocument(document, true);  // past 256 kB even a busy pass trims
  EXPECT_NE(document, before);
  EXPECT_LT(document->bytesInUse(), 1024u);
}

// takeAll hands back every message in push order and leaves the queue empty.
TEST(MessageQueue, TakesEverythingInOrder) {
  MessageQueue queue;
  queue.push("a");
  queue.push("b");
  EXPECT_EQ(queue.takeAll(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(queue.takeAll().empty());
}

// Messages are taken while the bytes taken so far stay under the budget, so the last may
// overshoot: with 6, "aaaa" (4 bytes) lets "bbbb" in for 8; with 4, "cccc" alone fills it; and a
// 12-byte message still comes out alone, as at least one always does.
TEST(MessageQueue, TakesUpToABudgetAndAtLeastOneMessage) {
  MessageQueue queue;
  for (const char* m : {"aaaa", "bbbb", "cccc", "dddddddddddd", "e"}) queue.push(m);
  EXPECT_EQ(queue.bytesWaiting(), 25u);
  EXPECT_EQ(queue.takeUpTo(6), (std::vector<std::string>{"aaaa", "bbbb"}));
  EXPECT_EQ(queue.takeUpTo(4), (std::vector<std::string>{"cccc"}));
  EXPECT_EQ(queue.takeUpTo(4), (std::vector<std::string>{"dddddddddddd"}));
  EXPECT_EQ(queue.bytesWaiting(), 1u);
  EXPECT_EQ(queue.takeUpTo(4), (std::vector<std::string>{"e"}));
  EXPECT_TRUE(queue.takeUpTo(4).empty());
}

// A pipe of its own in a fresh directory, with a writer that never blocks.
struct TestPipe {
  // The writer opens after the reader has the path open and is non-blocking, so a full pipe
  // answers EAGAIN instead of stalling the test.
  TestPipe() {
    EXPECT_NE(mkdtemp(dir), nullptr);
    path = std::string(dir) + "/pipe";
    reader.open(path.c_str());
    writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    EXPECT_GE(writer, 0);
  }
  // A test may close the writer itself and set it to -1, which this check respects.
  ~TestPipe() {
    if (writer >= 0) close(writer);
    unlink(path.c_str());
    rmdir(dir);
  }
  // mkdtemp rewrites the X's in place; the 23 characters plus the terminator fill the 24 bytes
  // exactly.
  char dir[24] = "/tmp/pipe_reader_XXXXXX";
  std::string path;
  PipeReader reader;
  int writer = -1;
};

// A writer faster than the passes fills the pipe and has to wait; every pass
// takes a bounded share, and every message arrives once and in order.
TEST(PipeReader, PassesTakeBoundedSharesOfAFastWriterAndLoseNothing) {
  TestPipe testPipe;
  PipeReader& pipe = testPipe.reader;
  int writer = testPipe.writer;
  ASSERT_GE(writer, 0);
  constexpr int count = 200000;
  // Each message is under 16 bytes, so 200000 of them far exceed one 64 KiB share.
  constexpr size_t budget = 64u << 10;
  int written = 0, received = 0, refusals = 0;
  std::string pending;
  MessageQueue queue;
  while (received < count) {
    // Writes until the pipe refuses; a partial write leaves the rest of the line in pending, and
    // the next round resumes it, so every line arrives whole.
    while (written < count) {
      if (pending.empty()) pending = "{\"n\":" + std::to_string(written) + "}\n";
      ssize_t n = write(writer, pending.data(), pending.size());
      if (n < 0) {
        // Only EAGAIN may refuse a write; any other error fails the test.
        ASSERT_EQ(errno, EAGAIN);
        ++refusals;
        break;
      }
      pending.erase(0, size_t(n));
      if (pending.empty()) ++written;
    }
    pipe.drain(queue, budget);
    // A drain must stay near its budget however much the pipe holds.
    EXPECT_LE(queue.bytesWaiting(), 2 * budget + 2048);
    size_t takenBytes = 0;
    for (const std::string& m : queue.takeUpTo(budget)) {
      ASSERT_EQ(m, "{\"n\":" + std::to_string(received) + "}");
      ++received;
      takenBytes += m.size();
    }
    // The allowance of 16 bytes covers the one message by which takeUpTo may pass the budget.
    EXPECT_LE(takenBytes, budget + 16);
  }
  EXPECT_GT(refusals, 0) << "the writer never had to wait";
}

// What the main loop sleeps on: the pipe is readable while bytes wait and
// only then, also once a writer has come and gone (a pipe without writers
// would report a hang-up to every poll and turn the sleep into a busy loop).
TEST(PipeReader, IsReadableOnlyWhileBytesWaitAlsoAfterTheWriterLeft) {
  TestPipe testPipe;
  PipeReader& pipe = testPipe.reader;
  // A zero timeout makes the poll a snapshot; the result is the reported events, or 0 when none.
  auto readiness = [&] {
    pollfd ready{pipe.pollFd(), POLLIN, 0};
    return poll(&ready, 1, 0) > 0 ? ready.revents : 0;
  };
  EXPECT_EQ(readiness(), 0);
  ASSERT_EQ(write(testPipe.writer, "{}\n", 3), 3);
  // Exactly POLLIN while the writer is open.
  EXPECT_EQ(readiness(), POLLIN);
  MessageQueue queue;
  pipe.drain(queue, 1024);
  EXPECT_EQ(queue.takeUpTo(1024), std::vector<std::string>{"{}"});
  EXPECT_EQ(readiness(), 0);

  ASSERT_EQ(write(testPipe.writer, "{\"a\":1}\n", 8), 8);
  // With its only writer gone, the pipe must still show the bytes left behind as readable.
  close(testPipe.writer);
  testPipe.writer = -1;
  EXPECT_EQ(readiness(), POLLIN) << "bytes left behind by the writer";
  pipe.drain(queue, 1024);
  EXPECT_EQ(queue.takeUpTo(1024), std::vector<std::string>{"{\"a\":1}"});
  // A POLLHUP here would wake every later poll at once.
  EXPECT_EQ(readiness(), 0) << "the writer that left shows";
}

// The queue wakes a consumer that sleeps on its signal and only one that
// does: a sleep may begin only while nothing waits, the first message after
// it makes the signal readable, and ending the sleep consumes the signal.
TEST(MessageQueue, SignalsASleepingConsumerOnce) {
  MessageQueue queue;
  ASSERT_GE(queue.signalFd(), 0);
  auto signalled = [&] {
    pollfd ready{queue.signalFd(), POLLIN, 0};
    return poll(&ready, 1, 0) > 0;
  };
  queue.push("a");
  EXPECT_FALSE(signalled()) << "nobody sleeps";
  // armSignal refuses while a message waits, so a consumer never goes to sleep past work already
  // queued.
  EXPECT_FALSE(queue.armSignal()) << "a sleep while a message waits";
  queue.takeAll();
  ASSERT_TRUE(queue.armSignal());
  EXPECT_FALSE(signalled());
  queue.push("b");
  queue.push("c");
  // Two pushes after arming make the signal readable, and disarming consumes it entirely, so the
  // next poll finds nothing.
  EXPECT_TRUE(signalled());
  queue.disarmSignal();
  EXPECT_FALSE(signalled());
  EXPECT_EQ(queue.takeAll(), (std::vector<std::string>{"b", "c"}));

  // A sleep that has already ended must not be signalled by a later push.
  ASSERT_TRUE(queue.armSignal());
  queue.disarmSignal();
  queue.push("d");
  EXPECT_FALSE(signalled()) << "a sleep that ended";
}

}  // namespace
