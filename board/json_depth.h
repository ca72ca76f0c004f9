// How deeply a JSON text from outside may nest, and the two ways it is held
// to that: copying, printing or dispatching a value recurses once per level,
// so a text nested some 100 000 levels deep would overflow the stack.
#pragma once

#include <string_view>

inline constexpr int maxJsonDepth = 512;

// Parses strictly with a parser that reports its depth (nlohmann::json or
// ordered_json). Throws the library's parse error, also for a value nested
// deeper than maxJsonDepth.
template <class Json>
Json parseBounded(std::string_view text) {
  return Json::parse(text, [](int depth, typename Json::parse_event_t, Json&) {
    if (depth > maxJsonDepth) throw Json::parse_error::create(101, 0, "nested too deeply", nullptr);
    return true;
  });
}

// For a parser that cannot stop itself: whether more than maxJsonDepth
// brackets are open at any point outside strings, up to the first NUL (where
// a C-string parser stops). Cheaper than letting a hostile text run the
// parser out of stack.
bool nestedTooDeeply(std::string_view text);
