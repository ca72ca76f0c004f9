// wavmend: finishes a WAV recording whose writer stopped before it filled in
// the RIFF and data sizes (both left at -1), then renames it.
#include "repair.h"

int main(int argc, char** argv) {
  if (argc != 3) return failWith("Usage: wavmend source target\n");
  return repairRecording(argv[1], argv[2]);
}
