// The colour and font texts of the drawing calls, parsed on their own and
// applied to a context, where the font's name and size take effect.
#include <cstddef>
#include <cstdint>
#include <string>

#include "color.h"
#include "font_text.h"
#include "gl_backend.h"
#include "text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static NVGcontext* vg = [] {
    NVGcontext* created = createRenderer();
    registerEmbeddedFonts(created);
    return created;
  }();
  std::string text(reinterpret_cast<const char*>(data), size);
  colorFromText(text);
  parseFontText(text);
  applyFontString(vg, text);
  return 0;
}
