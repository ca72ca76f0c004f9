/*
 * Builds the screen one step after another: the window, its key callback and GL context, the
 * NanoVG renderer, fonts and images, the swap interval and timer, the offscreen layers, and
 * finally a begun frame on the window. A step that fails sets failure and returns, so later
 * members stay unclaimed. markAlive after the slower steps tells the watchdog that the main thread
 * is still moving during start-up.
 */
#include "screen.h"

#include <cstdio>

#include <GLFW/glfw3.h>

#include "calls.h"
#include "gl_backend.h"
#include "graphics.h"
#include "keys.h"
#include "layers.h"
#include "screen_size.h"
#include "watchdog.h"

static void printContextStrings() {
  printf("Context renderer string: \"%s\"\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
  printf("Context vendor string: \"%s\"\n", reinterpret_cast<const char*>(glGetString(GL_VENDOR)));
  fflush(stdout);
}

// The window becomes what every frame draws on: bound, in the framebuffer's
// size, cleared black, with a NanoVG frame begun.
static void startDrawing(Screen& screen) {
  bindSurface(nullptr);
  screen.canvas.renderTarget = RenderTarget::window;
  int width = 0, height = 0;
  glfwGetFramebufferSize(screen.window, &width, &height);
  glViewport(0, 0, width, height);
  // NanoVG gets the logical screen size while the viewport has the framebuffer's real size, so
  // drawing in screen units is scaled to whatever the window actually has.
  nvgBeginFrame(screen.canvas.vg, screenWidth, screenHeight, 1);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glDisable(GL_DITHER);
}

Screen::Screen(ScreenOptions options) {
  isWayland = platformIsWayland();
  window = openWindow(isWayland);
  markAlive();
  if (!window) {
    failure = "";
    return;
  }
  glfwSetWindowUserPointer(window, &canvas);
  glfwSetKeyCallback(window, keyPressed);
  glfwMakeContextCurrent(window);
  if (options.printContextStrings) printContextStrings();

  canvas.vg = createRenderer();
  if (!canvas.vg) {
    failure = "Error: Could not init rasteriser.\n";
    return;
  }
  markAlive();
  loadFonts(canvas);
  registerImages(canvas);
  // Each swap waits for one refresh, and GLFW's timer restarts at zero so that frame times count
  // from the end of start-up.
  glfwSwapInterval(1);
  glfwSetTime(0);
  if (!createLayers(canvas)) {
    failure = "Error: Could not create the offscreen layers.\n";
    return;
  }
  markAlive();
  startDrawing(*this);
}

Screen::~Screen() {
  // The layers' framebuffers before the context they belong to.
  deleteSurface(canvas.ctxSurface);
  deleteSurface(canvas.fctxSurface);
  if (canvas.vg) deleteRenderer(canvas.vg);
  if (window) glfwDestroyWindow(window);
}
