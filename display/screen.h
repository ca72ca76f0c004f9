// The screen the display server draws on: the full-screen window with its GL
// context, the NanoVG context with the embedded fonts and pictures, and the
// two layers. The constructor claims them in that order, GLFW already
// running; the destructor releases whatever was claimed.
#pragma once

#include "canvas_context.h"

struct GLFWwindow;

struct ScreenOptions {
  // Prints the context's renderer and vendor strings as soon as it is
  // current, as the display server's console shows them.
  bool printContextStrings = false;
};

struct Screen {
  explicit Screen(ScreenOptions options = {});
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Null when everything was claimed, otherwise the reason for standard
  // error; empty when GLFW's error callback has given it already.
  const char* failure = nullptr;
  bool isWayland = false;
  GLFWwindow* window = nullptr;
  // The window's user pointer (the key callback reads it), so a Screen
  // never moves.
  CanvasContext canvas;
};
