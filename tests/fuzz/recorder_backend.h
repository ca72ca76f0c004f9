// What the recording back end was asked to draw, in place of pixels.
#pragma once

#include <cstddef>

struct RecordedCalls {
  size_t fills = 0;
  size_t strokes = 0;
  size_t triangleCalls = 0;
  size_t vertices = 0;
  size_t flushes = 0;
  size_t binds = 0;
};

const RecordedCalls& recordedCalls();
