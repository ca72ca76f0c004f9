/*
 * Holds message texts under a mutex and wakes the main loop through an eventfd, but only while it
 * has armed the signal. A push writes to the eventfd only when armed and then disarms, so each
 * sleep costs producers at most one write. disarmSignal reads the count back so the descriptor is
 * quiet for the next sleep.
 */
#include "message_queue.h"

#include <cstdint>
#include <cstdio>
#include <sys/eventfd.h>
#include <unistd.h>

MessageQueue::MessageQueue() {
  eventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (eventFd < 0) perror("message queue: no signal for the main loop");
}

MessageQueue::~MessageQueue() {
  if (eventFd >= 0) close(eventFd);
}

void MessageQueue::push(std::string message) {
  std::lock_guard<std::mutex> hold(lock);
  waitingBytes += message.size();
  messages.push_back(std::move(message));
  if (armed && eventFd >= 0) {
    uint64_t one = 1;
    signalled = write(eventFd, &one, sizeof one) == sizeof one;
  }
  armed = false;
}

std::vector<std::string> MessageQueue::takeAll() { return takeUpTo(SIZE_MAX); }

std::vector<std::string> MessageQueue::takeUpTo(size_t maxBytes) {
  std::vector<std::string> taken;
  size_t takenBytes = 0;
  std::lock_guard<std::mutex> hold(lock);
  // The first message is always taken. With a limit of 2 MiB, a 3 MiB message goes alone, while
  // two 1.5 MiB messages go together.
  while (!messages.empty() && (taken.empty() || takenBytes < maxBytes)) {
    takenBytes += messages.front().size();
    taken.push_back(std::move(messages.front()));
    messages.pop_front();
  }
  waitingBytes -= takenBytes;
  if (messages.empty()) messages.shrink_to_fit();
  return taken;
}

bool MessageQueue::armSignal() {
  std::lock_guard<std::mutex> hold(lock);
  // Refusing while messages wait makes the caller return rather than sleep.
  armed = messages.empty();
  return armed;
}

void MessageQueue::disarmSignal() {
  std::lock_guard<std::mutex> hold(lock);
  armed = false;
  if (!signalled) return;
  signalled = false;
  uint64_t count;
  (void)!read(eventFd, &count, sizeof count);
}
