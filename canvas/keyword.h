// Keyword arguments ("round", "center", ...) resolved by their hash, as call
// names are, and confirmed by the word itself.
#pragma once

#include <cstdint>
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
