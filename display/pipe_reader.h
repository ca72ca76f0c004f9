// The command pipe: bytes in, newline-terminated messages out.
#pragma once

#include <cstddef>
#include <string>

#include "message_queue.h"

// Collects pipe bytes into lines across reads. A line that grows past the
// limit without a newline is dropped with one message, and the bytes up to
// the next newline are skipped, so a runaway writer cannot exhaust memory.
class LineAccumulator {
 public:
  explicit LineAccumulator(size_t limit = maxMessageBytes) : limit(limit) {}
  void feed(const char* bytes, size_t count, MessageQueue& queue);
  size_t pendingBytes() const { return line.size(); }

 private:
  void append(const char* bytes, size_t count);

  size_t limit;
  std::string line;
  bool skipping = false;
};

class PipeReader {
 public:
  // Creates the pipe if needed and opens it non-blocking; a failed open only
  // means nothing is ever read.
  void open(const char* path = "/tmp/lumenvas");
  // Reads until no data is left or maxBytes have been read, and nothing
  // while the queue already holds maxBytes: the rest waits in the pipe,
  // whose writer then waits for room.
  void drain(MessageQueue& queue, size_t maxBytes);
  // Bytes written and not read yet.
  size_t bytesWaiting() const;
  // Readable (POLLIN) while bytes wait; -1 when the pipe could not be opened.
  int pollFd() const { return fd; }
  ~PipeReader();

 private:
  int fd = -1;
  int ownWriter = -1;
  // A full mixer screen is some 40 kB: read in pieces of that order, a
  // burst costs few system calls.
  char buffer[64 << 10];
  LineAccumulator accumulator;
};
