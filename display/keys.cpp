/*
 * Key presses flip diagnostics on the CanvasContext. Space toggles FCTX and tab toggles CTX, each
 * printing the new state. Left shift prints a separator and toggles the command echo.
 */
#include "keys.h"

#include <cstdio>

#include <GLFW/glfw3.h>

#include "canvas_context.h"

void keyPressed(GLFWwindow* window, int key, int, int action, int) {
  auto* canvas = static_cast<CanvasContext*>(glfwGetWindowUserPointer(window));
  // Releases and key repeats change nothing, and neither does a window without a canvas.
  if (action != GLFW_PRESS || !canvas) return;
  if (key == GLFW_KEY_SPACE) {
    fputs(canvas->fctxShown ? "FCTX OFF\n" : "FCTX ON\n", stdout);
    canvas->fctxShown = !canvas->fctxShown;
  } else if (key == GLFW_KEY_TAB) {
    fputs(canvas->ctxShown ? "CTX OFF\n" : "CTX ON\n", stdout);
    canvas->ctxShown = !canvas->ctxShown;
  } else if (key == GLFW_KEY_LEFT_SHIFT) {
    puts("===============================");
    canvas->commandEcho = !canvas->commandEcho;
  }
}
