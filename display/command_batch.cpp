#include "command_batch.h"

#include <cstdio>
#include <new>
#include <stdexcept>

#include "dispatcher.h"
#include "json_depth.h"

MessageDocument::MessageDocument() : pool(524288), parser(&pool, 1024) {}

const JsonValue& MessageDocument::parse(const std::string& text) {
  if (nestedTooDeeply(text)) throw std::runtime_error("JSON nested too deeply");
  parser.Parse(text.c_str());
  if (parser.HasParseError()) throw std::runtime_error("JSON parse error");
  // Pool values need no destructor: the pool releases them all at once.
  JsonValue* root = new (pool.Malloc(sizeof(JsonValue))) JsonValue();
  root->Swap(parser);
  return *root;
}

bool classifyCommand(const JsonValue& command) {
  val2sv(command, "obj");
  return val2sv(command, "call") == "drawFrame";
}

static void appendMessage(const std::string& message, MessageDocument& document, CommandBatch& batch) {
  const JsonValue& value = document.parse(message);
  if (value.IsArray()) {
    // The whole message is printed once, not once per odd element: a long
    // array of numbers would otherwise print its size squared.
    bool reported = false;
    for (const JsonValue& element : value.GetArray()) {
      if (element.IsObject()) {
        batch.push_back({&element, classifyCommand(element)});
      } else {
        if (!reported) printf("unknown command: %s", message.c_str());
        reported = true;
        batch.push_back({&element, false});
      }
    }
  } else if (value.IsObject()) {
    batch.push_back({&value, classifyCommand(value)});
  } else {
    throw std::runtime_error("JSON is not an object");
  }
}

static void markMessage(CommandBatch& batch, size_t first) {
  if (first == batch.size()) return;
  batch[first].startsMessage = true;
  for (size_t i = batch.size(); i-- > first;) {
    if (!batch[i].frameBoundary) {
      batch[i].endsMessage = true;
      return;
    }
  }
}

CommandBatch buildBatch(const std::vector<std::string>& messages, MessageDocument& document) {
  CommandBatch batch;
  for (const std::string& message : messages) {
    size_t first = batch.size();
    try {
      appendMessage(message, document, batch);
    } catch (const std::exception& e) {
      printf("Exception: %s\n", e.what());
      printf("   command: %s\n", message.c_str());
    }
    markMessage(batch, first);
  }
  return batch;
}

static void endReports(CanvasContext& canvas) {
  if (canvas.reportsHeld > 0) printf("... and %zu more reports about this message\n", canvas.reportsHeld);
  canvas.reportsHeld = 0;
  canvas.reportsLeft = reportsPerMessage;
}

bool executeEntry(CanvasContext& canvas, const CommandEntry& entry) {
  if (entry.startsMessage) endReports(canvas);
  bool ran = true;
  try {
    static const JsonValue nothing;
    executeCommand(canvas, entry.value ? *entry.value : nothing);
  } catch (const std::exception& e) {
    if (mayReport(canvas)) {
      printf("Exception: %s\n", e.what());
      printf("   command: %s\n", toJsonText(entry.value).c_str());
    }
    ran = false;
  }
  if (entry.endsMessage) endReports(canvas);
  return ran;
}

void trimDocument(std::shared_ptr<MessageDocument>& document, bool tookMessages) {
  size_t used = document->bytesInUse();
  if (used > 262144 || (!tookMessages && used > 131072)) document = std::make_shared<MessageDocument>();
}
