// Keyword arguments ("round", "center", ...) resolved by their hash, as call
// names are, and confirmed by the word itself.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>

#include "arguments.h"

struct Keyword {
  constexpr Keyword(std::string_view word, int value) : hash(nameHash64(word)), word(word), value(value) {}
  uint64_t hash;
  std::string_view word;
  int value;
};

inline const Keyword* findKeyword(std::span<const Keyword> table, std::string_view word) {
  uint64_t hash = nameHash64(word);
  for (const Keyword& k : table)
    if (k.hash == hash && k.word == word) return &k;
  return nullptr;
}

// The keyword the call's first argument names, or null after printing
// "Invalid <call>: <word>".
inline const Keyword* keywordArgument(std::span<const Keyword> table, const JsonValue& args, const char* call) {
  std::string_view word = gets(args, 0);
  const Keyword* k = findKeyword(table, word);
  if (!k) std::printf("Invalid %s: %.*s\n", call, int(word.size()), word.data());
  return k;
}
