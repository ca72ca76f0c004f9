// Colours, gradients, line styles and compositing. All of it is NanoVG
// state: saved, restored and reset at each frame start.
#include <cstdio>
#include <span>

#include "calls.h"
#include "keyword.h"
#include "color.h"

namespace {

// NanoVG uses the same NVG_ROUND value for both caps and joins, so "round" appears in both tables.
constexpr Keyword lineCaps[] = {{"butt", NVG_BUTT}, {"round", NVG_ROUND}, {"square", NVG_SQUARE}};
constexpr Keyword lineJoins[] = {{"round", NVG_ROUND}, {"bevel", NVG_BEVEL}, {"miter", NVG_MITER}};
// Each of these words selects copy, not the operation it names.
constexpr Keyword compositeWords[] = {
    {"source-over", NVG_COPY},      {"source-in", NVG_COPY},        {"source-out", NVG_COPY},
    {"source-atop", NVG_COPY},      {"destination-over", NVG_COPY}, {"destination-in", NVG_COPY},
    {"destination-out", NVG_COPY},  {"destination-atop", NVG_COPY}, {"lighter", NVG_COPY},
    {"copy", NVG_COPY},             {"xor", NVG_COPY}};

// Counts both a missing argument and a JSON null as absent.
bool firstArgumentMissing(const CallInput& in) { return in.args.Empty() || in.args[0].IsNull(); }

// Stands in for a missing or non-array member, so callers always get an array to index.
const JsonValue emptyArray(rapidjson::kArrayType);

const JsonValue& arrayMember(const JsonValue& object, const char* name) {
  auto member = object.FindMember(name);
  return member != object.MemberEnd() && member->value.IsArray() ? member->value : emptyArray;
}

void setLinearGradient(NVGcontext* vg, const CallInput& in) {
  const JsonValue& style = in.args[0];
  if (!style.IsObject() || !style.HasMember("type") || val2sv(style, "type") != "lingrad") {
    std::printf("Invalid fill style: %s\n", toJsonText(&in.command).c_str());
    return;
  }
  // The checks below reject the empty array: no stops, or a rect without exactly four numbers.
  const JsonValue& stops = arrayMember(style, "stops");
  const JsonValue& rect = arrayMember(style, "rect");
  if (stops.Empty() || rect.Size() != 4) {
    std::printf("No stops found in gradient: %s\n", toJsonText(&in.command).c_str());
    return;
  }
  // Only the first and last stops are read, and only their colour at index 1. Offsets and middle
  // stops are ignored, so stops [[0,"red"],[0.5,"green"],[1,"blue"]] give red to blue.
  const JsonValue& first = stops[0].IsArray() ? stops[0] : emptyArray;
  const JsonValue& last = stops[stops.Size() - 1].IsArray() ? stops[stops.Size() - 1] : emptyArray;
  NVGcolor start = colorFromText(getstr(first, 1));
  NVGcolor end = colorFromText(getstr(last, 1));
  // The rect holds the gradient's start point and end point, not a box.
  float x0 = getf(rect, 0), y0 = getf(rect, 1), x1 = getf(rect, 2), y1 = getf(rect, 3);
  nvgFillPaint(vg, nvgLinearGradient(vg, x0, y0, x1, y1, start, end));
}

}  // namespace

void fillStyleCall(CanvasContext& canvas, const CallInput& in) {
  if (firstArgumentMissing(in)) {
    std::puts("fillStyle: NULL");
    return;
  }
  // A string is a flat colour; any other value must be a "lingrad" object.
  if (in.args[0].IsString())
    nvgFillColor(canvas.vg, colorFromText(getstr(in.args, 0)));
  else
    setLinearGradient(canvas.vg, in);
}

void strokeStyleCall(CanvasContext& canvas, const CallInput& in) {
  if (firstArgumentMissing(in)) {
    std::puts("strokeStyle: NULL");
    return;
  }
  // Stroke styles take only colours; gradient objects are reported.
  if (in.args[0].IsString())
    nvgStrokeColor(canvas.vg, colorFromText(getstr(in.args, 0)));
  else
    std::printf("Invalid stroke style: %s\n", toJsonText(&in.command).c_str());
}

void globalCompositeOperationCall(CanvasContext& canvas, const CallInput& in) {
  if (const Keyword* k = keywordArgument(compositeWords, in.args, "globalCompositeOperation"))
    nvgGlobalCompositeOperation(canvas.vg, k->value);
}

// An unknown word is reported and leaves the current cap unchanged.
void lineCapCall(CanvasContext& canvas, const CallInput& in) {
  if (const Keyword* k = keywordArgument(lineCaps, in.args, "lineCap")) nvgLineCap(canvas.vg, k->value);
}

void lineJoinCall(CanvasContext& canvas, const CallInput& in) {
  if (const Keyword* k = keywordArgument(lineJoins, in.args, "lineJoin")) nvgLineJoin(canvas.vg, k->value);
}
