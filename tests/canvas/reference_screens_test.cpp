// The renderer's pictures held to kept references: the bench's screens
// (bench/screen_steps.h) and the simulated board's mixer screen, as the
// renderer drew them when the references were made. A cheaper way of
// drawing may change pixels along the edges of shapes a little, never
// anything else:
// - a pixel more than one pixel away from every edge stays identical;
// - an edge pixel differs by at most 24 of 255 in any channel;
// - over a screen's edge pixels, the largest channel difference averages at
//   most 2 of 255.
// Edge pixels are where the screen drawn with anti-aliased edges differs
// from the same screen drawn without them, and the eight pixels around each:
// only the anti-aliasing put colour there. A reference is a PNG of the
// screen whose alpha is 0 on edge pixels and 255 elsewhere.
//
// REFERENCE_SCREENS_WRITE=1 draws the references anew into the source tree:
// only with a renderer whose pictures are the ones to keep.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "frame_loop.h"
#include "gl_screen.h"
#include "screen_size.h"
#include "screen_steps.h"

namespace {

using Pixels = std::vector<unsigned char>;  // RGBA, top row first

const std::string referenceDir = REFERENCE_SCREENS_DIR;

std::vector<screenSteps::Step> screens() {
  std::vector<screenSteps::Step> list = screenSteps::steps();
  std::ifstream board(referenceDir + "/board_mixer.json");
  std::string frame((std::istreambuf_iterator<char>(board)), std::istreambuf_iterator<char>());
  if (frame.empty()) throw std::runtime_error("no board_mixer.json in " + referenceDir);
  list.push_back({"board mixer", {frame}});
  return list;
}

std::string fileName(size_t index, const char* name) {
  std::string file = (index < 10 ? "0" : "") + std::to_string(index) + "-" + name + ".png";
  std::replace(file.begin(), file.end(), ' ', '-');
  return file;
}

Pixels readWindow() {
  Pixels rows(size_t(screenWidth) * screenHeight * 4), flipped(rows.size());
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, screenWidth, screenHeight, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  size_t stride = size_t(screenWidth) * 4;
  for (int y = 0; y < screenHeight; ++y)
    std::copy_n(&rows[size_t(screenHeight - 1 - y) * stride], stride, &flipped[size_t(y) * stride]);
  return flipped;
}

// Every screen as the frame loop presents it, in order, on a fresh screen.
std::vector<Pixels> drawScreens(bool antiAliased) {
  GlScreen screen;
  nvgInternalParams(screen.canvas.vg)->edgeAntiAlias = antiAliased;
  FrameLoop loop(screen.canvas, screen.window, false);
  std::vector<Pixels> drawn;
  testing::internal::CaptureStdout();  // the overlay's messages
  for (const screenSteps::Step& step : screens()) {
    MessageDocument document;
    walkBatch(loop, buildBatch(step.messages, document));
    drawn.push_back(readWindow());
  }
  testing::internal::GetCapturedStdout();
  return drawn;
}

std::string rawFile(const std::string& png) { return "/tmp/" + png.substr(png.rfind('/') + 1) + ".rgba"; }

void writePng(const Pixels& pixels, const std::string& path) {
  std::ofstream raw(rawFile(path), std::ios::binary);
  raw.write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size()));
  raw.close();
  std::string size = std::to_string(screenWidth) + "x" + std::to_string(screenHeight);
  auto made = sandbox::runProcess({"convert", "-size", size, "-depth", "8", "rgba:" + rawFile(path), path});
  ASSERT_EQ(made.exitCode, 0) << made.err;
}

Pixels readPng(const std::string& path) {
  auto read = sandbox::runProcess({"convert", path, "-depth", "8", "rgba:" + rawFile(path)});
  EXPECT_EQ(read.exitCode, 0) << read.err;
  std::ifstream raw(rawFile(path), std::ios::binary);
  return Pixels((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
}

// The reference: the anti-aliased screen, with alpha 0 on edge pixels.
Pixels markEdges(const Pixels& antiAliased, const Pixels& hardEdged) {
  Pixels reference = antiAliased;
  for (size_t i = 3; i < reference.size(); i += 4) reference[i] = 255;
  for (int y = 0; y < screenHeight; ++y)
    for (int x = 0; x < screenWidth; ++x) {
      size_t at = (size_t(y) * screenWidth + x) * 4;
      if (std::equal(&antiAliased[at], &antiAliased[at + 3], &hardEdged[at])) continue;
      for (int j = std::max(0, y - 1); j <= std::min(screenHeight - 1, y + 1); ++j)
        for (int i = std::max(0, x - 1); i <= std::min(screenWidth - 1, x + 1); ++i)
          reference[(size_t(j) * screenWidth + i) * 4 + 3] = 0;
    }
  return reference;
}

struct Comparison {
  int changedInside = 0, firstX = -1, firstY = -1;  // pixels away from edges that changed
  int largestOnEdges = 0;
  double meanOnEdges = 0;
};

Comparison compare(const Pixels& reference, const Pixels& drawn) {
  Comparison c;
  long total = 0, edgePixels = 0;
  for (size_t at = 0; at + 3 < reference.size(); at += 4) {
    int largest = 0;
    for (int k = 0; k < 3; ++k) largest = std::max(largest, std::abs(int(reference[at + k]) - int(drawn[at + k])));
    if (reference[at + 3] == 0) {
      c.largestOnEdges = std::max(c.largestOnEdges, largest);
      total += largest;
      ++edgePixels;
    } else if (largest > 0 && c.changedInside++ == 0) {
      c.firstX = int(at / 4 % screenWidth);
      c.firstY = int(at / 4 / screenWidth);
    }
  }
  c.meanOnEdges = edgePixels ? double(total) / double(edgePixels) : 0;
  return c;
}

TEST(ReferenceScreens, OnlyEdgePixelsChangeAndThoseWithinBounds) {
  std::vector<screenSteps::Step> list = screens();
  std::vector<Pixels> drawn = drawScreens(true);
  if (getenv("REFERENCE_SCREENS_WRITE")) {
    std::vector<Pixels> hardEdged = drawScreens(false);
    for (size_t i = 0; i < list.size(); ++i)
      writePng(markEdges(drawn[i], hardEdged[i]), referenceDir + "/" + fileName(i, list[i].name));
    GTEST_SKIP() << "references written to " << referenceDir;
  }
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(list[i].name);
    Pixels reference = readPng(referenceDir + "/" + fileName(i, list[i].name));
    ASSERT_EQ(reference.size(), drawn[i].size());
    Comparison c = compare(reference, drawn[i]);
    printf("%-14s edge pixels: largest difference %2d, mean %.2f\n", list[i].name, c.largestOnEdges, c.meanOnEdges);
    EXPECT_EQ(c.changedInside, 0) << "first at x " << c.firstX << ", y " << c.firstY;
    EXPECT_LE(c.largestOnEdges, 24);
    EXPECT_LE(c.meanOnEdges, 2.0);
  }
}

}  // namespace
