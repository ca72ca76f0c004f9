// The picture calls: "drawImage" and the two vector picture calls.
#include <cstdio>

#include "calls.h"

namespace {

// An absent width or height argument.
constexpr float absentSize = -1000000;

}  // namespace

void drawImageCall(CanvasContext& canvas, const CallInput& in) {
  const JsonValue& args = in.args;
  std::string_view key;
  if (!args.Empty() && args[0].IsObject()) key = val2sv(args[0], "$key");
  if (args.Size() == 9) {
    // a3 and a4, the source size, must be numbers but do not scale anything.
    float sx = getf(args, 1), sy = getf(args, 2);
    getf(args, 3);
    getf(args, 4);
    float dx = getf(args, 5), dy = getf(args, 6), dw = getf(args, 7), dh = getf(args, 8);
    drawImageCropped(canvas.vg, canvas.images, key, sx, sy, dx, dy, dw, dh);
    return;
  }
  float x = getf(args, 1), y = getf(args, 2);
  float w = args.Size() >= 4 ? getf(args, 3) : absentSize;
  float h = args.Size() >= 5 ? getf(args, 4) : absentSize;
  drawImageScaled(canvas.vg, canvas.images, key, x, y, w, h);
}

// Vector pictures are drawn as icon-font glyphs instead; these only log.
void drawSVGCall(CanvasContext&, const CallInput& in) {
  std::string_view url = val2sv(argument(in.args, 0), "url");
  std::printf("drawSVG: %.*s\n", int(url.size()), url.data());
}

void drawSVGCCall(CanvasContext&, const CallInput& in) {
  std::string_view url = val2sv(argument(in.args, 0), "url");
  std::printf("drawSVGC: %.*s\n", int(url.size()), url.data());
}
