// knobwire and the Bluetooth module: the module played on the pseudo-terminal
// behind "/dev/ttyS1", the server as a real socket.io peer, the module's pins
// read from the stand-in /dev/mem.
#include <gtest/gtest.h>

#include <array>
#include <unistd.h>

#include "bridge_board.h"

namespace {

using namespace std::chrono_literals;
using Frames = std::vector<std::string>;

std::string eventFrame(const std::string& payload) { return R"(42["message",)" + payload + "]"; }

// "A5 04 1B" -> the three bytes.
std::string bytes(const std::string& hex) {
  std::string out;
  for (size_t at = 0; at < hex.size(); at += 3) out += char(std::stoi(hex.substr(at, 2), nullptr, 16));
  return out;
}

// A paired-name reply with the LEN the module puts in.
std::string nameReply(uint8_t length, const std::string& name) {
  uint8_t sum = uint8_t(length + 0x1C);
  for (char c : name) sum = uint8_t(sum + uint8_t(c));
  return std::string("\xA5") + char(length) + "\x1C" + name + char(~sum) + "\x5A";
}

const std::string studioName = "A5 10 23 56 61 72 6F 20 7C 20 53 74 75 64 69 6F 00 5A";  // "Varo | Studio"
const std::string miniName = "A5 0E 23 56 61 72 6F 20 7C 20 4D 69 6E 69 ED 5A";           // "Varo | Mini"
const std::string cmd12 = "A5 04 12 00 E9 5A", cmd19 = "A5 04 19 00 E2 5A", cmd1C = "A5 04 1C 00 DF 5A",
                  cmd1D = "A5 04 1D 01 DD 5A", cmd1E = "A5 04 1E 01 DC 5A", cmd1F = "A5 04 1F 00 DC 5A",
                  cmd22 = "A5 04 22 00 D9 5A", cmd31 = "A5 04 31 00 CA 5A";

const std::string connected = bytes("A5 05 1B 01 00 DE 5A");     // bit 7 of byte 4 clear
const std::string notConnected = bytes("A5 05 1B 01 80 5E 5A");  // and set

const std::string switchOn = R"(emit {"settings.bt.enabled":1})";
const std::string switchOff = R"(emit {"settings.bt.enabled":0})";
const std::string statusOn = eventFrame(R"({"btStatus":1,"bt":0})");
const std::string statusOff = eventFrame(R"({"btStatus":0,"bt":0})");
const std::string statusConnected = eventFrame(R"({"btStatus":2,"bt":1})");

// PG config 0, PG drive 0, PG pull 0, PH config 1.
using ModulePins = std::array<uint32_t, 4>;
constexpr uint32_t portG = 0x01C208D8, portH = 0x01C208FC;
constexpr uint32_t pinRegisters[4] = {portG + 0x00, portG + 0x14, portG + 0x1C, portH + 0x04};
// PG5 input with pull 1, PG6 and PG7 on function 4 with drive 1, PH12 an input.
constexpr ModulePins pinsOn = {0x44000000, 0x00005000, 0x00000400, 0x00000000};
// PG5-7 inputs with pull 2, PH12 an output (driven low).
constexpr ModulePins pinsOff = {0x00000000, 0x00000000, 0x0000A800, 0x00010000};
constexpr ModulePins pinsUntouched = {0x12345678, 0x9ABCDEF0, 0x0F0F0F0F, 0x76543210};

ModulePins modulePins() {
  ModulePins words;
  for (int i = 0; i < 4; ++i) words[i] = sandbox::devMemWord(pinRegisters[i]);
  return words;
}

void setModulePins(const ModulePins& words) {
  for (int i = 0; i < 4; ++i) sandbox::setDevMemWord(pinRegisters[i], words[i]);
}

bool nameMarkerExists() { return access("/root/.bt-name-set-v2", F_OK) == 0; }

TEST_F(BridgeBoard, BluetoothSwitchedOnTwiceThenOffTwice) {
  attachModule();
  startConnected();
  EXPECT_EQ(modulePins(), pinsOff) << "first start since boot";

  serverCommand(switchOn);
  EXPECT_EQ(moduleFrames(5), (Frames{studioName, cmd22, cmd1E, cmd1D, cmd31}));
  Frames expected = {initRequest, statusOn};
  EXPECT_EQ(waitForMessages(2), expected);
  EXPECT_TRUE(nameMarkerExists());
  EXPECT_EQ(sandbox::readFile("/root/.bt-name-set-v2"), "");
  EXPECT_EQ(modulePins(), pinsOn);
  EXPECT_EQ(modulePolls, 0u) << "no polls before switching on";

  // Already on: a pause instead of the pin sequence, and no name.
  setModulePins(pinsUntouched);
  serverCommand(switchOn);
  EXPECT_EQ(moduleFrames(3), (Frames{cmd1E, cmd1D, cmd31}));
  expected.push_back(statusOn);
  EXPECT_EQ(waitForMessages(3), expected);
  EXPECT_EQ(modulePins(), pinsUntouched);

  // A module that never answers is still polled, and nothing else happens.
  EXPECT_EQ(moduleFrames(1, 4s), Frames{});
  EXPECT_GT(modulePolls, 0u);
  EXPECT_EQ(messages(), expected);

  setModulePins(pinsOn);
  serverCommand(switchOff);
  EXPECT_EQ(moduleFrames(1), Frames{cmd19});
  expected.push_back(statusOff);
  EXPECT_EQ(waitForMessages(4), expected);
  EXPECT_EQ(modulePins(), pinsOff);

  // Off while off, by a value that is not the number 1.
  setModulePins(pinsUntouched);
  serverCommand(R"(emit {"settings.bt.enabled":"1"})");
  EXPECT_EQ(moduleFrames(1), Frames{cmd19});
  expected.push_back(statusOff);
  EXPECT_EQ(waitForMessages(5), expected);
  EXPECT_EQ(modulePins(), pinsUntouched);
  EXPECT_EQ(bridge->err(), "");
}

TEST_F(BridgeBoard, BluetoothNameIsSetOncePerDevice) {
  sandbox::writeFile("/root/.varomini", "");
  attachModule();
  startConnected();

  serverCommand(switchOn);
  EXPECT_EQ(moduleFrames(5), (Frames{miniName, cmd22, cmd1E, cmd1D, cmd31}));
  serverCommand(switchOff);
  EXPECT_EQ(moduleFrames(1), Frames{cmd19});
  ASSERT_EQ(waitForMessages(3), (Frames{initRequest, statusOn, statusOff}));
  EXPECT_EQ(modulePins(), pinsOff);

  // The marker now exists: switching on again powers the module up but
  // leaves the name alone.
  serverCommand(switchOn);
  EXPECT_EQ(moduleFrames(3), (Frames{cmd1E, cmd1D, cmd31}));
  EXPECT_EQ(waitForMessages(4), (Frames{initRequest, statusOn, statusOff, statusOn}));
  EXPECT_EQ(modulePins(), pinsOn);
}

TEST_F(BridgeBoard, BluetoothStatusRequestsQueueTheirFramesWhileOff) {
  attachModule();
  startConnected();
  for (const char* value : {"1", "\"1\"", "0", "-1", "\"-1\""}) serverCommand(std::string(R"(emit {"btStatus":)") + value + "}");
  EXPECT_EQ(moduleFrames(5), (Frames{cmd19, cmd1F, cmd1E, cmd1D, cmd1F}));
  EXPECT_EQ(moduleFrames(1, 500ms), Frames{});
  EXPECT_EQ(messages(), Frames{initRequest});
}

TEST_F(BridgeBoard, BluetoothStatusRepliesAreReportedEveryTime) {
  attachModule();
  startConnected();
  serverCommand(switchOn);
  moduleFrames(5);
  Frames expected = {initRequest, statusOn};
  ASSERT_EQ(waitForMessages(2), expected);

  // Becoming connected asks for the paired name once.
  toModule(connected);
  EXPECT_EQ(moduleFrames(1), Frames{cmd1C});
  expected.push_back(statusConnected);
  ASSERT_EQ(waitForMessages(3), expected);
  toModule(connected);
  expected.push_back(statusConnected);
  ASSERT_EQ(waitForMessages(4), expected);

  // Losing the link clears the name first, once.
  toModule(notConnected);
  expected.push_back(eventFrame(R"({"btPairedName":""})"));
  expected.push_back(statusOn);
  ASSERT_EQ(waitForMessages(6), expected);
  toModule(notConnected);
  expected.push_back(statusOn);
  ASSERT_EQ(waitForMessages(7), expected);

  EXPECT_EQ(moduleFrames(1, 500ms), Frames{});
  EXPECT_EQ(messages(), expected);
  EXPECT_EQ(bridge->err(), "");
}

TEST_F(BridgeBoard, BluetoothPairedNamesReachTheServerAsValidJson) {
  attachModule();
  startConnected();
  struct Case {
    std::string reply;
    std::string message;
  };
  const Case cases[] = {
      // Eleven bytes come in a 16-byte reply whatever LEN says.
      {nameReply(0x14, "Phone 12345"), R"({"btPairedName":"Phone 12345"})"},
      // LEN 0x0A is the byte of a line feed: the reply still ends only at the module's pause.
      {nameReply(0x0A, "Pixel 7"), R"({"btPairedName":"Pixel 7"})"},
      {nameReply(0x0C, "say \"hi\"\\"), R"({"btPairedName":"say \"hi\"\\"})"},
      {nameReply(0x09, "ab\xFF\xFE" "cd"), "{\"btPairedName\":\"ab\xEF\xBF\xBD\xEF\xBF\xBD" "cd\"}"},
      {nameReply(0x0A, "Caf\xC3\xA9\xE2\x82"), "{\"btPairedName\":\"Caf\xC3\xA9\xEF\xBF\xBD\"}"},
      {nameReply(0x0E, std::string("ab\0cdefghij", 11)), R"({"btPairedName":"ab"})"},
  };
  Frames expected = {initRequest};
  for (const Case& c : cases) {
    toModule(c.reply);
    EXPECT_EQ(moduleFrames(1), Frames{cmd12}) << c.message;
    expected.push_back(eventFrame(c.message));
    ASSERT_EQ(waitForMessages(expected.size()), expected) << c.message;
  }
  // The thread lives on to answer the next status reply.
  toModule(connected);
  expected.push_back(statusConnected);
  EXPECT_EQ(waitForMessages(expected.size()), expected);
  EXPECT_EQ(bridge->err(), "");
}

TEST_F(BridgeBoard, BluetoothMalformedRepliesAreReportedOnlyWhileOn) {
  attachModule();
  startConnected();
  const std::string tooLong = bytes("A5 7F 1B") + std::string(126, '\x01');
  const std::pair<std::string, std::string> malformed[] = {
      {bytes("A5 04 1B"), "len=3): A5 04 1B "},
      {bytes("00 00"), "len=2): 00 00 "},
      {bytes("5A 04 1B 00 E0 5A"), "len=6): 5A 04 1B 00 E0 5A "},
      {bytes("A5 05 1B 00 E0 5A"), "len=6): A5 05 1B 00 E0 5A "},  // LEN does not fit
      {nameReply(0x0B, "Pixel 7"), "len=12): A5 0B 1C 50 69 78 65 6C 20 37 7F 5A "},
      {nameReply(0x0F, "Phone 12345X"), "len=17): A5 0F 1C 50 68 6F 6E 65 20 31 32 33 34 35 58 63 5A "},
      // Only the first bytes of a long one: a well-formed reply is far shorter.
      {tooLong, "len=129): A5 7F 1B " + [] {
         std::string dump;
         for (int i = 0; i < 29; ++i) dump += "01 ";
         return dump + "...";
       }()},
  };
  const std::string ignored[] = {bytes("00"), bytes("A5 04 20 00 DB 5A")};
  // Replies are delimited by the module's pause after them.
  auto sendAll = [&] {
    for (const auto& [reply, report] : malformed) {
      toModule(reply);
      std::this_thread::sleep_for(500ms);
    }
    for (const std::string& reply : ignored) {
      toModule(reply);
      std::this_thread::sleep_for(500ms);
    }
  };

  sendAll();
  toModule(notConnected);
  Frames expected = {initRequest, eventFrame(R"({"btPairedName":""})"), statusOn};
  ASSERT_EQ(waitForMessages(3), expected);
  EXPECT_EQ(bridge->err(), "");

  serverCommand(switchOn);
  expected.push_back(statusOn);
  ASSERT_EQ(waitForMessages(4), expected);
  sendAll();
  toModule(connected);
  expected.push_back(statusConnected);
  ASSERT_EQ(waitForMessages(5), expected);
  std::string reports;
  for (const auto& [reply, report] : malformed) reports += "Partial or malformed message from BT UART (" + report + "\n";
  EXPECT_EQ(bridge->err(), reports);
  EXPECT_EQ(messages(), expected) << "nothing else reached the server";
}

TEST_F(BridgeBoard, BluetoothPortMissingLeavesTheSwitchingToTheServer) {
  startConnected();
  EXPECT_TRUE(bridge->waitForOutput("Error opening BT UART: ", 2s, true)) << bridge->err();
  serverCommand(switchOn);
  EXPECT_EQ(waitForMessages(2), (Frames{initRequest, statusOn}));
  EXPECT_EQ(modulePins(), pinsOn);
}

}  // namespace
