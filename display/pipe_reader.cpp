#include "pipe_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "watchdog.h"

void LineAccumulator::feed(const char* bytes, size_t count, MessageQueue& queue) {
  const char* end = bytes + count;
  while (bytes < end) {
    auto newline = static_cast<const char*>(memchr(bytes, '\n', size_t(end - bytes)));
    const char* stop = newline ? newline : end;
    if (!skipping) append(bytes, size_t(stop - bytes));
    if (!newline) return;
    if (!line.empty()) queue.push(std::move(line));
    line.clear();
    skipping = false;
    bytes = newline + 1;
  }
}

void LineAccumulator::append(const char* bytes, size_t count) {
  if (line.size() + count <= limit) {
    line.append(bytes, count);
    return;
  }
  printf("Pipe line longer than %zu bytes dropped\n", limit);
  line.clear();
  line.shrink_to_fit();
  skipping = true;
}

void PipeReader::open(const char* path) {
  // The umask must not keep other writers out.
  if (mkfifo(path, 0666) == 0) chmod(path, 0666);
  fd = ::open(path, O_RDONLY | O_NONBLOCK);
  if (fcntl(fd, F_SETPIPE_SZ, 1048576) < 0) perror("set pipe size failed.");
  // Once a writer has come and gone, a pipe without writers reports a
  // hang-up to every poll; a writer of our own keeps the main loop's sleep
  // for bytes alone. It never writes.
  if (fd >= 0) ownWriter = ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
}

void PipeReader::drain(MessageQueue& queue, size_t maxBytes) {
  if (queue.bytesWaiting() >= maxBytes) return;
  for (size_t total = 0; total < maxBytes;) {
    ssize_t got = read(fd, buffer, std::min(sizeof buffer, maxBytes - total));
    if (got <= 0) return;
    accumulator.feed(buffer, size_t(got), queue);
    total += size_t(got);
    markAlive();
  }
}

size_t PipeReader::bytesWaiting() const {
  int count = 0;
  if (fd < 0 || ioctl(fd, FIONREAD, &count) < 0) return 0;
  return size_t(count);
}

PipeReader::~PipeReader() {
  if (ownWriter >= 0) close(ownWriter);
  if (fd >= 0) close(fd);
}
