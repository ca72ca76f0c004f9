// wavmend: finishes a WAV recording whose writer stopped before it filled in
// the RIFF and data sizes (both left at -1), then renames it. Whatever it
// refuses, it refuses before changing anything.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "wav_header.h"

// Errors go to standard error after whatever progress was printed.
static int report(const char* message, int status) {
  fflush(stdout);
  fputs(message, stderr);
  return status;
}

static int failWith(const char* message) { return report(message, 255); }

static uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

static bool writeLe32At(int fd, uint32_t value, off_t offset) {
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = uint8_t(value >> (8 * i));
  return pwrite(fd, bytes, 4, offset) == 4;
}

static std::string folderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// What rename(2) would refuse, found out before the file is changed.
static const char* renameObstacle(const struct stat& sourceStat, const char* target) {
  struct stat folder;
  if (stat(folderOf(target).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
    return "The target's folder does not exist.\n";
  if (folder.st_dev != sourceStat.st_dev)
    return "The target is on another file system; the file cannot be renamed there.\n";
  struct stat existing;
  if (lstat(target, &existing) == 0 && S_ISDIR(existing.st_mode)) return "The target is a folder.\n";
  return nullptr;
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

static int repair(const char* source, const char* target) {
  // Not following a link: a renamed relative link would point nowhere.
  // Not blocking: a FIFO would wait for a writer for ever.
  int fd = open(source, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == ELOOP) return failWith("The source is a symbolic link: name the recording itself.\n");
  if (fd < 0) return failWith("Could not open file.\n");

  struct stat st;
  if (fstat(fd, &st) != 0) return failWith("Error reading file stats.\n");
  if (!S_ISREG(st.st_mode)) return failWith("The source is not a regular file.\n");
  uint64_t fileLength = uint64_t(st.st_size);

  uint8_t header[wavHeaderBytes];
  size_t got = 0;
  while (got < wavHeaderBytes) {
    ssize_t n = pread(fd, header + got, wavHeaderBytes - got, off_t(got));
    if (n <= 0) break;
    got += size_t(n);
  }
  if (got < wavHeaderBytes) return failWith("File smaller than 200 bytes.\n");
  if (memcmp(header, "RIFF", 4) != 0 || memcmp(header + 8, "WAVE", 4) != 0) return failWith("Not a WAVE FILE.\n");

  // Beyond this the 32-bit sizes wrap and the cut would destroy audio.
  if (fileLength > 0xFFFFFFFFull)
    return failWith("File longer than 4 GiB: its sizes cannot be written in a RIFF header.\n");

  uint32_t riffSize = le32(header + 4);
  if (uint32_t(riffSize + 8) == uint32_t(fileLength))
    return report("Size in Header is correct - Assuming file is OK and finished successfully.\n", 0);
  if (riffSize != 0xFFFFFFFF) return failWith("Size in Header is not -1, so don't know how to handle it.\n");
  printf("Size in Header is -1, so assuming it's unfinished and needs fixing.\n");

  WavLayout layout;
  if (const char* refusal = findWavChunks(header, got, layout)) return failWith(refusal);
  printf("Found fmt block.\n");
  uint32_t blockAlign = layout.blockAlign;
  printf("Found blockAlignment of size %u.\n", blockAlign);
  printf("Found data block.\n");
  printf("Found data length block of %u.\n", le32(header + layout.dataAt + 4) + 1);

  uint32_t audioStart = uint32_t(layout.dataAt) + 8;
  uint32_t audioPresent = uint32_t(fileLength) - audioStart;
  // Either would leave a header that records no audio and cut all of it.
  if (blockAlign == 0) return failWith("The block alignment is 0: the audio cannot be counted. Left as it was.\n");
  if (blockAlign > audioPresent) {
    fflush(stdout);
    fprintf(stderr, "The block alignment %u is larger than the %u audio bytes present. Left as it was.\n",
            blockAlign, audioPresent);
    return 255;
  }
  uint32_t dataLength = blockAlign * (audioPresent / blockAlign);
  fflush(stdout);
  fprintf(stderr, "Calculated Blk size: %u.\n", dataLength);

  if (const char* obstacle = renameObstacle(st, target)) return failWith(obstacle);
  if (openElsewhere(fd))
    return failWith("The file is open in another process: it may still be written. Left as it was.\n");

  off_t dataSizeAt = off_t(layout.dataAt) + 4;
  if (!lengthUnchanged(fd, fileLength)) return failWith(stillWritten);
  if (!writeLe32At(fd, uint32_t(layout.dataAt) + dataLength, 4) || !writeLe32At(fd, dataLength, dataSizeAt))
    return failWith("Error writing header.\n");
  if (!lengthUnchanged(fd, fileLength)) {
    // Back to the -1 sizes the writer left, so that a later run can finish it.
    writeLe32At(fd, 0xFFFFFFFF, 4);
    writeLe32At(fd, le32(header + layout.dataAt + 4), dataSizeAt);
    return failWith(stillWritten);
  }
  if (ftruncate(fd, off_t(audioStart) + dataLength) != 0) return failWith("Error truncating original File.\n");
  if (close(fd) != 0) return failWith("Error closing original File.\n");
  if (rename(source, target) != 0) return failWith("Error renaming original File.\n");
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 3) return failWith("Usage: wavmend source target\n");
  return repair(argv[1], argv[2]);
}
