// The programming flow against the simulated FPGA: what the tool prints, what
// the device receives, and every failure path.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <fcntl.h>
#include <iomanip>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "gowin.h"
#include "jtag.h"
#include "programmer.h"
#include "simulated_fpga.h"
#include "virtual_clock.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The ID code PartTable names GW1N-9C. It is what the simulated device reports unless a test sets
// fpga.idcode, and binx's default target.
constexpr uint32_t gw1n9c = 0x1100481B;

// The five numbers of one progress line: percent written, bytes done, rate and time left.
struct ProgressUpdate {
  int percent = 0;
  size_t done = 0;
  double kibPerSecond = 0;
  int minutesLeft = 0, secondsLeft = 0;
};

// The progress line's updates as the terminal got them, each one rewriting
// the line from its start; text of any other shape is not an update.
std::vector<ProgressUpdate> progressUpdates(const std::string& shown) {
  std::vector<ProgressUpdate> updates;
  // Every carriage return may start an update, and the scan runs from there.
  for (size_t at = shown.find('\r'); at != std::string::npos; at = shown.find('\r', at + 1)) {
    ProgressUpdate update;
    int end = 0;
    // %n stores the offset only when the pattern matched through the erase-to-end-of-line
    // sequence, and it adds nothing to the count of five; end above zero therefore rejects a line
    // cut short.
    int fields = sscanf(shown.c_str() + at, "\rWriting %d%%  %zu of 65536 bytes  %lf KiB/s  %d:%d left\x1b[K%n",
                        &update.percent, &update.done, &update.kibPerSecond, &update.minutesLeft,
                        &update.secondsLeft, &end);
    if (fields == 5 && end > 0) updates.push_back(update);
  }
  return updates;
}

// The file is a two-byte big-endian header length, the header, then a payload whose bytes follow a
// fixed formula. The target ID code is written big-endian at payload offsets 28 to 31; a 40-byte
// header puts 0x00 0x28 first and the target at file offsets 70 to 73. payloadSize must be at
// least 32.
Bytes binx(const std::string& header, size_t payloadSize, uint32_t target = gw1n9c) {
  std::string start = std::string{char(header.size() >> 8), char(header.size())} + header;
  Bytes file(start.begin(), start.end());
  for (size_t i = 0; i < payloadSize; ++i) file.push_back(uint8_t(i * 37 + (i >> 8) + 11));
  for (int i = 0; i < 4; ++i) file[2 + header.size() + 28 + i] = uint8_t(target >> (24 - 8 * i));
  return file;
}

// The user code 0x00001234 here is what the device must report after flashing.
const std::string goodHeader = "//Part: GW1N-9C\n//UserCode: 0x00001234\n";

Bytes payloadOf(const Bytes& file) {
  // The same big-endian length that binx writes, so the payload starts at 2 plus the header's
  // length.
  size_t headerLength = size_t(file[0]) << 8 | file[1];
  return Bytes(file.begin() + 2 + headerLength, file.end());
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // Searching on from at + 1 counts overlapping matches too.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct Outcome {
  int status;
  std::string out, err;
};

class Programmer : public testing::Test {
 protected:
  void SetUp() override {
    virtualClock = VirtualClock{};
    setUpJtagPins();
    fpga.controlLine.clear();  // set-up raised it; only the pulse counts
    // The process ID keeps concurrent test runs from sharing a firmware file.
    path = testing::TempDir() + "fpga-" + std::to_string(getpid()) + ".binx";
  }
  void TearDown() override { unlink(path.c_str()); }

  void writeFirmware(const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

  // Runs the tool in this process with "fpgaload" as argv[0], capturing both streams. Status is
  // the tool's return value, 255 on the failures below.
  Outcome fpgaload(std::vector<std::string> args) {
    args.insert(args.begin(), "fpgaload");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = runFpgaload(int(argv.size()), argv.data());
    Outcome run{status, testing::internal::GetCapturedStdout(), ""};
    run.err = testing::internal::GetCapturedStderr();
    return run;
  }

  SimulatedFpga fpga;
  std::string path;
};

TEST_F(Programmer, LoadsTheDeviceWithExactlyThePayload) {
  Bytes file = binx(goodHeader, 1000);
  writeFirmware(file);
  Outcome run = fpgaload({path});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "GOWIN part found: GW1N-9C 1100481B\n"
            "FPGA User Code: FFFFFFFF\n"
            "JTAG Status Register: 00008000\n"
            "    Bits: Ready / pin:READY\n"
            "\n"
            "Firmware User Code: 00001234\n"
            "Erasing SRAM...\n"
            "FPGA User Code After Erasing: 00000000\n"
            "Flashing firmware (1000 bytes)...\n"
            "Waiting for DONE...\n"
            "JTAG Status Register: 0000A000\n"
            "    Bits: Done Final / Ready / pin:DONE / pin:READY\n"
            "FPGA User Code After Flashing: 00001234\n"
            "Flashing Completed.\n");
  ASSERT_EQ(fpga.writes.size(), 1u);
  EXPECT_EQ(fpga.writes[0], payloadOf(file));
  // 1000 payload bytes at eight TDI bits each.
  EXPECT_EQ(fpga.writeBits, 8000u);
  EXPECT_EQ(fpga.erases, 1);
  EXPECT_EQ(fpga.tapState, tapRunTestIdle);
  // The control line pulses low for 50 ms, and 50 ms pass before anything else.
  ASSERT_EQ(fpga.controlLine.size(), 2u);
  EXPECT_EQ(fpga.controlLine[0].level, 0);
  EXPECT_EQ(fpga.controlLine[1].level, 1);
  EXPECT_EQ(fpga.controlLine[1].atMicroseconds - fpga.controlLine[0].atMicroseconds, 50000u);
  // 50 ms with the line low plus the 50 ms wait after it.
  EXPECT_EQ(virtualClock.sleptMilliseconds, 100u);
}

// Standard error a terminal, as when someone loads by hand: a progress line
// redrawn a few times a second, ending at 100 % on a line of its own. (Not a
// terminal, it prints nothing: every other test here.)
TEST_F(Programmer, ShowsProgressOnATerminal) {
  const size_t size = 65536;
  writeFirmware(binx(goodHeader, size));
  // Eight clocks per byte at 4 us each; 65536 bytes then take about 2.1 s of virtual time.
  virtualClock.microsecondsPerTck = 4;  // 32 us a byte: about two seconds of writing
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios mode;
  tcgetattr(slave, &mode);
  // Raw mode turns off output processing, so the bytes read back are exactly those written, with
  // no line feed turned into a carriage return and line feed.
  cfmakeraw(&mode);
  tcsetattr(slave, TCSANOW, &mode);
  // Flushing before each swap keeps buffered stderr from landing on the wrong descriptor; the
  // saved duplicate restores the test's own stderr.
  fflush(stderr);
  int savedStderr = dup(STDERR_FILENO);
  dup2(slave, STDERR_FILENO);
  testing::internal::CaptureStdout();
  int status = runFpgaload(2, std::vector<const char*>{"fpgaload", path.c_str()}.data());
  std::string out = testing::internal::GetCapturedStdout();
  fflush(stderr);
  dup2(savedStderr, STDERR_FILENO);
  close(savedStderr);
  // With the slave closed, read on the master fails once the buffered output is drained, which
  // ends the loop below.
  close(slave);
  std::string shown;
  char buffer[4096];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, size_t(n));
  close(master);

  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("Flashing Completed."), std::string::npos);
  std::vector<ProgressUpdate> updates = progressUpdates(shown);
  // Over about two seconds of writing, a few redraws a second gives between six and twelve
  // updates.
  ASSERT_GE(updates.size(), 6u) << shown;
  EXPECT_LE(updates.size(), 12u) << shown;
  EXPECT_EQ(updates.back().percent, 100);
  EXPECT_EQ(updates.back().done, 65536u);
  EXPECT_EQ(shown.substr(shown.size() - 1), "\n");  // what follows starts on a line of its own
  int lastPercent = -1;
  for (const ProgressUpdate& update : updates) {
    EXPECT_GT(update.percent, lastPercent);
    // Integer division: 32768 bytes done of 65536 gives 50.
    EXPECT_EQ(size_t(update.percent), update.done * 100 / size);
    lastPercent = update.percent;
    // At a steady rate the time left is what the remaining bytes take at it.
    double rate = update.kibPerSecond * 1024;
    double left = update.minutesLeft * 60 + update.secondsLeft;
    // At 32 us a byte the rate is 31250 B/s, about 30.5 KiB/s, so with 32768 bytes left about 1.05
    // s should show.
    EXPECT_NEAR(left, double(size - update.done) / rate, 1.0) << update.percent << "%";
  }
  EXPECT_NEAR(updates.back().kibPerSecond, 1e6 / 32 / 1024, 5.0);  // KiB/s at 32 us a byte
}

TEST_F(Programmer, IdAndStatusPrintOnly) {
  struct Case {
    uint32_t statusBits;
    bool done, ready;
    const char* report;
  };
  // Ready adds 0x8000 and DONE adds 0x2000 to the register shown. Only recognized bits are named,
  // so 0x210 shows an empty list.
  const Case cases[] = {
      {0, false, false, "JTAG Status Register: 00000000\n    Bits: \n"},
      {0x00000210, false, false, "JTAG Status Register: 00000210\n    Bits: \n"},
      {0x00000001, false, true, "JTAG Status Register: 00008001\n    Bits: CRC Error / Ready / pin:READY\n"},
      {0, true, false, "JTAG Status Register: 00002000\n    Bits: Done Final / pin:DONE\n"},
      {0xFFFFFFFF, true, true,
       "JTAG Status Register: FFFFFFFF\n    Bits: CRC Error / Bad Command / ID Verify Failed / Timeout / "
       "Memory Erase / Preamble / System Edit Mode / Program SPI flash directly / Non-JTAG is active / Bypass / "
       "Gowin VLD / Done Final / Security Final / Ready / POR / Flash Lock / pin:DONE / pin:READY\n"},
  };
  fpga.idcode = 0x0000081B;
  for (const Case& c : cases) {
    fpga.statusBits = c.statusBits;
    fpga.done = c.done;
    fpga.ready = c.ready;
    // -status needs no firmware file, and the argument after it is not used.
    Outcome status = fpgaload({"-status", "ignored"});
    EXPECT_EQ(status.status, 0);
    EXPECT_EQ(status.out, std::string("Part Code: 0000081B\n") + c.report);
    EXPECT_EQ(status.err, "");
  }
  Outcome id = fpgaload({"-id"});
  EXPECT_EQ(id.status, 0);
  EXPECT_EQ(id.out, "0000081B\n");
  EXPECT_EQ(id.err, "");
  // Neither -id nor -status pulses the control line or erases.
  EXPECT_TRUE(fpga.controlLine.empty());
  EXPECT_EQ(fpga.erases, 0);
}

TEST_F(Programmer, PartTable) {
  const std::pair<uint32_t, const char*> parts[] = {
      {0x0900281B, "GW1N-1"},  {0x0900381B, "GW1N-1S"}, {0x0100681B, "GW1NZ-1"},  {0x0100181B, "GW1N-2"},
      {0x1100181B, "GW1N-2B"}, {0x0300081B, "GW1NS-2"}, {0x0300181B, "GW1NS-2C"}, {0x1100381B, "GW1N-4B"},
      {0x0100481B, "GW1N-6"},  {0x1100481B, "GW1N-9C"}, {0x1100581B, "GW1N-9"},   {0x0000081B, "GW2A-18"},
      {0x0000281B, "GW2A-55"},
  };
  for (auto [idcode, name] : parts) {
    fpga.idcode = idcode;
    // No such file, so each run stops right after the part line, with the code printed as eight
    // uppercase hex digits.
    Outcome run = fpgaload({"/nonexistent/x.binx"});
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), std::string("GOWIN part found: ") + name + " " +
                                                          (std::stringstream() << std::hex << std::uppercase
                                                                               << std::setw(8) << std::setfill('0')
                                                                               << idcode).str());
    EXPECT_EQ(run.err, "Error: Unable to read firmware file /nonexistent/x.binx\n");
  }
  // Pulses so far; an unknown part must add none.
  size_t pulses = fpga.controlLine.size();
  for (uint32_t unknown : {0x1100481Au, 0x00000000u, 0xFFFFFFFFu}) {
    fpga.idcode = unknown;
    Outcome run = fpgaload({path});
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, "");
    char expected[64];
    snprintf(expected, sizeof expected, "Error: Unkown FPGA part found, code %08X\n", unknown);
    EXPECT_EQ(run.err, expected);
  }
  EXPECT_EQ(fpga.controlLine.size(), pulses) << "no pulse for an unknown part";
}

TEST_F(Programmer, UnusableFilesStopBeforeErasing) {
  struct Case {
    const char* what;
    Bytes file;
    const char* err;
  };
  const char* unreadable = "Error: Unable to read firmware file ";
  const char* invalid = "Error: Invalid firmware format, please use binx\n";
  const char* noUserCode = "Error: the firmware does not specify target user code\n";
  Bytes shortPayload = binx(goodHeader, 300);
  // Cut to the header plus 255 payload bytes, which must be refused as invalid.
  shortPayload.resize(goodHeader.size() + 2 + 255);
  const Case cases[] = {
      {"empty", {}, unreadable},
      {"one byte", {0x00}, unreadable},
      {"payload of 255", shortPayload, invalid},
      {"header length 0", binx("", 300), invalid},
      {"header without line feed", binx("//UserCode: 1234", 300), invalid},
      {"no user code", binx("//Part: GW1N-9C\n", 300), noUserCode},
      {"user code FFFFFFFF", binx("//UserCode: FFFFFFFF\n", 300), noUserCode},
      {"user code without the blank", binx("//UserCode:1234\n", 300), noUserCode},
      {"user code not hexadecimal", binx("//UserCode: G1234\n", 300),
       "Error: the firmware's user code is not a 32-bit hexadecimal number: G1234\n"},
      {"user code over 32 bits", binx("//UserCode: 0x123456789\n", 300),
       "Error: the firmware's user code is not a 32-bit hexadecimal number: 0x123456789\n"},
  };
  for (const Case& c : cases) {
    writeFirmware(c.file);
    size_t pulses = fpga.controlLine.size();
    Outcome run = fpgaload({path});
    EXPECT_EQ(run.status, 255) << c.what;
    // Read failures name the file, so the path is appended here.
    std::string err = c.err == unreadable ? std::string(unreadable) + path + "\n" : std::string(c.err);
    EXPECT_EQ(run.err, err) << c.what;
    EXPECT_EQ(count(run.out, "GOWIN part found"), 1u) << c.what;
    EXPECT_EQ(count(run.out, "Erasing"), 0u) << c.what;
    // Two entries per run: the control line goes low, then high again.
    EXPECT_EQ(fpga.controlLine.size(), pulses + 2) << c.what << ": the pulse comes before the file is read";
  }
  EXPECT_EQ(fpga.erases, 0);
}

// A FIFO would hang the tool and /dev/zero grow it until it is killed.
TEST_F(Programmer, SpecialAndOversizedFilesAreRefusedBeforeAnyJtagTraffic) {
  std::string fifo = path + ".fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  writeFirmware({});
  // A sparse file: its size is set without writing its bytes.
  ASSERT_EQ(truncate(path.c_str(), (16 << 20) + 1), 0) << "sparse, one byte over the limit";
  struct Case {
    std::string file;
    std::string err;
  };
  const Case cases[] = {
      {fifo, "Error: firmware file " + fifo + " is not a regular file\n"},
      {"/dev/zero", "Error: firmware file /dev/zero is not a regular file\n"},
      {"/tmp", "Error: firmware file /tmp is not a regular file\n"},
      {path, "Error: firmware file " + path + " has 16777217 bytes, more than any firmware for these parts (16777216)\n"},
  };
  // An unchanged TAP state, no instructions and no pulse together show no JTAG traffic at all.
  int tapState = fpga.tapState;
  for (const Case& c : cases) {
    Outcome run = fpgaload({c.file});
    EXPECT_EQ(run.status, 255) << c.file;
    EXPECT_EQ(run.out, "") << c.file;
    EXPECT_EQ(run.err, c.err);
  }
  EXPECT_TRUE(fpga.instructions.empty());
  EXPECT_EQ(fpga.tapState, tapState);
  EXPECT_TRUE(fpga.controlLine.empty());
  unlink(fifo.c_str());

  // At the limit the file is read and judged by its content.
  ASSERT_EQ(truncate(path.c_str(), 16 << 20), 0);
  Outcome atLimit = fpgaload({path});
  EXPECT_EQ(atLimit.err, "Error: Invalid firmware format, please use binx\n");
}

TEST_F(Programmer, PartCheckAndForce) {
  struct Case {
    uint32_t target;
    const char* option;
    const char* err;  // nullptr: programming goes on
  };
  // Without -force only a matching target passes. -force lets through the two targets starting
  // 0x11, but not GW1N-1's 0x0900281B; the option's spelling is matched case by case.
  const Case cases[] = {
      {gw1n9c, "", nullptr},
      {0x1100581B, "", "Error: firmware is targeted for a different part: GW1N-9 (should be GW1N-9C*)\n"},
      {0x1100581B, "-force", nullptr},
      {0x11FFFFFF, "-force", nullptr},
      {0x1100581B, "-Force", "Error: firmware is targeted for a different part: GW1N-9 (should be GW1N-9C*)\n"},
      {0x0900281B, "-force", "Error: firmware is targeted for a different part: GW1N-1 (should be GW1N-9C*)\n"},
      {0x12345678, "",
       "Error: firmware is targeted for a different part: unknown part 12345678 (should be GW1N-9C*)\n"},
  };
  for (const Case& c : cases) {
    Bytes file = binx(goodHeader, 400, c.target);
    writeFirmware(file);
    fpga.writes.clear();
    // Arguments after the option make no difference.
    Outcome run = fpgaload({path, c.option, "extra", "arguments"});
    if (c.err) {
      EXPECT_EQ(run.status, 255) << std::hex << c.target << c.option;
      EXPECT_EQ(run.err, c.err);
      EXPECT_TRUE(fpga.writes.empty());
      continue;
    }
    EXPECT_EQ(run.status, 0) << std::hex << c.target << c.option << run.err;
    ASSERT_EQ(fpga.writes.size(), 1u);
    Bytes expected = payloadOf(file);
    // The payload that reaches the device carries the device's own ID code at offsets 28 to 31,
    // even for a forced target.
    for (int i = 0; i < 4; ++i) expected[28 + i] = uint8_t(gw1n9c >> (24 - 8 * i));
    EXPECT_EQ(fpga.writes[0], expected);
    std::ifstream stored(path, std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(stored), {}), file) << "the file itself is not changed";
  }
}

TEST_F(Programmer, RetriesUpToFiveAttempts) {
  struct Case {
    const char* what;
    FpgaFaults faults;
    int status;
    int attempts;
    const char* err;  // each failed attempt's message
  };
  // faultyAttempts limits the fault to the first attempts; left at its default, every attempt
  // fails in these cases.
  const Case cases[] = {
      {"never DONE", {.neverDone = true}, 255, 5, "Error: Flashing Timeout\n"},
      {"user code reads back wrong", {.wrongUserCode = true}, 255, 5,
       "Error: Flashing CRC mismatch 00FF1234 != 00001234\n"},
      {"status error every time", {.statusErrorBits = 0x1}, 255, 5, "Error: FPGA status error detected 0000A001\n"},
      {"status error twice", {.statusErrorBits = 0x8, .faultyAttempts = 2}, 0, 3,
       "Error: FPGA status error detected 0000A008\n"},
      {"DONE late once", {.neverDone = true, .faultyAttempts = 1}, 0, 2, "Error: Flashing Timeout\n"},
      {"wrong user code four times", {.wrongUserCode = true, .faultyAttempts = 4}, 0, 5,
       "Error: Flashing CRC mismatch 00FF1234 != 00001234\n"},
  };
  Bytes file = binx(goodHeader, 300);
  writeFirmware(file);
  for (const Case& c : cases) {
    fpga.faults = c.faults;
    fpga.writes.clear();
    fpga.erases = 0;
    // A fresh clock per case, so the slept time counts this run alone.
    virtualClock = VirtualClock{};
    Outcome run = fpgaload({path});
    EXPECT_EQ(run.status, c.status) << c.what;
    // A run that succeeds at last logged one error per attempt before it; one that gives up logged
    // one for each of its five.
    int failures = c.status == 0 ? c.attempts - 1 : c.attempts;
    std::string err;
    for (int i = 0; i < failures; ++i) err += c.err;
    EXPECT_EQ(run.err, err) << c.what;
    EXPECT_EQ(count(run.out, "Erasing SRAM...\n"), size_t(c.attempts)) << c.what;
    EXPECT_EQ(count(run.out, "Flashing Completed.\n"), c.status == 0 ? 1u : 0u) << c.what;
    EXPECT_EQ(fpga.erases, c.attempts) << c.what;
    ASSERT_EQ(fpga.writes.size(), size_t(c.attempts)) << c.what;
    for (const Bytes& write : fpga.writes) EXPECT_EQ(write, payloadOf(file)) << c.what;
    // Every failed wait for DONE sleeps 2001 times 1 ms; the pulse adds 100 ms.
    int timeouts = c.faults.neverDone ? std::min(c.attempts, c.faults.faultyAttempts) : 0;
    EXPECT_EQ(virtualClock.sleptMilliseconds, 100u + 2001u * unsigned(timeouts)) << c.what;
  }
}

}  // namespace
