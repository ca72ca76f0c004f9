// The JTAG layer against the simulated TAP: pin-level traces of the walks and
// shifts, what the device makes of them, and timed idle clocking.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gpio.h"
#include "jtag.h"
#include "simulated_fpga.h"
#include "virtual_clock.h"

namespace {

// The two data registers read back through gpioRegister in ClockingTouchesNoOtherPin, to prove the
// JTAG code writes only the low four bits of port A and nothing of port E.
constexpr uint32_t portAData = 0x01C20810;
constexpr uint32_t portEData = 0x01C208A0;

// One character per sampled rising edge, in the order the simulated TAP saw them, so a walk's TMS
// sequence compares as a plain string such as "100".
std::string tmsOf(const std::vector<EdgeSample>& edges) {
  std::string bits;
  for (const EdgeSample& e : edges) bits += char('0' + e.tms);
  return bits;
}

std::string tdiOf(const std::vector<EdgeSample>& edges) {
  std::string bits;
  for (const EdgeSample& e : edges) bits += char('0' + e.tdi);
  return bits;
}

class Jtag : public testing::Test {
 protected:
  // Each test starts from a fresh VirtualClock and freshly set-up pins, with the simulated device
  // recording every rising edge.
  void SetUp() override {
    virtualClock = VirtualClock{};
    setUpJtagPins();
    fpga.tracing = true;
  }
  SimulatedFpga fpga;
};

TEST_F(Jtag, WalksClockTheirTmsSequenceAndLandWhereNamed) {
  struct Case {
    TapWalk walk;
    TapState from, to;  // from tapUnknown: any state
    const char* tms;
  };
  // In resetToIdle, eight TMS-high clocks are more than the five that reach Test-Logic-Reset from
  // any state, and two low clocks then land in Run-Test/Idle.
  const Case cases[] = {
      {TapWalk::resetToIdle, tapUnknown, tapRunTestIdle, "1111111100"},
      {TapWalk::idleToIdle, tapRunTestIdle, tapRunTestIdle, "000"},
      {TapWalk::idleToShiftDr, tapRunTestIdle, tapShiftDr, "100"},
      {TapWalk::idleToShiftIr, tapRunTestIdle, tapShiftIr, "1100"},
      {TapWalk::exit1DrToIdle, tapExit1Dr, tapRunTestIdle, "100"},
      {TapWalk::exit1IrToIdle, tapExit1Ir, tapRunTestIdle, "100"},
  };
  // Both TDI levels are tried, so a walk must leave TDI exactly as it found it on every edge.
  for (int tdi : {0, 1}) {
    for (const Case& c : cases) {
      // From Unknown the walk must work whatever state the TAP is really in.
      for (int start = 0; start < 16; ++start) {
        if (c.from != tapUnknown && start != c.from) continue;
        // Pin 1 of port A carries the TDI level that the second check expects on every edge.
        writePin(portA, 1, tdi);
        fpga.tapState = start;
        fpga.risingEdges.clear();
        tapWalk(c.walk);
        EXPECT_EQ(tmsOf(fpga.risingEdges), c.tms) << c.from << " -> " << c.to;
        EXPECT_EQ(tdiOf(fpga.risingEdges), std::string(strlen(c.tms), char('0' + tdi)));
        EXPECT_EQ(fpga.tapState, c.to) << c.from << " -> " << c.to << " from state " << start;
      }
    }
  }
}

TEST_F(Jtag, ShiftsPutTheirBitsOnTdiInOrder) {
  struct Case {
    const char* what;
    void (*shift)();
    int inState, outState;
    const char* tdi;
    const char* tms;
  };
  // TDI strings are least significant bit first: 0x41 is 01000001, shifted as 10000010, and 0x13
  // as 11001000. An exiting shift raises TMS on its last bit, which moves Shift-IR or Shift-DR to
  // its Exit1 state.
  const Case cases[] = {
      {"shiftInstruction(0x41, exit)", [] { shiftInstruction(0x41, true); }, tapShiftIr, tapExit1Ir, "10000010",
       "00000001"},
      {"shiftInstruction(0x41, stay)", [] { shiftInstruction(0x41, false); }, tapShiftIr, tapShiftIr, "10000010",
       "00000000"},
      {"shiftDataByte(0xA5, last)", [] { shiftDataByte(0xA5, true); }, tapShiftDr, tapExit1Dr, "10100101",
       "00000001"},
      {"shiftDataByte(0x3C, not last)", [] { shiftDataByte(0x3C, false); }, tapShiftDr, tapShiftDr, "00111100",
       "00000000"},
      // Walk in, shift, walk out, nine idle clocks.
      {"sendInstruction(0x41)", [] { sendInstruction(0x41); }, tapRunTestIdle, tapRunTestIdle,
       "0000" "10000010" "000" "000000000", "1100" "00000001" "100" "000000000"},
      // Then walk to Shift-DR, 32 reads with TMS high on the last, walk out.
      {"readRegister32(0x13)", [] { readRegister32(0x13); }, tapRunTestIdle, tapRunTestIdle,
       "0000" "11001000" "000" "000000000" "000" "00000000000000000000000000000000" "000",
       "1100" "00000001" "100" "000000000" "100" "00000000000000000000000000000001" "100"},
  };
  for (const Case& c : cases) {
    // TDI starts low, so the walk clocks around each shift show zeros on TDI.
    writePin(portA, 1, 0);
    fpga.tapState = c.inState;
    fpga.risingEdges.clear();
    c.shift();
    EXPECT_EQ(tdiOf(fpga.risingEdges), c.tdi) << c.what;
    EXPECT_EQ(tmsOf(fpga.risingEdges), c.tms) << c.what;
    EXPECT_EQ(fpga.tapState, c.outState) << c.what;
  }
}

TEST_F(Jtag, InstructionsReachTheDeviceLeastSignificantBitFirst) {
  tapWalk(TapWalk::resetToIdle);
  // 0x80 puts its only one on the last bit shifted, so a dropped or extra clock would change the
  // recorded code.
  for (uint8_t code : {0x41, 0x15, 0x3A, 0x80}) sendInstruction(code);
  EXPECT_EQ(fpga.instructions, (std::vector<uint8_t>{0x41, 0x15, 0x3A, 0x80}));
  EXPECT_EQ(fpga.tapState, tapRunTestIdle);
}

TEST_F(Jtag, ReadRegister32TakesBitZeroFromTheFirstSample) {
  tapWalk(TapWalk::resetToIdle);
  // 0x80000001 and 0xFFFFFFFE differ at both ends, so a shift one sample early or late shows as a
  // wrong value.
  for (uint32_t code : {0x1100481Bu, 0x80000001u, 0x00000001u, 0xFFFFFFFEu, 0x00000000u}) {
    fpga.idcode = code;
    fpga.statusBits = ~code & 0x7FFF;
    // With ready false the status read holds only the fifteen low bits set here, so it equals
    // ~code & 0x7FFF.
    fpga.ready = false;
    EXPECT_EQ(readRegister32(0x11), code);
    EXPECT_EQ(readRegister32(0x41), ~code & 0x7FFF);
    EXPECT_EQ(fpga.tapState, tapRunTestIdle);
  }
}

TEST_F(Jtag, ClockingTouchesNoOtherPin) {
  *gpioRegister(portAData) = 0xA5A5A5A0;
  *gpioRegister(portEData) = 0x5A5A5A5A;
  tapWalk(TapWalk::resetToIdle);
  readRegister32(0x11);
  sendInstruction(0x17);
  tapWalk(TapWalk::idleToShiftDr);
  shiftDataByte(0xFF, false);
  shiftDataByte(0x00, true);
  tapWalk(TapWalk::exit1DrToIdle);
  runIdle(0);
  EXPECT_EQ(fpga.foreignPinChanges, 0u);
  // The low four bits of port A are masked off, as the JTAG pins there are expected to change.
  EXPECT_EQ(*gpioRegister(portAData) & ~0xFu, 0xA5A5A5A0u);
  EXPECT_EQ(*gpioRegister(portEData), 0x5A5A5A5Au);
}

TEST_F(Jtag, RunIdleClocksBurstsUntilTheDeadline) {
  struct Case {
    unsigned milliseconds;
    unsigned microsecondsPerTck;
    uint64_t edges;
  };
  // Idle clocking runs in bursts of 64 edges until the virtual time reaches the deadline. At 1 us
  // a clock, 156 bursts give 9984 us and 157 give 10048 us, the first at or past 10 ms; 125 bursts
  // give exactly 8000 us. At 200 us a clock, one burst is 12800 us.
  const Case cases[] = {
      {0, 1, 64},             // one burst even when no time is asked for
      {10, 1, 157 * 64},      // the first burst boundary at or past 10 ms
      {8, 1, 125 * 64},       // a boundary exactly at the deadline ends it
      {10, 200, 64},          // a slow clock: one burst covers it
      {10, 0, 100000 * 64},   // a clock that stands still: the burst limit
  };
  // Tracing off keeps the 6.4 million edges of the last case out of memory; risingEdgeCount still
  // counts them.
  fpga.tracing = false;
  for (const Case& c : cases) {
    virtualClock.microsecondsPerTck = c.microsecondsPerTck;
    tapWalk(TapWalk::resetToIdle);
    uint64_t before = fpga.risingEdgeCount;
    runIdle(c.milliseconds);
    EXPECT_EQ(fpga.risingEdgeCount - before, c.edges) << c.milliseconds << " ms, " << c.microsecondsPerTck;
    EXPECT_EQ(fpga.tapState, tapRunTestIdle);
  }
  // runIdle never sleeps; it waits only by clocking.
  EXPECT_EQ(virtualClock.sleeps, 0u);
}

}  // namespace
