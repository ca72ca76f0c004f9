#include "command_batch.h"

#include <cstdio>
#include <new>
#include <stdexcept>

#include "dispatcher.h"
#include "json_depth.h"

MessageDocument::MessageDocument() : pool(524288), parser(&pool, 1024) {}

namespace {

// Hands the parser's events to the document and stops the parse at the
// first array or object nested deeper than maxJsonDepth: the parser recurses
// once per level. Cheaper than scanning every text for its depth first.
struct DepthLimited {
  rapidjson::Document& document;
  int depth = 0;

  bool Null() { return document.Null(); }
  bool Bool(bool b) { return document.Bool(b); }
  bool Int(int i) { return document.Int(i); }
  bool Uint(unsigned i) { return document.Uint(i); }
  bool Int64(int64_t i) { return document.Int64(i); }
  bool Uint64(uint64_t i) { return document.Uint64(i); }
  bool Double(double d) { return document.Double(d); }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool copy) {
    return document.RawNumber(text, length, copy);
  }
  bool String(const char* text, rapidjson::SizeType length, bool copy) { return document.String(text, length, copy); }
  bool Key(const char* text, rapidjson::SizeType length, bool copy) { return document.Key(text, length, copy); }
  bool StartObject() { return ++depth <= maxJsonDepth && document.StartObject(); }
  bool EndObject(rapidjson::SizeType members) {
    --depth;
    return document.EndObject(members);
  }
  bool StartArray() { return ++depth <= maxJsonDepth && document.StartArray(); }
  bool EndArray(rapidjson::SizeType elements) {
    --depth;
    return document.EndArray(elements);
  }
};

}  // namespace

const JsonValue& MessageDocument::parse(const std::string& text) {
  bool parsed = false;
  auto parseInto = [&](rapidjson::Document& document) {
    DepthLimited handler{document};
    rapidjson::StringStream stream(text.c_str());
    rapidjson::Reader reader;
    parsed = !reader.Parse(stream, handler).IsError();
    return parsed;
  };
  parser.Populate(parseInto);
  // A text too deep is reported as such even where it is broken before the
  // parser got that deep.
  if (!parsed) throw std::runtime_error(nestedTooDeeply(text) ? "JSON nested too deeply" : "JSON parse error");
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
