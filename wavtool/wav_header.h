// Where the format and data chunks of a WAV file begin, found by walking the
// RIFF chunk list within the bytes read.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t wavHeaderBytes = 200;

struct WavLayout {
  size_t fmtAt = 0;   // offset of the "fmt " tag
  uint16_t blockAlign = 0;
  size_t dataAt = 0;  // offset of the "data" tag
};

// Nothing when both chunks were found, else the message that refuses the
// file. The walk starts after "RIFF", the size and "WAVE", and stops at the
// data chunk: an unfinished recording's data size says nothing yet.
const char* findWavChunks(const uint8_t* header, size_t size, WavLayout& layout);
