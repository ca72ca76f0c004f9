#include "programmer.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "binx.h"
#include "gowin.h"
#include "jtag.h"
#include "wall_clock.h"

constexpr int attempts = 5;
constexpr int donePollLimit = 2001;

// The largest part in the table, the GW2A-55, takes a bitstream of a few
// megabytes; anything longer is not firmware for this board.
constexpr uint64_t maxFirmwareBytes = 16 << 20;

// A FIFO would block for ever and a device such as /dev/zero never ends, so
// both are refused before the FPGA is touched. Nothing when the file may be
// read (a missing file is reported when it is read, after identification).
static bool refuseFirmwareFile(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    fprintf(stderr, "Error: firmware file %s is not a regular file\n", path);
    return true;
  }
  if (uint64_t(st.st_size) > maxFirmwareBytes) {
    fprintf(stderr, "Error: firmware file %s has %llu bytes, more than any firmware for these parts (%llu)\n", path,
            static_cast<unsigned long long>(st.st_size), static_cast<unsigned long long>(maxFirmwareBytes));
    return true;
  }
  return false;
}

// Refuses, as above, a file that was swapped for something else meanwhile.
static bool readWholeFile(const char* path, std::vector<uint8_t>& bytes) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  uint8_t chunk[65536];
  for (;;) {
    if (bytes.size() > maxFirmwareBytes) {
      close(fd);
      return false;
    }
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      close(fd);
      return false;
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  close(fd);
  return bytes.size() >= 2;
}

static void eraseSram() {
  puts("Erasing SRAM...");
  fflush(stdout);
  tapWalk(TapWalk::resetToIdle);
  for (uint8_t code : {instructionConfigEnable, instructionEraseSram, instructionNoop}) sendInstruction(code);
  runIdle(10);
  for (uint8_t code : {instructionEraseComplete, instructionNoop, instructionConfigDisable, instructionNoop})
    sendInstruction(code);
  runIdle(10);
  printf("FPGA User Code After Erasing: %08X\n", readRegister32(instructionReadUsercode));
  fflush(stdout);
}

// A line for whoever watches the load at a terminal, redrawn a few times a
// second; logs, where standard error is no terminal, get none of it.
struct Progress {
  bool shown;
  size_t total;
  uint64_t started, lastShown;
};

static Progress startProgress(size_t total) {
  uint64_t now = wallMicroseconds();
  return {isatty(STDERR_FILENO) == 1, total, now, now};
}

static void showProgress(Progress& progress, size_t done) {
  if (!progress.shown) return;
  uint64_t now = wallMicroseconds();
  if (done < progress.total && now - progress.lastShown < 250000) return;
  progress.lastShown = now;
  double seconds = double(now - progress.started) / 1e6;
  double rate = seconds > 0 ? double(done) / seconds : 0;
  unsigned left = rate > 0 ? unsigned(double(progress.total - done) / rate + 0.5) : 0;
  fprintf(stderr, "\rWriting %3u%%  %zu of %zu bytes  %.1f KiB/s  %u:%02u left\033[K%s",
          unsigned(progress.total ? done * 100 / progress.total : 100), done, progress.total, rate / 1024, left / 60,
          left % 60, done == progress.total ? "\n" : "");
}

static void writeSram(const uint8_t* payload, size_t size) {
  printf("Flashing firmware (%zu bytes)...\n", size);
  fflush(stdout);
  for (uint8_t code : {instructionConfigEnable, instructionAddressInit, instructionWriteSram}) sendInstruction(code);
  tapWalk(TapWalk::idleToShiftDr);
  Progress progress = startProgress(size);
  for (size_t i = 0; i < size; ++i) {
    shiftDataByte(payload[i], i + 1 == size);
    showProgress(progress, i + 1);
  }
  tapWalk(TapWalk::exit1DrToIdle);
  for (uint8_t code : {instructionConfigDisable, instructionNoop}) sendInstruction(code);
}

static bool waitForDone() {
  puts("Waiting for DONE...");
  fflush(stdout);
  for (int failures = 0;;) {
    if (readDonePin() && (readRegister32(instructionReadStatus) & statusDoneFinal)) return true;
    sleepMilliseconds(1);
    if (++failures == donePollLimit) return false;
  }
}

// One erase, write and check. False when it must be tried again.
static bool programOnce(const uint8_t* payload, size_t size, uint32_t userCode) {
  eraseSram();
  writeSram(payload, size);
  if (!waitForDone()) {
    fputs("Error: Flashing Timeout\n", stderr);
    return false;
  }
  printStatus();
  uint32_t readBack = readRegister32(instructionReadUsercode);
  if (readBack != userCode) {
    fprintf(stderr, "Error: Flashing CRC mismatch %08X != %08X\n", readBack, userCode);
    return false;
  }
  uint32_t status = readRegister32(instructionReadStatus);
  if (status & statusErrorBits) {
    // A failure on the last attempt too: the device is not known to hold a
    // good configuration.
    fprintf(stderr, "Error: FPGA status error detected %08X\n", status);
    return false;
  }
  return true;
}

static void pulseControlLine() {
  setControlLine(0);
  sleepMilliseconds(50);
  setControlLine(1);
  sleepMilliseconds(50);
}

// With -force, firmware for another part of the same family is aimed at this
// one; only the copy in memory changes, the file stays as it is. False after
// the message when the firmware is for another part.
static bool aimAtDevice(std::vector<uint8_t>& file, const BinxLayout& layout, bool force, uint32_t deviceIdcode,
                        const char* deviceName) {
  uint32_t target = targetIdcode(file, layout);
  if (target == deviceIdcode) return true;
  if (force && (target >> 24) == (deviceIdcode >> 24)) {
    setTargetIdcode(file, layout, deviceIdcode);
    return true;
  }
  const char* targetName = partNameOf(target);
  char unknownName[32];
  if (!targetName) {
    snprintf(unknownName, sizeof unknownName, "unknown part %08X", target);
    targetName = unknownName;
  }
  fprintf(stderr, "Error: firmware is targeted for a different part: %s (should be %s*)\n", targetName, deviceName);
  return false;
}

// False after the message when there is no user code to check the load against.
static bool userCodeUsable(const UserCode& userCode) {
  if (userCode.status == UserCode::missing) {
    fputs("Error: the firmware does not specify target user code\n", stderr);
    return false;
  }
  if (userCode.status == UserCode::malformed) {
    fprintf(stderr, "Error: the firmware's user code is not a 32-bit hexadecimal number: %s\n",
            userCode.text.c_str());
    return false;
  }
  return true;
}

static int programFromFile(const char* path, bool force, uint32_t deviceIdcode, const char* deviceName) {
  std::vector<uint8_t> file;
  if (!readWholeFile(path, file)) {
    fprintf(stderr, "Error: Unable to read firmware file %s\n", path);
    return 255;
  }
  BinxLayout layout;
  if (!parseBinxLayout(file, layout)) {
    fputs("Error: Invalid firmware format, please use binx\n", stderr);
    return 255;
  }
  UserCode userCode = findUserCode(layout.header);
  if (!aimAtDevice(file, layout, force, deviceIdcode, deviceName) || !userCodeUsable(userCode)) return 255;
  printf("Firmware User Code: %08X\n", userCode.value);

  const uint8_t* payload = file.data() + layout.payloadOffset;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    if (programOnce(payload, layout.payloadSize, userCode.value)) {
      printf("FPGA User Code After Flashing: %08X\n", readRegister32(instructionReadUsercode));
      fflush(stdout);
      puts("Flashing Completed.");
      return 0;
    }
  }
  return 255;
}

int runFpgaload(int argc, const char* const* argv) {
  if (argc < 2) {
    puts("Usage: fpgaload filename.bin");
    return 255;
  }
  const char* command = argv[1];
  bool loads = strcmp(command, "-id") != 0 && strcmp(command, "-status") != 0;
  if (loads && refuseFirmwareFile(command)) return 255;
  tapWalk(TapWalk::resetToIdle);
  if (strcmp(command, "-id") == 0) {
    printf("%08X\n", readRegister32(instructionReadIdcode));
    return 0;
  }
  if (strcmp(command, "-status") == 0) {
    printf("Part Code: %08X\n", readRegister32(instructionReadIdcode));
    printStatus();
    return 0;
  }

  uint32_t idcode = readRegister32(instructionReadIdcode);
  const char* name = partNameOf(idcode);
  if (!name) {
    fprintf(stderr, "Error: Unkown FPGA part found, code %08X\n", idcode);
    return 255;
  }
  printf("GOWIN part found: %s %08X\n", name, idcode);
  printf("FPGA User Code: %08X\n", readRegister32(instructionReadUsercode));
  printStatus();
  putchar('\n');

  pulseControlLine();
  bool force = argc > 2 && strcmp(argv[2], "-force") == 0;
  return programFromFile(command, force, idcode, name);
}
