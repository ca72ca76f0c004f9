// Bluetooth module replies: any bytes the module's port may deliver, and the
// name message built from whatever a paired-name reply carries.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bluetooth_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  BtReply reply = parseBtReply(bytes);
  if (reply.kind == BtReplyKind::PairedName) btPairedNameMessage(reply.name);
  if (reply.kind == BtReplyKind::Malformed) hexBytes(bytes);
  return 0;
}
