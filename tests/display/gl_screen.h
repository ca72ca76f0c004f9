// The display server's own screen in the test process, on an Xvfb of its own:
// the window, the production renderer with the embedded fonts and pictures,
// and the layers. Tests run commands and read the pixels back from GL.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "canvas_context.h"
#include "command_batch.h"
#include "program_screen.h"
#include "screen.h"

// Pixel edges: right and bottom are one past the last pixel.
struct Box {
  int left, top, right, bottom;
  bool operator==(const Box&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Box& b);

struct GlScreen {
  GlScreen();

  // Drops the frame in progress and begins a clean one on the window,
  // cleared to `background`, with no clip rectangle.
  void restart(Rgb background = {0, 0, 0});
  // Parses and executes commands (one value: an object or an array) into the
  // frame in progress; errors propagate.
  void run(const std::string& json);
  // Runs and flushes, then returns what was printed.
  std::string runCapturing(const std::string& json);
  // Flushes queued drawing and reads a pixel of the bound framebuffer (x, y
  // from the top left).
  Rgb pixel(int x, int y);

  // One whole frame as the canvas runs a command: restarts on `background`,
  // executes, ends the frame and reads the window back. An error is printed
  // as the canvas reports one. Returns what was printed.
  std::string frame(const std::string& commands, Rgb background = {0, 0, 0});
  // From the last frame; (0, 0) is the top-left corner.
  Rgb at(int x, int y) const;
  std::vector<Rgb> region(int x, int y, int w, int h) const;
  // The smallest box holding every pixel that is not `background`; an empty
  // frame gives {screenWidth, screenHeight, -1, -1}.
  Box boundsOfOtherThan(Rgb background) const;
  // How many pixels of the rectangle differ from `colour`.
  int countOtherThan(Rgb colour, int x, int y, int w, int h) const;

  bool glfwOnXvfb;  // the process's Xvfb and GLFW, up before the screen
  Screen screen;
  CanvasContext& canvas;
  GLFWwindow* window;
  MessageDocument document;

 private:
  std::vector<unsigned char> pixels;
};
