/*
 * Turns wildcard patterns into anchored regular expressions, compiles each set once, and tests
 * keys by full match; isMirroredKey tries cheaper exact checks before the pattern sets.
 */
#include "key_patterns.h"

#include <regex>
#include <vector>

#include "param_table.h"

std::string wildcardToRegex(std::string_view pattern) {
  auto replaceAll = [](std::string text, std::string_view from, std::string_view to) {
    // Searching resumes after the inserted text, so a replacement that contains the searched text,
    // as "\\." contains ".", is not replaced again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
    return text;
  };
  // Dots are escaped before "*" becomes "(.*)?", whose own dot must stay a wildcard; parentheses
  // and "|" pass through as regex groups and alternation.
  std::string expression = replaceAll(std::string(pattern), ".", "\\.");
  expression = replaceAll(expression, "*", "(.*)?");
  // "i.#.mix" ends as "^i\.[0-9]+\.mix$": it matches "i.12.mix" but not "i..mix" or "i.1.mixer".
  expression = replaceAll(expression, "#", "[0-9]+");
  return "^" + expression + "$";
}

// libstdc++'s default matcher recurses once per character, so a key of some
// 30 000 characters overflows the stack; its polynomial matcher loops instead.
constexpr auto patternSyntax = std::regex::ECMAScript | std::regex_constants::__polynomial;

static std::vector<std::regex> compilePatterns(std::initializer_list<std::string_view> patterns) {
  std::vector<std::regex> compiled;
  for (std::string_view p : patterns) compiled.emplace_back(wildcardToRegex(p), patternSyntax);
  return compiled;
}

bool isSurfaceKey(const std::string& key) {
  // The first call compiles the set; C++ runs a function-local static's initialiser once, even
  // when threads call concurrently.
  static const std::vector<std::regex> surfacePatterns = compilePatterns({
      "(i|p|a).#.(mix|solo|mute|blink)",
      "(s|m).(mix|solo|mute|blink)",
      "settings.brightness.*",
      "hw_rec",
      "hw_amix",
      "amix",
      "lock",
      "(K|P).#.(blink|color)",
  });
  for (const std::regex& pattern : surfacePatterns)
    if (std::regex_match(key, pattern)) return true;
  return false;
}

bool isPadKey(const std::string& key) {
  static const std::regex padPattern(wildcardToRegex("B.*.*.(colorhex|blink)"), patternSyntax);
  return std::regex_match(key, padPattern);
}

bool isMirroredKey(const std::string& key) {
  // Exact encoder keys count, "K.0.key" to "K.4.key"; "K.5.key" and "K.10.key" fall through to the
  // patterns.
  if (keyDataTransform(key) || key == "eqBand" || key == "bank") return true;
  // Encoder indexes are clamped to 0-4 before their assignment is looked up.
  if (key.size() == 7 && key.compare(0, 2, "K.") == 0 && key[2] >= '0' && key[2] <= '4' && key.compare(3, 4, ".key") == 0)
    return true;
  return isSurfaceKey(key) || isPadKey(key);
}
