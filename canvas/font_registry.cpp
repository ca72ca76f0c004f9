// The font registry: the embedded files under the names clients select them
// by. Kept apart from the text calls so that programs which never register
// fonts do not link the 100 MB of font data.
#include "calls.h"
#include "embedded_assets.h"
#include "text.h"

void registerEmbeddedFonts(NVGcontext* vg) {
  // The lines run in the manifest's order: creation order and links together
  // decide which face draws a glyph.
  for (const FontRegistryStep& step : fontRegistrySteps()) {
    if (step.file) {
      // Free flag 0: the bytes stay in read-only data, NanoVG only reads them.
      nvgCreateFontMem(vg, step.font, const_cast<unsigned char*>(step.file->data), int(step.file->size), 0);
    } else {
      nvgAddFallbackFont(vg, step.font, step.fallback);
    }
  }
}

void loadFonts(CanvasContext& canvas) { registerEmbeddedFonts(canvas.vg); }
