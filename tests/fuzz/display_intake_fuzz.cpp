// The display server's intake: one input is one pass's messages, split at
// line feeds as the pipe splits them, built into a batch and run through the
// dispatcher onto the recording back end.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "calls.h"
#include "command_batch.h"
#include "gl_backend.h"
#include "layers.h"
#include "screen_size.h"

namespace {

CanvasContext& canvasOnce() {
  static CanvasContext canvas;
  static bool ready = false;
  if (!ready) {
    canvas.vg = createRenderer();
    loadFonts(canvas);
    registerImages(canvas);
    createLayers(canvas);
    nvgBeginFrame(canvas.vg, screenWidth, screenHeight, 1);
    ready = true;
  }
  return canvas;
}

std::vector<std::string> messagesOf(const uint8_t* data, size_t size) {
  std::vector<std::string> messages(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n')
      messages.emplace_back();
    else
      messages.back().push_back(char(data[i]));
  }
  return messages;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CanvasContext& canvas = canvasOnce();
  // The console is not what is being tested; the echo would flood it.
  canvas.commandEcho = false;
  static auto document = std::make_shared<MessageDocument>();
  CommandBatch batch = buildBatch(messagesOf(data, size), *document);
  for (const CommandEntry& entry : batch) {
    if (entry.frameBoundary) {
      nvgEndFrame(canvas.vg);
      nvgBeginFrame(canvas.vg, screenWidth, screenHeight, 1);
    } else {
      executeEntry(canvas, entry);
    }
  }
  trimDocument(document, true);
  return 0;
}
