// WAV headers: the chunk walk over the first bytes of a file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "wav_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > wavHeaderBytes) size = wavHeaderBytes;
  WavLayout layout;
  if (findWavChunks(data, size, layout)) return 0;
  // What the tool reads next must lie within what it read.
  if (layout.fmtAt + 22 > size || layout.dataAt + 8 > size || layout.fmtAt >= layout.dataAt) abort();
  return 0;
}
