// The Bluetooth module's byte frames, both directions: A5, LEN, CMD, payload,
// CHK, 5A, where LEN counts the bytes from LEN to CHK and CHK is the inverted
// low byte of the sum of LEN, CMD and the payload. Pure functions over bytes:
// nothing here touches the port, so the reply parser can be fed anything.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

std::string btFrame(uint8_t command, std::string_view payload);

// The fixed frames the bridge sends, named by command code; what each one
// does is the module's business.
inline const std::string btCmd12 = btFrame(0x12, std::string(1, '\0'));  // after a paired-name reply
inline const std::string btCmd19 = btFrame(0x19, std::string(1, '\0'));
inline const std::string btCmd1B = btFrame(0x1B, std::string(1, '\0'));  // status poll
inline const std::string btCmd1C = btFrame(0x1C, std::string(1, '\0'));  // asks for the paired name
inline const std::string btCmd1D = btFrame(0x1D, "\x01");
inline const std::string btCmd1E = btFrame(0x1E, "\x01");
inline const std::string btCmd1F = btFrame(0x1F, std::string(1, '\0'));
inline const std::string btCmd22 = btFrame(0x22, std::string(1, '\0'));
inline const std::string btCmd31 = btFrame(0x31, std::string(1, '\0'));

// Sets the module's device name once per device.
std::string btNameFrame(bool mini);

enum class BtReplyKind {
  Filler,      // a lone zero byte: dropped without a word
  Malformed,   // reported while Bluetooth is on
  Ignored,     // well formed, but nothing the bridge acts on
  Status,      // CMD 1B
  PairedName,  // CMD 1C
};

struct BtReply {
  BtReplyKind kind = BtReplyKind::Malformed;
  bool connected = false;  // Status
  std::string name;        // PairedName: the module's bytes, up to a zero byte
};

// One reply as read from the port (everything up to the module's pause).
BtReply parseBtReply(std::string_view bytes);

// Each byte as two upper-case hex digits and a blank; past `shown` bytes,
// "..." stands for the rest.
std::string hexBytes(std::string_view bytes, size_t shown = std::string_view::npos);

// The messages to the server, as texts for sendToServer.
std::string btStatusMessage(int status, int bt);
// Valid JSON for any bytes: quotes and backslashes are escaped, and byte
// sequences that are not UTF-8 become U+FFFD.
std::string btPairedNameMessage(std::string_view name);
