// fpgaload: loads the board's FPGA from a binx file over bit-banged JTAG.
#include <cstdlib>

#include "jtag.h"
#include "programmer.h"

int main(int argc, char** argv) {
  if (!setUpJtagPins()) abort();
  return runFpgaload(argc, argv);
}
