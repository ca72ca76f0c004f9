// The floor for drawing a mixer frame on this screen: the triangles NanoVG
// makes of it (recorded by a back end that only keeps vertices), drawn by a
// minimal GL program with a one-colour shader, then swap and glFinish, as
// the display server presents. Drawn once in one draw call, and once in one
// draw call per NanoVG call with that call's colour, which is the least the
// frame's changes of paint cost this renderer.
//   floor_gl FRAMES
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <GLES2/gl2.h>
#include <GLFW/glfw3.h>
#include <nanovg.h>

#include "calls.h"
#include "command_batch.h"
#include "dispatcher.h"
#include "graphics.h"
#include "mixer_frame.h"
#include "screen.h"
#include "screen_size.h"

namespace {

// The recorder's callbacks fill this; main clears it before each frame and copies it out
// afterwards.
std::vector<float> triangles;  // x, y pairs of the frame being recorded
struct Call {
  // The index of the call's first vertex, so the call's range ends where the next call's begins.
  size_t first;  // in triangles, in x, y pairs
  NVGcolor colour;
};
std::vector<Call> calls;  // of the frame being recorded

// Every fill, stroke and text call opens one Call, even when it adds no triangles, and keeps only
// the paint's inner colour.
void startCall(const NVGpaint* paint) { calls.push_back({triangles.size() / 2, paint->innerColor}); }
// Sizes of the textures NanoVG creates on the recorder; a texture's id is its position plus one.
std::vector<std::pair<int, int>> textureSizes;

void addStrip(const NVGvertex* v, int count) {
  // A strip of n vertices gives n − 2 triangles, so 4 vertices become (0,1,2) and (1,2,3).
  for (int i = 2; i < count; ++i)
    for (int k : {i - 2, i - 1, i}) triangles.insert(triangles.end(), {v[k].x, v[k].y});
}

void addFan(const NVGvertex* v, int count) {
  // A fan shares vertex 0, so 4 vertices become (0,1,2) and (0,2,3).
  for (int i = 2; i < count; ++i)
    for (int k : {0, i - 1, i}) triangles.insert(triangles.end(), {v[k].x, v[k].y});
}

int renderCreate(void*) { return 1; }
int createTexture(void*, int, int w, int h, int, const unsigned char*) {
  textureSizes.push_back({w, h});
  return int(textureSizes.size());
}
int deleteTexture(void*, int) { return 1; }
int updateTexture(void*, int, int, int, int, int, const unsigned char*) { return 1; }
int textureSize(void*, int image, int* w, int* h) {
  // Ids outside 1..count report failure with 0.
  if (image < 1 || image > int(textureSizes.size())) return 0;
  *w = textureSizes[size_t(image - 1)].first;
  *h = textureSizes[size_t(image - 1)].second;
  return 1;
}
void viewport(void*, float, float, float) {}
void nothing(void*) {}
void fill(void*, NVGpaint* paint, NVGcompositeOperationState, NVGscissor*, float, const float*, const NVGpath* paths,
          int count) {
  startCall(paint);
  // Each path adds its fill fan and then its fringe strip, both under the one call's colour.
  for (int i = 0; i < count; ++i) {
    addFan(paths[i].fill, paths[i].nfill);
    addStrip(paths[i].stroke, paths[i].nstroke);
  }
}
void stroke(void*, NVGpaint* paint, NVGcompositeOperationState, NVGscissor*, float, float, const NVGpath* paths,
            int count) {
  startCall(paint);
  for (int i = 0; i < count; ++i) addStrip(paths[i].stroke, paths[i].nstroke);
}
void textTriangles(void*, NVGpaint* paint, NVGcompositeOperationState, NVGscissor*, const NVGvertex* v, int count,
                   float) {
  startCall(paint);
  // Text arrives as ready-made triangles, so its vertices are copied in order.
  for (int i = 0; i < count; ++i) triangles.insert(triangles.end(), {v[i].x, v[i].y});
}
void renderDelete(void*) {}

NVGcontext* createRecorder() {
  NVGparams params{};
  params.renderCreate = renderCreate;
  params.renderCreateTexture = createTexture;
  params.renderDeleteTexture = deleteTexture;
  params.renderUpdateTexture = updateTexture;
  params.renderGetTextureSize = textureSize;
  params.renderViewport = viewport;
  params.renderCancel = nothing;
  params.renderFlush = nothing;
  params.renderFill = fill;
  params.renderStroke = stroke;
  params.renderTriangles = textTriangles;
  params.renderDelete = renderDelete;
  // With anti-aliasing on, NanoVG also tessellates edge fringes, so the recorded geometry includes
  // them.
  params.edgeAntiAlias = 1;
  return nvgCreateInternal(&params);
}

GLuint compile(GLenum kind, const char* source) {
  GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  return shader;
}

GLuint trivialProgram() {
  GLuint program = glCreateProgram();
  // Maps pixels to clip space: x from 0..1024 to −1..1 and y from 0..600 to 1..−1, so (512, 300)
  // lands at the centre.
  glAttachShader(program, compile(GL_VERTEX_SHADER, R"(
attribute vec2 vertex;
void main() { gl_Position = vec4(vertex.x / 512.0 - 1.0, 1.0 - vertex.y / 300.0, 0.0, 1.0); }
)"));
  glAttachShader(program, compile(GL_FRAGMENT_SHADER, R"(
precision mediump float;
uniform vec4 colour;
void main() { gl_FragColor = colour; }
)"));
  // The attribute is bound before linking so that it sits at location 0, the location main sets
  // up.
  glBindAttribLocation(program, 0, "vertex");
  glLinkProgram(program);
  return program;
}

struct Frame {
  std::vector<float> triangles;
  std::vector<Call> calls;
};

void drawFrame(const Frame& frame, bool perCall, GLint colour) {
  // The frame's vertices are uploaded every time, so the upload counts in both timings.
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(frame.triangles.size() * sizeof(float)), frame.triangles.data(),
               GL_STREAM_DRAW);
  glClear(GL_COLOR_BUFFER_BIT);
  GLsizei vertices = GLsizei(frame.triangles.size() / 2);
  if (!perCall) {
    glUniform4f(colour, 0.5f, 0.6f, 0.7f, 1.0f);
    glDrawArrays(GL_TRIANGLES, 0, vertices);
    return;
  }
  for (size_t i = 0; i < frame.calls.size(); ++i) {
    GLint first = GLint(frame.calls[i].first);
    // With calls starting at 0 and 30 and 90 vertices in all, the first call draws 0..30 and the
    // last draws 30..90.
    GLsizei end = i + 1 < frame.calls.size() ? GLsizei(frame.calls[i + 1].first) : vertices;
    glUniform4fv(colour, 1, frame.calls[i].colour.rgba);
    // A call that added nothing has an empty range and draws nothing.
    if (end > first) glDrawArrays(GL_TRIANGLES, first, end - first);
  }
}

double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  // The index is q × n, capped at n − 1, so 0.99 of 200 values gives index 198.
  return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  int frames = argc > 1 ? atoi(argv[1]) : 200;
  GlfwRunning glfw;
  if (!glfw.ready) return 1;
  Screen screen;
  if (screen.failure) return 1;

  // The geometry of each frame, as NanoVG tessellates it for lumenvas.
  CanvasContext canvas;
  canvas.vg = createRecorder();
  // Fonts are registered on the recorder, which stores only texture sizes.
  loadFonts(canvas);
  std::vector<Frame> geometry;
  for (int i = 0; i < frames; ++i) {
    MessageDocument document;
    const JsonValue& frame = document.parse(mixerFrame(i));
    // The callbacks append to these globals, so they are emptied before each frame is recorded.
    triangles.clear();
    calls.clear();
    nvgBeginFrame(canvas.vg, screenWidth, screenHeight, 1);
    for (const JsonValue& command : frame.GetArray())
      if (command["call"] != "drawFrame") executeCommand(canvas, command);
    nvgEndFrame(canvas.vg);
    geometry.push_back({triangles, calls});
  }

  glViewport(0, 0, screenWidth, screenHeight);
  GLuint program = trivialProgram();
  glUseProgram(program);
  GLint colour = glGetUniformLocation(program, "colour");
  GLuint buffer;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
  glClearColor(0, 0, 0, 1);
  // The same recorded frames are drawn twice: first in one call, then in one call per NanoVG call.
  for (bool perCall : {false, true}) {
    std::vector<double> ms;
    auto burstStart = std::chrono::steady_clock::now();
    for (const Frame& frame : geometry) {
      auto start = std::chrono::steady_clock::now();
      drawFrame(frame, perCall, colour);
      glfwSwapBuffers(screen.window);
      // Calling glFinish after the swap makes each time include the GPU finishing the frame.
      glFinish();
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    double burst = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - burstStart).count();
    // Each triangle is 3 vertices of 2 floats, hence size / 6; the triangle and call counts shown
    // are those of the first frame.
    printf("floor%s: %zu triangles per frame, %.2f ms/frame, median %.2f ms, p99 %.2f ms (%d frames, %zu calls)\n",
           perCall ? " per call" : "", geometry[0].triangles.size() / 6, burst / frames, quantile(ms, 0.5),
           quantile(ms, 0.99), frames, perCall ? geometry[0].calls.size() : size_t(1));
  }
}
