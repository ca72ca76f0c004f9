// The canvas back end without GL: NanoVG runs for real, and what it would hand
// to the GPU is counted instead of drawn. Fuzzing the intake needs no screen.
#include "recorder_backend.h"

#include <map>
#include <utility>

#include <GL/gl.h>
#include <nanovg.h>
#include <nanovg_gl_utils.h>

#include "gl_backend.h"
#include "screen_size.h"

namespace {

// State shared by every callback below; texture ids start at 1 and only grow, so a deleted id is
// never handed out again.
struct Recorder {
  RecordedCalls calls;
  std::map<int, std::pair<int, int>> textures;
  int nextTexture = 1;
};
Recorder recorder;

// NanoVG treats a zero from renderCreate as failure, so one is returned.
int create(void*) { return 1; }

// The size is kept so textureSize can answer; the first texture, say 64 by 32, gets id 1 and the
// next id 2.
int createTexture(void*, int, int w, int h, int, const unsigned char*) {
  recorder.textures[recorder.nextTexture] = {w, h};
  return recorder.nextTexture++;
}

// Deleting an id that was never created, or was already deleted, returns 0.
int deleteTexture(void*, int image) { return recorder.textures.erase(image) ? 1 : 0; }

// Only the id's existence is checked; the pixels are ignored.
int updateTexture(void*, int image, int, int, int, int, const unsigned char*) {
  return recorder.textures.count(image) ? 1 : 0;
}

int textureSize(void*, int image, int* w, int* h) {
  auto found = recorder.textures.find(image);
  if (found == recorder.textures.end()) return 0;
  *w = found->second.first;
  *h = found->second.second;
  return 1;
}

void viewport(void*, float, float, float) {}
void cancel(void*) {}
void flush(void*) { ++recorder.calls.flushes; }

void fill(void*, NVGpaint*, NVGcompositeOperationState, NVGscissor*, float, const float*, const NVGpath* paths,
          int count) {
  ++recorder.calls.fills;
  // Both vertex counts are added, since with edge anti-aliasing a fill's fringe is in nstroke: two
  // paths with nfill 4 and nstroke 10 add 28.
  for (int i = 0; i < count; ++i) recorder.calls.vertices += size_t(paths[i].nfill + paths[i].nstroke);
}

void stroke(void*, NVGpaint*, NVGcompositeOperationState, NVGscissor*, float, float, const NVGpath* paths,
            int count) {
  ++recorder.calls.strokes;
  for (int i = 0; i < count; ++i) recorder.calls.vertices += size_t(paths[i].nstroke);
}

void triangles(void*, NVGpaint*, NVGcompositeOperationState, NVGscissor*, const NVGvertex*, int count, float) {
  ++recorder.calls.triangleCalls;
  recorder.calls.vertices += size_t(count);
}

void destroy(void*) {}

}  // namespace

NVGcontext* createRenderer() {
  NVGparams params{};
  params.renderCreate = create;
  params.renderCreateTexture = createTexture;
  params.renderDeleteTexture = deleteTexture;
  params.renderUpdateTexture = updateTexture;
  params.renderGetTextureSize = textureSize;
  params.renderViewport = viewport;
  params.renderCancel = cancel;
  params.renderFlush = flush;
  params.renderFill = fill;
  params.renderStroke = stroke;
  params.renderTriangles = triangles;
  params.renderDelete = destroy;
  // Makes NanoVG build the fringe geometry that fill counts.
  params.edgeAntiAlias = 1;
  return nvgCreateInternal(&params);
}

void deleteRenderer(NVGcontext* vg) { nvgDeleteInternal(vg); }

void noteRoundedPanel(NVGcontext*, float, float, float, float, float) {}

// Calls the back end's flush directly, so each call adds one to flushes.
void nvgFlush(NVGcontext* vg) {
  NVGparams* params = nvgInternalParams(vg);
  params->renderFlush(params->userPtr);
}

// No GL framebuffer exists; the surface is a NanoVG image of screen size, which createTexture
// records.
NVGLUframebuffer* createSurface(NVGcontext* vg) {
  auto* surface = new NVGLUframebuffer{};
  surface->ctx = vg;
  surface->image = nvgCreateImageRGBA(vg, screenWidth, screenHeight, NVG_IMAGE_NEAREST, nullptr);
  return surface;
}

int surfaceImage(const NVGLUframebuffer* surface) { return surface->image; }

// Binding only counts, since there is nothing to bind.
void bindSurface(NVGLUframebuffer*) { ++recorder.calls.binds; }

void deleteSurface(NVGLUframebuffer* surface) {
  nvgDeleteImage(surface->ctx, surface->image);
  delete surface;
}

const RecordedCalls& recordedCalls() { return recorder.calls; }
