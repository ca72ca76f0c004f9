// binx firmware files: the layout, the header fields, the user code and the
// target IDCODE, as the programmer reads them before any JTAG traffic.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "binx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(data, data + size);
  BinxLayout layout;
  if (!parseBinxLayout(file, layout)) return 0;
  headerFields(layout.header);
  findUserCode(layout.header);
  uint32_t target = targetIdcode(file, layout);
  setTargetIdcode(file, layout, ~target);
  return 0;
}
