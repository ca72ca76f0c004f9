/*
 * Builds command frames, parses replies as plain byte strings and turns the results into the JSON
 * texts sent to the server; nothing here keeps state between calls.
 */
#include "bluetooth_frames.h"

#include <cstdio>
#include <nlohmann/json.hpp>

// For command 0x1E and payload 01: LEN = 4, sum = 4 + 0x1E + 1 = 0x23 and CHK = 0xDC, giving A5 04
// 1E 01 DC 5A.
std::string btFrame(uint8_t command, std::string_view payload) {
  uint8_t length = uint8_t(payload.size() + 3);
  uint8_t sum = uint8_t(length + command);
  for (char byte : payload) sum = uint8_t(sum + uint8_t(byte));
  std::string frame = {'\xA5', char(length), char(command)};
  frame += payload;
  frame += char(uint8_t(~sum));
  frame += '\x5A';
  return frame;
}

std::string btNameFrame(bool mini) { return btFrame(0x23, mini ? "Varo | Mini" : "Varo | Studio"); }

BtReply parseBtReply(std::string_view bytes) {
  size_t n = bytes.size();
  // Five bytes or fewer cannot hold a frame; only a single zero byte counts as filler, and
  // anything else that short is malformed.
  if (n <= 5) return {n == 1 && bytes[0] == '\0' ? BtReplyKind::Filler : BtReplyKind::Malformed, false, {}};
  if (n > 128 || uint8_t(bytes[0]) != 0xA5) return {};
  size_t length = uint8_t(bytes[1]);
  uint8_t command = uint8_t(bytes[2]);
  if (command == 0x1C) {
    // Long names come as 16 bytes whatever LEN says.
    if (!(length <= 14 ? length == n - 2 : n == 16)) return {};
    // The name lies between CMD and the last two bytes, CHK and 5A.
    std::string_view name = bytes.substr(3, n - 5);
    return {BtReplyKind::PairedName, false, std::string(name.substr(0, name.find('\0')))};
  }
  if (length != n - 2) return {};
  if (command != 0x1B) return {BtReplyKind::Ignored, false, {}};
  // Connected when bit 7 of bytes[4], the second payload byte, is clear.
  return {BtReplyKind::Status, (uint8_t(bytes[4]) & 0x80) == 0, {}};
}

std::string hexBytes(std::string_view bytes, size_t shown) {
  std::string text;
  char digits[4];
  for (char byte : bytes.substr(0, shown)) {
    snprintf(digits, sizeof digits, "%02X ", unsigned(uint8_t(byte)));
    text += digits;
  }
  if (bytes.size() > shown) text += "...";
  return text;
}

std::string btStatusMessage(int status, int bt) {
  char text[64];
  snprintf(text, sizeof text, "{\"btStatus\":%d, \"bt\":%d}", status, bt);
  return text;
}

std::string btPairedNameMessage(std::string_view name) {
  nlohmann::json message = {{"btPairedName", std::string(name)}};
  return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
