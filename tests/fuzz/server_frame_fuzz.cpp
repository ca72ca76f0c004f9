// Text frames from the mixer state server, through the event filter into the
// router and the state mirror, and the event frames built for the other way.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "bridge_state.h"
#include "server_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  handleServerText(text);
  try {
    messageFrame(text);
  } catch (const std::exception&) {
    // Documented: a text that is not UTF-8 cannot be framed.
  }
  // The mirror would otherwise grow with every input.
  if (stateMirror.size() > 10000) stateMirror.clear();
  return 0;
}
