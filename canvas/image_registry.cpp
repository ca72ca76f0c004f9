// The picture registry: the embedded PNG files under their keys. Kept apart
// from "drawImage" so that programs which never register pictures do not
// link the embedded data.
#include "calls.h"
#include "embedded_assets.h"
#include "images.h"

void registerEmbeddedImages(NVGcontext* vg, ImageRegistry& images) {
  for (const EmbeddedPicture& picture : embeddedPictures()) {
    const EmbeddedFile& file = picture.file;
    int handle = nvgCreateImageMem(vg, 0, const_cast<unsigned char*>(file.data), int(file.size));
    images[nameHash64(picture.key)] = ImageInfo{picture.key, handle, -1, -1};
  }
}

void registerImages(CanvasContext& canvas) { registerEmbeddedImages(canvas.vg, canvas.images); }
