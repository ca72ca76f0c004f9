/*
 * Walks the RIFF chunk list in the header bytes, recording where the first fmt chunk lies and its
 * block alignment. The walk stops at the first data chunk, which must follow fmt.
 */
#include "wav_header.h"

#include <cstring>

static uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
static uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

const char* findWavChunks(const uint8_t* header, size_t size, WavLayout& layout) {
  bool fmtFound = false;
  uint64_t at = 12;
  // The 64-bit offset cannot wrap when a chunk size near 4 GiB is added. The loop ends once no
  // full 8-byte chunk header fits.
  while (at + 8 <= size) {
    const uint8_t* chunk = header + at;
    uint32_t chunkSize = le32(chunk + 4);
    if (memcmp(chunk, "data", 4) == 0) {
      if (!fmtFound) return "No fmt block in the first 200 bytes.\n";
      layout.dataAt = size_t(at);
      return nullptr;
    }
    if (memcmp(chunk, "fmt ", 4) == 0 && !fmtFound) {
      // The alignment is the 16-bit field at byte 12 of the chunk's body.
      if (chunkSize < 16) return "The fmt block is too short to hold a block alignment.\n";
      // Byte 12 of the body is byte 20 of the chunk, so its two bytes end at offset 22.
      if (at + 22 > size) return "The fmt block's alignment field lies beyond the first 200 bytes.\n";
      layout.fmtAt = size_t(at);
      layout.blockAlign = le16(chunk + 20);
      fmtFound = true;
    }
    // Chunk bodies are padded to an even length.
    at += 8 + uint64_t(chunkSize) + (chunkSize & 1);
  }
  // Reaching the end means the data chunk, or both chunks, lie beyond the bytes read.
  return fmtFound ? "No data block in the first 200 bytes.\n" : "No fmt block in the first 200 bytes.\n";
}
