// Writes the screens that a fixed list of batches presents through the real
// frame loop, one raw RGB file of the X screen (1024x600, top row first) per step, so two
// builds can be compared byte for byte with cmp.
//   lumenvas_screens OUTPUT_DIR
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame_loop.h"
#include "graphics.h"
#include "screen.h"
#include "screen_steps.h"

using screenSteps::Step;

namespace {

// What the X server shows, as a viewer would capture it.
void writeScreen(const std::string& path) {
  std::string command = "import -window root -depth 8 rgb:" + path;
  if (system(command.c_str()) != 0) fprintf(stderr, "%s failed\n", command.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: lumenvas_screens OUTPUT_DIR\n");
    return 2;
  }
  GlfwRunning glfw;
  if (!glfw.ready) return 1;
  Screen screen;
  if (screen.failure) return 1;

  FrameLoop loop(screen.canvas, screen.window, false);
  int index = 0;
  for (const Step& step : screenSteps::steps()) {
    MessageDocument document;
    CommandBatch batch = buildBatch(step.messages, document);
    int64_t before = loop.presentedFrames;
    walkBatch(loop, batch);
    if (loop.presentedFrames == before) fprintf(stderr, "%s: nothing presented\n", step.name);
    char name[64];
    snprintf(name, sizeof name, "/%02d.rgb", index++);
    writeScreen(argv[1] + std::string(name));
    printf("%s %s\n", name + 1, step.name);
  }
}
