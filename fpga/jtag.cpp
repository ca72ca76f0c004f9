/*
 * Drives the FPGA's JTAG port by toggling port A pins one TCK pulse at a time: TDI, TMS and TCK
 * are written and TDO is read through the mapped GPIO window. tapWalk clocks fixed TMS strings
 * between the TAP states the programmer needs. The shift routines expect the matching Shift state
 * and, on their last bit, move to Exit1, which the exit walks then assume. sendInstruction and
 * readRegister32 both start and end in Run-Test/Idle. setUpJtagPins must succeed before any other
 * call, since every pin access goes through the window.
 */
#include "jtag.h"

#include "gpio.h"
#include "register_access.h"
#include "wall_clock.h"

constexpr int pinTdo = 0, pinTdi = 1, pinTck = 2, pinTms = 3;
constexpr int pinControl = 5, pinDone = 6, pinReady = 7;
// The whole port A data register is read and written here, so that TMS and TDI can change in one
// store and TDO can be sampled.
constexpr uint32_t jtagDataRegister = gpioPortAddress(portA) + gpioDataOffset;

bool setUpJtagPins() {
  if (!mapGpioWindow()) return false;
  setUpPin(portA, pinTdo, 0, 0, 0);
  setUpPin(portA, pinTdi, 1, 0, 0);
  setUpPin(portA, pinTck, 1, 0, 0);
  setUpPin(portA, pinTms, 1, 0, 0);
  setUpOutput(portE, pinControl, 1);
  setUpPin(portE, pinDone, 0, 0, 0);
  setUpPin(portE, pinReady, 0, 0, 0);
  setUpOutput(portE, 11, 1);
  setUpOutput(portE, 8, 1);
  setUpOutput(portE, 9, 0);
  setUpPin(portE, 10, 0, 0, 0);
  return true;
}

// About ten instructions of delay for each TCK half-period; the real time depends on the CPU
// clock.
static inline void spin() {
  for (int i = 0; i < 10; ++i) asm volatile("nop");
}

// TMS and TDI change together in one read-modify-write.
static inline void setTmsTdi(int tms, int tdi) {
  uint32_t word = loadRegister(jtagDataRegister);
  word &= ~((1u << pinTms) | (1u << pinTdi));
  word |= (tms ? 1u << pinTms : 0u) | (tdi ? 1u << pinTdi : 0u);
  storeRegister(jtagDataRegister, word);
}

// The TAP samples TMS and TDI on the rising edge; the pulse starts and ends with TCK low.
static inline void pulseTck() {
  writePin(portA, pinTck, 0);
  spin();
  writePin(portA, pinTck, 1);
  spin();
  writePin(portA, pinTck, 0);
}

static inline void clockCycle(int tms) {
  writePin(portA, pinTms, tms);
  pulseTck();
}

static inline void clockCycle(int tms, int tdi) {
  setTmsTdi(tms, tdi);
  pulseTck();
}

static void clockTmsSequence(const char* bits) {
  for (const char* bit = bits; *bit; ++bit) clockCycle(*bit == '1');
}

void tapWalk(TapWalk walk) {
  switch (walk) {
    // Eight cycles with TMS high reach Test-Logic-Reset from any state, where five would do. TMS
    // low then moves to Run-Test/Idle, and the second low stays there.
    case TapWalk::resetToIdle: return clockTmsSequence("1111111100");
    case TapWalk::idleToIdle: return clockTmsSequence("000");
    case TapWalk::idleToShiftDr: return clockTmsSequence("100");
    // The four cycles pass through Select-DR-Scan, Select-IR-Scan and Capture-IR, ending in
    // Shift-IR.
    case TapWalk::idleToShiftIr: return clockTmsSequence("1100");
    case TapWalk::exit1DrToIdle: return clockTmsSequence("100");
    case TapWalk::exit1IrToIdle: return clockTmsSequence("100");
  }
}

void shiftInstruction(uint8_t code, bool exitAfter) {
  for (int i = 0; i < 8; ++i) {
    // The instruction goes out least significant bit first. With exitAfter, the eighth bit leaves
    // with TMS high, moving the TAP to Exit1-IR.
    clockCycle(i == 7 && exitAfter, (code >> i) & 1);
    (void)loadRegister(jtagDataRegister);
  }
}

void shiftDataByte(uint8_t byte, bool last) {
  for (int i = 7; i >= 0; --i) {
    // Bytes go out most significant bit first, unlike instructions. Only the last bit of the byte
    // marked last leaves Shift-DR.
    clockCycle(i == 0 && last, (byte >> i) & 1);
    (void)loadRegister(jtagDataRegister);
  }
}

void sendInstruction(uint8_t code) {
  tapWalk(TapWalk::idleToShiftIr);
  shiftInstruction(code, true);
  tapWalk(TapWalk::exit1IrToIdle);
  // Three idle walks add nine cycles, so one instruction costs 4 + 8 + 3 + 9 = 24 TCK cycles.
  for (int i = 0; i < 3; ++i) tapWalk(TapWalk::idleToIdle);
}

uint32_t readRegister32(uint8_t code) {
  sendInstruction(code);
  tapWalk(TapWalk::idleToShiftDr);
  writePin(portA, pinTms, 0);
  uint32_t value = 0;
  for (int i = 0; i < 32; ++i) {
    // TMS goes high before the 32nd rising edge, so the last bit moves the TAP to Exit1-DR.
    if (i == 31) writePin(portA, pinTms, 1);
    // TCK is left high after the sample; the next cycle brings it low.
    writePin(portA, pinTck, 0);
    spin();
    writePin(portA, pinTck, 1);
    spin();
    // TDO is sampled after the rising edge and stored least significant bit first: bit i of the
    // result is the i-th bit shifted out.
    value |= uint32_t((loadRegister(jtagDataRegister) >> pinTdo) & 1u) << i;
  }
  tapWalk(TapWalk::exit1DrToIdle);
  return value;
}

void runIdle(unsigned milliseconds) {
  uint64_t deadline = wallMicroseconds() + uint64_t(milliseconds) * 1000u;
  // The clock is checked only between bursts of 64 cycles, so a run can pass the deadline by up to
  // 64 cycles. The loop stops after 100000 bursts, 6,400,000 cycles, whatever the clock says.
  for (int burst = 0; burst < 100000; ++burst) {
    for (int i = 0; i < 64; ++i) clockCycle(0);
    if (wallMicroseconds() >= deadline) return;
  }
}

void setControlLine(int level) { writePin(portE, pinControl, level); }
int readDonePin() { return readPin(portE, pinDone); }
int readReadyPin() { return readPin(portE, pinReady); }
