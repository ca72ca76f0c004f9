#include "gl_screen.h"

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <stdexcept>

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "dispatcher.h"
#include "gl_backend.h"
#include "screen_size.h"

// Mesa and the X libraries keep allocations until exit.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libGLX_mesa\nleak:libgallium\nleak:swrast_dri\nleak:libLLVM\nleak:libX11\n"
         "leak:libglfw\nleak:libdrm\nleak:libxcb\nleak:libEGL_mesa\nleak:libgbm\n";
}

std::ostream& operator<<(std::ostream& out, const Box& b) {
  return out << "[" << b.left << "," << b.top << " - " << b.right << "," << b.bottom << ")";
}

namespace {

// One X server and one GLFW for the whole test process; every GlScreen opens
// its own window on them. GLFW is never terminated: that unloads the GL
// driver, whose leftovers the leak checker could then no longer tell apart
// from ours. The server dies with the process.
bool startXAndGlfw() {
  static sandbox::Process* xvfb = nullptr;
  if (xvfb) return true;
  xvfb = startXvfb().release();
  unsetenv("WAYLAND_DISPLAY");
  // Mesa's software rasteriser and shader cache work on threads of their own
  // that the thread checker cannot see into; one thread draws the same.
  setenv("LP_NUM_THREADS", "0", 1);
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  glfwInitHint(GLFW_PLATFORM, GLFW_PLATFORM_X11);
  if (!glfwInit()) throw std::runtime_error("GLFW did not initialise: " + xvfb->err());
  return true;
}

}  // namespace

GlScreen::GlScreen() : glfwOnXvfb(startXAndGlfw()), canvas(screen.canvas), window(screen.window) {
  if (screen.failure) throw std::runtime_error(std::string("no screen: ") + screen.failure);
}

void GlScreen::restart(Rgb background) {
  nvgCancelFrame(canvas.vg);
  glClearColor(background.r / 255.0f, background.g / 255.0f, background.b / 255.0f, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  nvgBeginFrame(canvas.vg, screenWidth, screenHeight, 1);
  for (float& v : canvas.clipRect) v = 0;
}

void GlScreen::run(const std::string& json) { executeCommand(canvas, document.parse(json)); }

std::string GlScreen::runCapturing(const std::string& json) {
  testing::internal::CaptureStdout();
  run(json);
  nvgFlush(canvas.vg);
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

Rgb GlScreen::pixel(int x, int y) {
  nvgFlush(canvas.vg);
  unsigned char p[4] = {};
  glReadPixels(x, screenHeight - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return {p[0], p[1], p[2]};
}

std::string GlScreen::frame(const std::string& commands, Rgb background) {
  const JsonValue& command = document.parse(commands);
  restart(background);
  testing::internal::CaptureStdout();
  try {
    executeCommand(canvas, command);
  } catch (const std::exception& e) {
    printf("Exception: %s\n", e.what());
  }
  fflush(stdout);
  std::string printed = testing::internal::GetCapturedStdout();
  nvgEndFrame(canvas.vg);
  pixels.assign(size_t(screenWidth) * screenHeight * 4, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, screenWidth, screenHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  return printed;
}

Rgb GlScreen::at(int x, int y) const {
  const unsigned char* p = &pixels[(size_t(screenHeight - 1 - y) * screenWidth + x) * 4];
  return {p[0], p[1], p[2]};
}

std::vector<Rgb> GlScreen::region(int x, int y, int w, int h) const {
  std::vector<Rgb> out;
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) out.push_back(at(i, j));
  return out;
}

Box GlScreen::boundsOfOtherThan(Rgb background) const {
  Box box{screenWidth, screenHeight, -1, -1};
  for (int j = 0; j < screenHeight; ++j)
    for (int i = 0; i < screenWidth; ++i)
      if (!(at(i, j) == background)) {
        box.left = std::min(box.left, i);
        box.top = std::min(box.top, j);
        box.right = std::max(box.right, i + 1);
        box.bottom = std::max(box.bottom, j + 1);
      }
  return box;
}

int GlScreen::countOtherThan(Rgb colour, int x, int y, int w, int h) const {
  int count = 0;
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) count += at(i, j) == colour ? 0 : 1;
  return count;
}
