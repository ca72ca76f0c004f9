// NanoVG's GLES2 back end with this system's fragment program, plus the
// flush-only entry point and the framebuffer helpers the layers use.
#pragma once

#include <cstddef>

#include <nanovg.h>

struct NVGLUframebuffer;

// Creates the context with NVG_ANTIALIAS only and swaps in our fragment
// program. Null when the context or the program cannot be made.
NVGcontext* createRenderer();
void deleteRenderer(NVGcontext* vg);

// What the renderer may do instead of the plain way, all on by default. The
// first two and state groups draw the same pictures either way; discs and
// precise edges may move edge pixels a little, never others.
struct RendererOptions {
  // A fragment program made for each kind of paint, where the plain way runs
  // the program for every paint.
  bool specialisedPrograms = true;
  // A flat fill that covers the whole target and replaces what is under it
  // clears the target instead, and the work queued before it is dropped.
  bool targetClears = true;
  // With specialised programs: a filled circle is drawn as one quad whose
  // program works out the coverage of its edge, instead of NanoVG's
  // polygon with a fringe around it, and so are the corners of a rounded
  // rectangle said to be one (noteRoundedPanel).
  bool discs = true;
  // With specialised programs: flat fills and strokes without a scissor work
  // out the coverage of their edges at full precision where GL has it,
  // which llvmpipe does far faster than medium precision.
  bool preciseEdges = true;
  // With specialised programs: calls drawn with the same program and
  // blending (the opaque insides of fills, fringes, labels) are drawn
  // together, ahead of the calls between them whose pixels they cannot
  // touch, so that GL changes program and blending less often.
  bool stateGroups = true;
  // With specialised programs: an opaque rounded panel's inside is drawn as
  // the pixel-aligned rectangle between its straight sides and the two caps
  // beyond, instead of one fan across it all.
  bool bands = true;
  // Fills, strokes and labels in a transparent colour laid over with
  // source-over change no pixel and are not drawn at all.
  bool skipInvisible = true;
};
void setRendererOptions(NVGcontext* vg, RendererOptions options);

// Says that the next fill is a rounded rectangle with this box and corner
// radius, in the view's pixels, so that the renderer may draw its corners
// apart from its inside.
void noteRoundedPanel(NVGcontext* vg, float x, float y, float w, float h, float r);

// Hands the queued draw calls to GL now and keeps the frame open.
void nvgFlush(NVGcontext* vg);

// Drawing work not yet known to be rasterised, in bytes of geometry, paint
// and call records: queued here, or handed to GL since it was last idle.
size_t workInFlight(NVGcontext* vg);
// Hands everything to GL and waits until it is drawn.
void waitForRenderer(NVGcontext* vg);
// Tells the count that GL has just finished everything (after a glFinish).
void rendererIdle(NVGcontext* vg);

// A screen-sized RGBA framebuffer with a stencil buffer, nearest filtering.
NVGLUframebuffer* createSurface(NVGcontext* vg);
int surfaceImage(const NVGLUframebuffer* surface);
// Null binds the window's own framebuffer (its name is read once).
void bindSurface(NVGLUframebuffer* surface);
void deleteSurface(NVGLUframebuffer* surface);
