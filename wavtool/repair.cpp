#include "repair.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "pending_rename.h"
#include "wav_header.h"

// Errors go to standard error after whatever progress was printed.
static int report(const char* message, int status) {
  fflush(stdout);
  fputs(message, stderr);
  return status;
}

int failWith(const char* message) { return report(message, 255); }
static int failWith(const std::string& message) { return failWith(message.c_str()); }

static uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

static bool writeLe32At(int fd, uint32_t value, off_t offset) {
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(value >> (8 * i));
  return pwrite(fd, bytes, 4, offset) == 4;
}

// The writer may still be appending; its blocks must not be cut off.
static bool lengthUnchanged(int fd, uint64_t fileLength) {
  struct stat now;
  return fstat(fd, &now) == 0 && uint64_t(now.st_size) == fileLength;
}

static const char* stillWritten = "The file grew while being mended: it is still being written. Left as it was.\n";

// A write lease is granted only while no other process has the file open,
// and makes any process that opens it meanwhile wait until the file is
// closed: a writer can then neither be appending nor start to. File systems
// without leases fall back on the length checks alone.
static bool openElsewhere(int fd) {
  signal(SIGIO, SIG_IGN);  // a lease break must not end the repair half way
  return fcntl(fd, F_SETLEASE, F_WRLCK) != 0 && errno == EAGAIN;
}

// What a step decides when the repair cannot go on: the exit status, its
// message already printed.
using Stop = std::optional<int>;

struct Recording {
  int fd = -1;
  struct stat st = {};
  uint64_t length = 0;
  uint8_t header[wavHeaderBytes] = {};
};

// SIGINT, SIGTERM and SIGHUP wait while the recording is between states; one
// that arrived meanwhile ends the program when the hold is released.
static sigset_t holdSignals() {
  fflush(stdout);  // printed lines must not be lost with the buffer
  sigset_t held, previous;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGTERM);
  sigaddset(&held, SIGHUP);
  sigprocmask(SIG_BLOCK, &held, &previous);
  return previous;
}

static void releaseSignals(const sigset_t& previous) {
  fflush(stdout);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

// The source is gone: an earlier run may have renamed it and been stopped
// before it removed its note.
static bool renamedEarlier(const PendingRename& rename) {
  std::optional<uint64_t> length = noteLength(rename);
  struct stat target;
  if (!length || stat(rename.target.c_str(), &target) != 0 || uint64_t(target.st_size) != *length) return false;
  removeNote(rename);
  return true;
}

static Stop openRecording(const PendingRename& rename, Recording& r) {
  // Not following a link: a renamed relative link would point nowhere.
  // Not blocking: a FIFO would wait for a writer for ever.
  r.fd = open(rename.source.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (r.fd < 0 && errno == ENOENT && renamedEarlier(rename)) {
    printf("An earlier run repaired the file and renamed it to the target.\n");
    return 0;
  }
  if (r.fd < 0 && errno == ELOOP) return failWith("The source is a symbolic link: name the recording itself.\n");
  if (r.fd < 0) return failWith("Could not open file.\n");
  if (fstat(r.fd, &r.st) != 0) return failWith("Error reading file stats.\n");
  if (!S_ISREG(r.st.st_mode)) return failWith("The source is not a regular file.\n");
  r.length = uint64_t(r.st.st_size);
  return {};
}

// A finished source is left alone, unless the note of an earlier run says
// that run wrote these sizes and was stopped before the rename.
static int finishedRecording(const Recording& r, const PendingRename& rename) {
  if (noteLength(rename) != r.length)
    return report("Size in Header is correct - Assuming file is OK and finished successfully.\n", 0);
  printf("Size in Header is correct, written by a repair that was stopped before the rename.\n");
  if (std::string obstacle = targetObstacle(rename); !obstacle.empty()) return failWith(obstacle);
  sigset_t previous = holdSignals();
  int status = 0;
  if (renameDurably(rename))
    removeNote(rename);
  else
    status = failWith("Error renaming original File.\n");
  releaseSignals(previous);
  return status;
}

// The first 200 bytes, a RIFF WAVE header whose sizes were left at -1.
static Stop readUnfinishedHeader(Recording& r, const PendingRename& rename) {
  size_t got = 0;
  while (got < wavHeaderBytes) {
    ssize_t n = pread(r.fd, r.header + got, wavHeaderBytes - got, off_t(got));
    if (n <= 0) break;
    got += size_t(n);
  }
  if (got < wavHeaderBytes) return failWith("File smaller than 200 bytes.\n");
  if (memcmp(r.header, "RIFF", 4) != 0 || memcmp(r.header + 8, "WAVE", 4) != 0) return failWith("Not a WAVE FILE.\n");

  // Beyond this the 32-bit sizes wrap and the cut would destroy audio.
  if (r.length > 0xFFFFFFFFull)
    return failWith("File longer than 4 GiB: its sizes cannot be written in a RIFF header.\n");

  uint32_t riffSize = le32(r.header + 4);
  if (uint32_t(riffSize + 8) == uint32_t(r.length)) return finishedRecording(r, rename);
  if (riffSize != 0xFFFFFFFF) return failWith("Size in Header is not -1, so don't know how to handle it.\n");
  printf("Size in Header is -1, so assuming it's unfinished and needs fixing.\n");
  return {};
}

// The chunks, and the length of the whole blocks of audio present.
static Stop measureAudio(const Recording& r, WavLayout& layout, uint32_t& dataLength) {
  if (const char* refusal = findWavChunks(r.header, wavHeaderBytes, layout)) return failWith(refusal);
  printf("Found fmt block.\n");
  uint32_t blockAlign = layout.blockAlign;
  printf("Found blockAlignment of size %u.\n", blockAlign);
  printf("Found data block.\n");
  printf("Found data length block of %u.\n", le32(r.header + layout.dataAt + 4) + 1);

  uint32_t audioPresent = uint32_t(r.length) - (uint32_t(layout.dataAt) + 8);
  // Either would leave a header that records no audio and cut all of it.
  if (blockAlign == 0) return failWith("The block alignment is 0: the audio cannot be counted. Left as it was.\n");
  if (blockAlign > audioPresent) {
    fflush(stdout);
    fprintf(stderr, "The block alignment %u is larger than the %u audio bytes present. Left as it was.\n",
            blockAlign, audioPresent);
    return 255;
  }
  dataLength = blockAlign * (audioPresent / blockAlign);
  fflush(stdout);
  fprintf(stderr, "Calculated Blk size: %u.\n", dataLength);
  return {};
}

// Writes the data size, cuts the file to whole blocks, writes the RIFF size
// last and renames; "" or what went wrong. Until the RIFF size is written
// the file still reads as unfinished, and a later run does the work again;
// from then on the note tells a later run that only the rename is left.
static std::string finish(Recording& r, const WavLayout& layout, uint32_t dataLength, const PendingRename& rename) {
  off_t dataSizeAt = off_t(layout.dataAt) + 4;
  uint64_t finalLength = layout.dataAt + 8 + dataLength;
  if (std::string obstacle = placeNote(rename, finalLength); !obstacle.empty()) return obstacle;
  auto unfinished = [&](const char* message) {
    removeNote(rename);
    return std::string(message);
  };
  if (!lengthUnchanged(r.fd, r.length)) return unfinished(stillWritten);
  if (!writeLe32At(r.fd, dataLength, dataSizeAt)) return unfinished("Error writing header.\n");
  if (!lengthUnchanged(r.fd, r.length)) {
    // Back to the size the writer left, so that a later run can finish it.
    writeLe32At(r.fd, le32(r.header + dataSizeAt), dataSizeAt);
    return unfinished(stillWritten);
  }
  if (ftruncate(r.fd, off_t(finalLength)) != 0) return unfinished("Error truncating original File.\n");
  // The sizes and the cut reach the disk before the RIFF size that ends them.
  if (fsync(r.fd) != 0) return unfinished("Error writing header.\n");
  if (!writeLe32At(r.fd, uint32_t(finalLength - 8), 4) || fsync(r.fd) != 0) return "Error writing header.\n";
  if (close(r.fd) != 0) return "Error closing original File.\n";
  if (!renameDurably(rename)) return "Error renaming original File.\n";
  removeNote(rename);
  return "";
}

int repairRecording(const char* source, const char* target) {
  PendingRename rename = pendingRename(source, target);
  Recording recording;
  if (Stop stop = openRecording(rename, recording)) return *stop;
  if (Stop stop = readUnfinishedHeader(recording, rename)) return *stop;
  WavLayout layout;
  uint32_t dataLength = 0;
  if (Stop stop = measureAudio(recording, layout, dataLength)) return *stop;
  if (std::string obstacle = targetObstacle(rename); !obstacle.empty()) return failWith(obstacle);
  if (openElsewhere(recording.fd))
    return failWith("The file is open in another process: it may still be written. Left as it was.\n");

  sigset_t previous = holdSignals();
  std::string failure = finish(recording, layout, dataLength, rename);
  int status = failure.empty() ? 0 : failWith(failure);
  releaseSignals(previous);
  return status;
}
