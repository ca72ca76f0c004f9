/*
 * Runs one canvas command, or each element of an array of them, by hashing its "call" name into a
 * table of handlers sorted at compile time. executeCommand picks the surface for every command,
 * optionally echoes it, and hands it to the matching handler or to reportUnknownCall.
 * reportUnknownCall spends one unit of the CanvasContext's report allowance through mayReport.
 */
#include "dispatcher.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "calls.h"
#include "layers.h"

namespace {

// One table row. The constexpr constructor computes the name's hash at compile time, so a lookup
// hashes only the incoming name.
struct CallRow {
  constexpr CallRow(std::string_view name, CallHandler handler)
      : hash(nameHash64(name)), name(name), handler(handler) {}
  uint64_t hash;
  std::string_view name;
  CallHandler handler;
};

// Sorted by hash at compile time, so a lookup is a binary search over
// constants; only a hash hit compares the name itself, because short names
// collide ("fimMRect" has the hash of "fillRect").
constexpr auto callTable = [] {
  std::array rows{
      CallRow{"beginPath", beginPathCall},
      CallRow{"closePath", closePathCall},
      CallRow{"moveTo", moveToCall},
      CallRow{"lineTo", lineToCall},
      CallRow{"lineToArray", lineToArrayCall},
      CallRow{"quadraticCurveTo", quadraticCurveToCall},
      CallRow{"arc", arcCall},
      CallRow{"rect", rectCall},
      CallRow{"roundRect", roundRectCall},
      CallRow{"circle", circleCall},
      CallRow{"triangle", triangleCall},
      CallRow{"polygon", polygonCall},
      CallRow{"fill", fillCall},
      CallRow{"stroke", strokeCall},
      CallRow{"fillRect", fillRectCall},
      CallRow{"strokeRect", strokeRectCall},
      CallRow{"clearRect", clearRectCall},
      CallRow{"fillRoundRect", fillRoundRectCall},
      CallRow{"fillCircle", fillCircleCall},
      CallRow{"fillTriangle", fillTriangleCall},
      CallRow{"fillPolygon", fillPolygonCall},
      CallRow{"fillPie", fillPieCall},
      CallRow{"save", saveCall},
      CallRow{"restore", restoreCall},
      CallRow{"translate", translateCall},
      CallRow{"clip", clipCall},
      CallRow{"lineWidth", lineWidthCall},
      CallRow{"globalAlpha", globalAlphaCall},
      CallRow{"lineCap", lineCapCall},
      CallRow{"lineJoin", lineJoinCall},
      CallRow{"fillStyle", fillStyleCall},
      CallRow{"strokeStyle", strokeStyleCall},
      CallRow{"globalCompositeOperation", globalCompositeOperationCall},
      CallRow{"font", fontCall},
      CallRow{"textAlign", textAlignCall},
      CallRow{"textBaseline", textBaselineCall},
      CallRow{"fillText", fillTextCall},
      CallRow{"drawImage", drawImageCall},
      CallRow{"drawSVG", drawSVGCall},
      CallRow{"drawSVGC", drawSVGCCall},
      CallRow{"setLineDash", setLineDashCall},
      CallRow{"createLinearGradient", ignoredCall},
      CallRow{"createRadialGradient", ignoredCall},
      CallRow{"shadowColor", ignoredCall},
      CallRow{"resetShadow", ignoredCall},
  };
  std::sort(rows.begin(), rows.end(), [](const CallRow& a, const CallRow& b) { return a.hash < b.hash; });
  return rows;
}();

// Counts the rows above; adding or removing a call means changing this number too.
static_assert(callTable.size() == 45);
// Rejects duplicate hashes, since findCall's lower_bound would only ever reach the first of two
// rows sharing a hash.
static_assert(std::adjacent_find(callTable.begin(), callTable.end(),
                                 [](const CallRow& a, const CallRow& b) { return a.hash == b.hash; }) ==
                  callTable.end(),
              "two call names share a hash");

CallHandler findCall(std::string_view name) {
  uint64_t hash = nameHash64(name);
  // lower_bound lands on the first row whose hash is not below the wanted one. The name compare
  // then turns a colliding name into nullptr.
  auto row = std::lower_bound(callTable.begin(), callTable.end(), hash,
                              [](const CallRow& r, uint64_t h) { return r.hash < h; });
  return row != callTable.end() && row->hash == hash && row->name == name ? row->handler : nullptr;
}

// Used in place of a command that is not an object and of missing or non-array "args", so handlers
// always receive an array to index.
const JsonValue noMembers(rapidjson::kObjectType);
const JsonValue noArguments(rapidjson::kArrayType);

}  // namespace

bool isKnownCall(std::string_view name) { return findCall(name) != nullptr; }

// While reportsLeft is positive, each call spends one of it; after that, each refusal adds one to
// reportsHeld. With reportsLeft at 1, the first call returns true and leaves 0, and the second
// returns false and makes reportsHeld 1.
bool mayReport(CanvasContext& canvas) {
  if (canvas.reportsLeft > 0) {
    --canvas.reportsLeft;
    return true;
  }
  ++canvas.reportsHeld;
  return false;
}

void reportUnknownCall(CanvasContext& canvas, const CallInput& in) {
  if (mayReport(canvas)) puts(toJsonText(&in.command).c_str());
}

void executeCommand(CanvasContext& canvas, const JsonValue& value) {
  if (value.IsArray()) {
    // Nested arrays recurse too, so [[a, b], c] runs a, b, c in that order.
    for (const JsonValue& element : value.GetArray()) executeCommand(canvas, element);
    return;
  }
  const JsonValue& command = value.IsObject() ? value : noMembers;
  std::string_view call = val2sv(command, "call");
  auto argsMember = command.FindMember("args");
  bool hasArgs = argsMember != command.MemberEnd() && argsMember->value.IsArray();
  if (canvas.commandEcho) puts(toJsonText(&value).c_str());
  CallHandler handler = findCall(call);
  // Every command picks its surface, recognised or not.
  CallInput in{value, hasArgs ? argsMember->value : noArguments, val2sv(command, "obj") == "fctx"};
  selectTarget(canvas, in.addressesFctx);
  if (handler)
    handler(canvas, in);
  else
    reportUnknownCall(canvas, in);
}
