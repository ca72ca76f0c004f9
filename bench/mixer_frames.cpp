// Writes mixer frames as a script for the browser page: the same JSON
// commands lumenvas is sent, as one array of frames.
//   mixer_frames FRAMES > frames.js
#include <cstdio>
#include <cstdlib>

#include "mixer_frame.h"

int main(int argc, char** argv) {
  int frames = argc > 1 ? atoi(argv[1]) : 100;
  printf("const frames = [\n");
  for (int i = 0; i < frames; ++i) printf("%s,\n", mixerFrame(i).c_str());
  printf("];\n");
}
