#include "text.h"

#include <cstdio>
#include <span>
#include <stdexcept>

#include "calls.h"
#include "keyword.h"
#include "font_text.h"

namespace {

constexpr Keyword horizontalWords[] = {{"left", NVG_ALIGN_LEFT}, {"center", NVG_ALIGN_CENTER}, {"right", NVG_ALIGN_RIGHT}};
constexpr Keyword verticalWords[] = {{"top", NVG_ALIGN_TOP},
                                     {"middle", NVG_ALIGN_MIDDLE},
                                     {"bottom", NVG_ALIGN_BOTTOM},
                                     {"alphabetic", NVG_ALIGN_BASELINE}};

}  // namespace

void applyFontString(NVGcontext* vg, const std::string& text) {
  std::optional<FontChoice> choice = parseFontText(text);
  if (!choice) {
    std::printf("Invalid font: %s\n", text.c_str());
    return;
  }
  nvgFontSize(vg, choice->size);
  nvgFontFace(vg, choice->name.c_str());
  if (nvgFindFont(vg, choice->name.c_str()) == -1) std::printf("Font not found: %s\n", choice->name.c_str());
}

void fontCall(CanvasContext& canvas, const CallInput& in) { applyFontString(canvas.vg, getstr(in.args, 0)); }

// NanoVG sizes its vertex buffer from the text length in int arithmetic; far
// beyond any label, that size wraps on the 32-bit board.
constexpr size_t maxTextBytes = 1 << 20;

void fillTextCall(CanvasContext& canvas, const CallInput& in) {
  std::string text = getstr(in.args, 0);
  if (text.empty()) return;
  float x = getf(in.args, 1), y = getf(in.args, 2);
  if (text.size() > maxTextBytes) throw std::length_error("fillText: text longer than 1048576 bytes");
  nvgText(canvas.vg, x, y, text.c_str(), nullptr);
}

// The two halves are remembered beside NanoVG, so the first alignment call of
// a frame brings back the other half from earlier frames too.
void textAlignCall(CanvasContext& canvas, const CallInput& in) {
  const Keyword* k = keywordArgument(horizontalWords, in.args, "textAlign");
  if (!k) return;
  canvas.textAlignH = k->value;
  nvgTextAlign(canvas.vg, canvas.textAlignH | canvas.textAlignV);
}

void textBaselineCall(CanvasContext& canvas, const CallInput& in) {
  const Keyword* k = keywordArgument(verticalWords, in.args, "textBaseline");
  if (!k) return;
  canvas.textAlignV = k->value;
  nvgTextAlign(canvas.vg, canvas.textAlignH | canvas.textAlignV);
}
