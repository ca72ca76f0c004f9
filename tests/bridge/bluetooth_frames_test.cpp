// The Bluetooth module's frames and the reading of its replies, as bytes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bluetooth_frames.h"

namespace {

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += char(v);
  return out;
}

TEST(BluetoothFrames, CommandsCarryLengthAndInvertedSum) {
  // A frame is A5, LEN, command, data, checksum, 5A. The checksum is the inverted sum of LEN,
  // command and data: 04 + 12 + 00 = 16, inverted E9. hexBytes follows every byte with a space.
  const std::pair<const std::string&, const char*> frames[] = {
      {btCmd12, "A5 04 12 00 E9 "}, {btCmd19, "A5 04 19 00 E2 "}, {btCmd1B, "A5 04 1B 00 E0 "},
      {btCmd1C, "A5 04 1C 00 DF "}, {btCmd1D, "A5 04 1D 01 DD "}, {btCmd1E, "A5 04 1E 01 DC "},
      {btCmd1F, "A5 04 1F 00 DC "}, {btCmd22, "A5 04 22 00 D9 "}, {btCmd31, "A5 04 31 00 CA "},
  };
  for (auto [frame, hex] : frames) EXPECT_EQ(hexBytes(frame), std::string(hex) + "5A ");
  EXPECT_EQ(btNameFrame(true), "\xA5\x0E\x23Varo | Mini\xED\x5A");
  // LEN 10 counts LEN, the command, the 13 name bytes and the checksum. The checksum here is zero,
  // so the expected string is built with its explicit length of 18.
  EXPECT_EQ(btNameFrame(false), std::string("\xA5\x10\x23Varo | Studio\x00\x5A", 18));
}

TEST(BluetoothFrames, RepliesAreAcceptedOnlyInTheirShapes) {
  const std::string name11 = "Phone 12345";
  struct Case {
    std::string reply;
    BtReplyKind kind;
    std::string name = "";
    bool connected = false;
  };
  // A reply needs the A5 start, a LEN that matches its length and the 5A end; a lone zero byte is
  // filler. An unknown command is ignored, not refused, up to 128 bytes in all. For status, 7F
  // before the end gives connected and 80 does not. A name ends at its first zero byte, so an
  // all-zero name is empty.
  const Case cases[] = {
      {"", BtReplyKind::Malformed},
      {bytes({0x00}), BtReplyKind::Filler},
      {bytes({0x00, 0x00}), BtReplyKind::Malformed},
      {bytes({0xA5, 0x04, 0x1B, 0x00, 0xE0}), BtReplyKind::Malformed},
      {bytes({0xA5, 0x04, 0x1B, 0x00, 0x7F, 0x5A}), BtReplyKind::Status, "", true},
      {bytes({0xA5, 0x04, 0x1B, 0x00, 0x80, 0x5A}), BtReplyKind::Status, "", false},
      {bytes({0xA5, 0x05, 0x1B, 0x00, 0x80, 0x5A}), BtReplyKind::Malformed},
      {bytes({0x5A, 0x04, 0x1B, 0x00, 0x00, 0x5A}), BtReplyKind::Malformed},
      {bytes({0xA5, 0x04, 0x20, 0x00, 0xDB, 0x5A}), BtReplyKind::Ignored},
      {bytes({0xA5, 0x7E, 0x20}) + std::string(125, 'x'), BtReplyKind::Ignored},   // 128 bytes
      {bytes({0xA5, 0x7F, 0x20}) + std::string(126, 'x'), BtReplyKind::Malformed},  // 129
      // Names: LEN must fit up to 14; above it only the 16-byte reply counts.
      {bytes({0xA5, 0x0A, 0x1C}) + "Pixel 7" + bytes({0x80, 0x5A}), BtReplyKind::PairedName, "Pixel 7"},
      {bytes({0xA5, 0x0B, 0x1C}) + "Pixel 7" + bytes({0x80, 0x5A}), BtReplyKind::Malformed},
      {bytes({0xA5, 0x0E, 0x1C}) + name11 + bytes({0, 0x5A}), BtReplyKind::PairedName, name11},
      {bytes({0xA5, 0x14, 0x1C}) + name11 + bytes({0, 0x5A}), BtReplyKind::PairedName, name11},
      {bytes({0xA5, 0x0F, 0x1C}) + name11 + bytes({0, 0x5A}), BtReplyKind::PairedName, name11},
      {bytes({0xA5, 0x0F, 0x1C}) + name11 + "x" + bytes({0, 0x5A}), BtReplyKind::Malformed},
      {bytes({0xA5, 0x04, 0x1C, 'A', 0, 0x5A}), BtReplyKind::PairedName, "A"},
      {bytes({0xA5, 0x06, 0x1C, 'a', 0, 'b', 0, 0x5A}), BtReplyKind::PairedName, "a"},
      {bytes({0xA5, 0x04, 0x1C, 0, 0, 0x5A}), BtReplyKind::PairedName, ""},
  };
  // Kind, name and connection flag are all compared, so a refused reply that still carries a name
  // or flag also fails; the reply's bytes in hex identify the case.
  for (const Case& c : cases) {
    BtReply reply = parseBtReply(c.reply);
    EXPECT_EQ(reply.kind, c.kind) << hexBytes(c.reply);
    EXPECT_EQ(reply.name, c.name) << hexBytes(c.reply);
    EXPECT_EQ(reply.connected, c.connected) << hexBytes(c.reply);
  }
}

TEST(BluetoothFrames, PairedNameMessagesAreValidJsonForAnyBytes) {
  // Quotes, backslashes and tabs must be escaped and valid UTF-8 passed through. Each invalid byte
  // becomes U+FFFD, and a sequence cut off at the end becomes a single U+FFFD.
  const std::pair<std::string, std::string> names[] = {
      {"Pixel 7", "Pixel 7"},
      {"say \"hi\"\\", "say \"hi\"\\"},
      {"tab\there", "tab\there"},
      {"Gr\xC3\xBC\xC3\x9F" "e", "Gr\xC3\xBC\xC3\x9F" "e"},
      {"ab\xFF\xFE" "cd", "ab\xEF\xBF\xBD\xEF\xBF\xBD" "cd"},
      {"end\xE2\x82", "end\xEF\xBF\xBD"},
  };
  for (const auto& [name, shown] : names) {
    std::string message = btPairedNameMessage(name);
    // parse throws on text that is not valid JSON, which fails the test.
    nlohmann::json parsed = nlohmann::json::parse(message);
    EXPECT_EQ(parsed, nlohmann::json({{"btPairedName", shown}})) << message;
  }
  EXPECT_EQ(btPairedNameMessage("a\"b"), R"({"btPairedName":"a\"b"})");
  // The expected texts are exact, including the space after the comma.
  EXPECT_EQ(btStatusMessage(2, 1), R"({"btStatus":2, "bt":1})");
}

}  // namespace
