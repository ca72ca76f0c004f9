#pragma once
// The fonts and pictures compiled into the display server, with the names
// it serves them under. The bytes live in the executable's read-only data;
// nothing is copied or read from disk. The tables are generated from
// assets/manifest.toml.

#include <cstddef>
#include <span>
#include <string_view>

struct EmbeddedFile {
  std::string_view name;  // the file name it was built as, e.g. "MaterialIcons.ttf"
  const unsigned char* data;
  std::size_t size;
};

struct EmbeddedPicture {
  EmbeddedFile file;
  const char* key;  // what clients draw it by, e.g. "QR"
  int width;        // in pixels, as the PNG header says
  int height;
  bool palette;     // a palette PNG (colour type 3), not 8-bit RGBA (6)
};

// One line of the font registry: create `font` from `file`, or, when `file`
// is null, link `fallback` to the already created `font`.
struct FontRegistryStep {
  const char* font;
  const EmbeddedFile* file;
  const char* fallback;
};

// The font files, in the order they are embedded.
std::span<const EmbeddedFile> embeddedFonts();
// The pictures, in the order they are registered.
std::span<const EmbeddedPicture> embeddedPictures();
// The font registry in the order its lines run; the order fixes the font indices.
std::span<const FontRegistryStep> fontRegistrySteps();
