/*
 * Looks up registered pictures by the hash of their key and draws each one as a rectangle filled
 * with an image pattern, with anti-aliasing off. findPicture checks the key, reports misses and
 * caches the size NanoVG gives on first use. drawImageScaled stretches the pattern over the box,
 * while drawImageCropped places it unscaled and clips it with a scissor. Both wrap the drawing in
 * save and restore, so the paint, anti-aliasing and scissor do not stay set.
 */
#include "images.h"

#include <cstdio>

#include "arguments.h"

namespace {

// The registered picture with its size asked once, or nullptr after
// reporting the key.
ImageInfo* findPicture(NVGcontext* vg, ImageRegistry& images, std::string_view key) {
  auto entry = images.find(nameHash64(key));
  // Different keys can share a hash, so a hit counts only when the stored key matches too.
  if (entry == images.end() || entry->second.key != key) {
    std::printf("Image not found: %.*s\n", int(key.size()), key.data());
    return nullptr;
  }
  ImageInfo& info = entry->second;
  if (info.width < 0) {
    int w = 0, h = 0;
    nvgImageSize(vg, info.handle, &w, &h);
    info.width = w;
    info.height = h;
  }
  return &info;
}

// The picture's paint over (x, y, w, h), hard-edged; nothing when narrower
// than a hundredth of a pixel.
void fillRectWith(NVGcontext* vg, NVGpaint paint, float x, float y, float w, float h) {
  nvgShapeAntiAlias(vg, 0);
  nvgFillPaint(vg, paint);
  // Only the width is tested; the height goes to nvgRect unchecked.
  if (w > 0.01f) {
    nvgBeginPath(vg);
    nvgRect(vg, x, y, w, h);
    nvgFill(vg);
  }
}

}  // namespace

void drawImageScaled(NVGcontext* vg, ImageRegistry& images, std::string_view key, float x, float y,
                     float w, float h) {
  ImageInfo* info = findPicture(vg, images, key);
  if (!info) return;
  // drawImageCall's absent size is -1000000, at or below naturalSize, so the picture's own width
  // is used.
  if (w <= naturalSize) w = float(info->width);
  if (h <= naturalSize) h = float(info->height);
  nvgSave(vg);
  fillRectWith(vg, nvgImagePattern(vg, x, y, w, h, 0, info->handle, 1.0f), x, y, w, h);
  nvgRestore(vg);
}

void drawImageCropped(NVGcontext* vg, ImageRegistry& images, std::string_view key, float sx, float sy,
                      float dx, float dy, float dw, float dh) {
  ImageInfo* info = findPicture(vg, images, key);
  if (!info) return;
  // With sx=10 and dx=100 the pattern starts at x=90, so picture column 10 lands on x=100.
  NVGpaint paint = nvgImagePattern(vg, dx - sx, dy - sy, float(info->width), float(info->height), 0,
                                   info->handle, 1.0f);
  nvgSave(vg);
  nvgScissor(vg, dx, dy, dw, dh);
  fillRectWith(vg, paint, dx, dy, dw, dh);
  nvgRestore(vg);
}
