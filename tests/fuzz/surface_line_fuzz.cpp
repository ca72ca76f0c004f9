// Lines from the control surface: every line goes through the classifier,
// the fader and encoder conversion and the router, with the server recorded.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "bridge_state.h"
#include "server_messages.h"
#include "surface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // What would go to the server is framed as the connection frames it.
  sendToServer = [](const char* text, size_t length) {
    try {
      messageFrame(std::string_view(text, length));
    } catch (const std::exception&) {
    }
  };
  std::string input(reinterpret_cast<const char*>(data), size);
  // One input may hold several lines, as a burst from the surface does.
  size_t start = 0;
  while (start <= input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    std::string line = input.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    try {
      handleSurfaceLine(line);
    } catch (const std::exception&) {
      // The reader thread reports these and goes on.
    }
    start = end + 1;
  }
  // Kept small: every line that is not JSON replays the whole mirror.
  if (stateMirror.size() > 100) stateMirror.clear();
  return 0;
}
