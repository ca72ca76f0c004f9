// Path, shape and state calls.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "calls.h"
#include "gl_backend.h"
#include "screen_size.h"

namespace {

// Every handler reads its numbers through this, by position in the args array.
float arg(const CallInput& in, int index) { return getf(in.args, index); }

// An HTML-like truth value: false, null, zero, "" and containers are false.
bool truthy(const JsonValue& v) {
  if (v.IsBool()) return v.GetBool();
  if (v.IsNumber()) return v.GetDouble() != 0;
  if (v.IsString()) return v.GetStringLength() > 0;
  return false;
}

// A polygon with more sides than this is drawn with this many: the count
// comes from clients and each side costs memory in the frame.
constexpr int maxPolygonSides = 4096;

// NaN and non-positive counts give 0 sides, fractions are cut down, and large counts stop at
// maxPolygonSides: 5.7 gives 5, -2 gives 0 and 1e9 gives 4096.
int sideCount(float n) {
  if (!(n > 0)) return 0;
  return n >= float(maxPolygonSides) ? maxPolygonSides : int(n);
}

void polygonPath(NVGcontext* vg, const CallInput& in) {
  // Argument 3 is the side count, argument 4 the starting angle in radians, and argument 2 the
  // distance from the centre to each corner.
  float x = arg(in, 0), y = arg(in, 1), r = arg(in, 2), angle = arg(in, 4);
  int n = sideCount(arg(in, 3));
  nvgMoveTo(vg, x + r * cosf(angle), y + r * sinf(angle));
  // The last point, at i == n, lands back on the start, closing the outline without closePath.
  // With n 4 and angle 0, the points sit at 0, π/2, π, 3π/2 and 2π. With 0 sides, only the moveTo
  // is made.
  for (int i = 1; i <= n; ++i) {
    double theta = double(angle) + 2.0 * i * (M_PI / n);
    nvgLineTo(vg, float(x + r * std::cos(theta)), float(y + r * std::sin(theta)));
  }
}

// Neither begins nor closes the path: "triangle" adds these three points to the current path,
// while "fillTriangle" begins a new one first.
void trianglePath(NVGcontext* vg, const CallInput& in) {
  float x1 = arg(in, 0), y1 = arg(in, 1), x2 = arg(in, 2), y2 = arg(in, 3), x3 = arg(in, 4), y3 = arg(in, 5);
  nvgMoveTo(vg, x1, y1);
  nvgLineTo(vg, x2, y2);
  nvgLineTo(vg, x3, y3);
}

// The size limits "fillRect" and "clearRect" share. False when the
// rectangle is too thin to draw.
bool limitedRect(const CallInput& in, float rect[4]) {
  // A width over screenWidth is cut to screenWidth and accepted at once. Otherwise, a width of
  // 0.01 or less rejects the rectangle. Height is only ever capped at screenHeight, so a negative
  // height passes.
  rect[0] = arg(in, 0);
  rect[1] = arg(in, 1);
  rect[2] = arg(in, 2);
  if (rect[2] > screenWidth) {
    rect[3] = std::min(arg(in, 3), float(screenHeight));
    rect[2] = screenWidth;
    return true;
  }
  rect[3] = arg(in, 3);
  if (rect[2] <= 0.01f) return false;
  rect[3] = std::min(rect[3], float(screenHeight));
  return true;
}

}  // namespace

void beginPathCall(CanvasContext& canvas, const CallInput&) { nvgBeginPath(canvas.vg); }
void closePathCall(CanvasContext& canvas, const CallInput&) { nvgClosePath(canvas.vg); }

void moveToCall(CanvasContext& canvas, const CallInput& in) {
  float x = arg(in, 0), y = arg(in, 1);
  nvgMoveTo(canvas.vg, x, y);
}

void lineToCall(CanvasContext& canvas, const CallInput& in) {
  float x = arg(in, 0), y = arg(in, 1);
  nvgLineTo(canvas.vg, x, y);
}

void lineToArrayCall(CanvasContext& canvas, const CallInput& in) {
  // The first argument holds the points, either as an array or as an object whose member values
  // are taken in member order. Each point is an [x, y] array.
  const JsonValue* points = in.args.Empty() ? nullptr : &in.args[0];
  auto addPoint = [&](const JsonValue& point) {
    // A point that is not an array is reported and skipped; the remaining points still draw.
    if (!point.IsArray()) {
      puts("lineToArray: invalid point");
      return;
    }
    float x = getf(point, 0), y = getf(point, 1);
    nvgLineTo(canvas.vg, x, y);
  };
  if (points && points->IsArray()) {
    for (const JsonValue& point : points->GetArray()) addPoint(point);
  } else if (points && points->IsObject()) {
    for (const auto& member : points->GetObject()) addPoint(member.value);
  } else {
    puts("lineToArray: invalid points");
  }
}

void quadraticCurveToCall(CanvasContext& canvas, const CallInput& in) {
  float cx = arg(in, 0), cy = arg(in, 1), x = arg(in, 2), y = arg(in, 3);
  nvgQuadTo(canvas.vg, cx, cy, x, y);
}

void arcCall(CanvasContext& canvas, const CallInput& in) {
  float x = arg(in, 0), y = arg(in, 1), r = arg(in, 2), start = arg(in, 3), end = arg(in, 4);
  // A truthy sixth argument draws counter-clockwise; anything else, including a false value, draws
  // clockwise.
  int dir = truthy(argument(in.args, 5)) ? NVG_CCW : NVG_CW;
  nvgArc(canvas.vg, x, y, r, start, end, dir);
}

void rectCall(CanvasContext& canvas, const CallInput& in) {
  float x = arg(in, 0), y = arg(in, 1);
  // Width and height are capped at the screen's size before they set both the path and the
  // rectangle that "clip" will use later.
  float w = std::min(arg(in, 2), float(screenWidth)), h = std::min(arg(in, 3), float(screenHeight));
  canvas.clipRect[0] = x;
  canvas.clipRect[1] = y;
  canvas.clipRect[2] = w;
  canvas.clipRect[3] = h;
  nvgRect(canvas.vg, x, y, w, h);
}

void roundRectCall(CanvasContext& canvas, const CallInput& in) {
  float x = arg(in, 0), y = arg(in, 1), w = arg(in, 2), h = arg(in, 3), r = arg(in, 4);
  nvgRoundedRect(canvas.vg, x, y, w, h, r);
}

void circleCall(CanvasContext& canvas, const CallInput& in) {
  float x = arg(in, 0), y = arg(in, 1), r = arg(in, 2);
  nvgCircle(canvas.vg, x, y, r);
}

void triangleCall(CanvasContext& canvas, const CallInput& in) { trianglePath(canvas.vg, in); }
void polygonCall(CanvasContext& canvas, const CallInput& in) { polygonPath(canvas.vg, in); }

// Filled paths have hard edges; the fill shapes below keep anti-aliasing.
void fillCall(CanvasContext& canvas, const CallInput&) {
  // Save and restore keep the anti-aliasing switch from reaching later fills and strokes.
  nvgSave(canvas.vg);
  nvgShapeAntiAlias(canvas.vg, 0);
  nvgFill(canvas.vg);
  nvgRestore(canvas.vg);
}

void strokeCall(CanvasContext& canvas, const CallInput&) { nvgStroke(canvas.vg); }

void fillRectCall(CanvasContext& canvas, const CallInput& in) {
  float r[4];
  if (!limitedRect(in, r)) return;
  // Begins a fresh path, so any path under construction is discarded before the rectangle fills.
  nvgBeginPath(canvas.vg);
  nvgRect(canvas.vg, r[0], r[1], r[2], r[3]);
  nvgFill(canvas.vg);
}

void strokeRectCall(CanvasContext& canvas, const CallInput& in) {
  float x = arg(in, 0), y = arg(in, 1);
  // A stroked height is limited by the screen's width, not its height.
  float w = std::min(arg(in, 2), float(screenWidth)), h = std::min(arg(in, 3), float(screenWidth));
  nvgBeginPath(canvas.vg);
  nvgRect(canvas.vg, x, y, w, h);
  nvgStroke(canvas.vg);
}

void clearRectCall(CanvasContext& canvas, const CallInput& in) {
  NVGcontext* vg = canvas.vg;
  // NVG_COPY with a transparent fill replaces the pixels instead of blending over them. The
  // operation is then set to NVG_SOURCE_OVER, whatever it was before.
  nvgFillColor(vg, nvgRGBA(0, 0, 0, 0));
  nvgGlobalCompositeOperation(vg, NVG_COPY);
  float r[4];
  if (limitedRect(in, r)) {
    nvgBeginPath(vg);
    nvgRect(vg, r[0], r[1], r[2], r[3]);
    nvgFill(vg);
  }
  nvgGlobalCompositeOperation(vg, NVG_SOURCE_OVER);
  // A clear from the origin empties the foreground layer, whatever its size.
  if (in.addressesFctx && r[0] == 0 && r[1] == 0) canvas.fctxActive = false;
}

void fillRoundRectCall(CanvasContext& canvas, const CallInput& in) {
  float r = arg(in, 4);
  float x = arg(in, 0), y = arg(in, 1), w = arg(in, 2), h = arg(in, 3);
  nvgBeginPath(canvas.vg);
  // A zero radius draws a plain rectangle and notes no panel.
  if (r == 0) {
    nvgRect(canvas.vg, x, y, w, h);
  } else {
    nvgRoundedRect(canvas.vg, x, y, w, h, r);
    float t[6];
    nvgCurrentTransform(canvas.vg, t);
    // The panel is noted only when the transform is a pure translation, and then in screen
    // coordinates: after translate(10, 20), x 5 and y 7 become 15 and 27.
    if (t[0] == 1 && t[1] == 0 && t[2] == 0 && t[3] == 1) noteRoundedPanel(canvas.vg, x + t[4], y + t[5], w, h, r);
  }
  nvgFill(canvas.vg);
}

void fillCircleCall(CanvasContext& canvas, const CallInput& in) {
  float x = arg(in, 0), y = arg(in, 1), r = arg(in, 2);
  nvgBeginPath(canvas.vg);
  nvgCircle(canvas.vg, x, y, r);
  nvgFill(canvas.vg);
}

void fillTriangleCall(CanvasContext& canvas, const CallInput& in) {
  nvgBeginPath(canvas.vg);
  trianglePath(canvas.vg, in);
  nvgFill(canvas.vg);
}

void fillPolygonCall(CanvasContext& canvas, const CallInput& in) {
  nvgBeginPath(canvas.vg);
  polygonPath(canvas.vg, in);
  nvgFill(canvas.vg);
}

void fillPieCall(CanvasContext& canvas, const CallInput& in) {
  nvgBeginPath(canvas.vg);
  float x = arg(in, 0), y = arg(in, 1), r = arg(in, 2), start = arg(in, 3), end = arg(in, 4);
  // Starting at the centre and closing the path makes a wedge rather than a chord.
  nvgMoveTo(canvas.vg, x, y);
  nvgArc(canvas.vg, x, y, r, start, end, NVG_CW);
  nvgClosePath(canvas.vg);
  nvgFill(canvas.vg);
}

void saveCall(CanvasContext& canvas, const CallInput&) { nvgSave(canvas.vg); }
void restoreCall(CanvasContext& canvas, const CallInput&) { nvgRestore(canvas.vg); }

void translateCall(CanvasContext& canvas, const CallInput& in) {
  float x = arg(in, 0), y = arg(in, 1);
  nvgTranslate(canvas.vg, x, y);
}

void clipCall(CanvasContext& canvas, const CallInput&) {
  const float* c = canvas.clipRect;
  // Scissors to the rectangle last given to "rect", not to the current path. Before any "rect",
  // that rectangle is all zeros.
  nvgScissor(canvas.vg, c[0], c[1], c[2], c[3]);
}

void lineWidthCall(CanvasContext& canvas, const CallInput& in) { nvgStrokeWidth(canvas.vg, arg(in, 0)); }
void globalAlphaCall(CanvasContext& canvas, const CallInput& in) { nvgGlobalAlpha(canvas.vg, arg(in, 0)); }

void setLineDashCall(CanvasContext&, const CallInput&) { puts("setLineDash: not implemented"); }

// The gradient and shadow rows point here, so those calls are accepted and draw nothing, without a
// report.
void ignoredCall(CanvasContext&, const CallInput&) {}
