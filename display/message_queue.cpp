#include "message_queue.h"

#include <cstdint>

void MessageQueue::push(std::string message) {
  std::lock_guard<std::mutex> hold(lock);
  waitingBytes += message.size();
  messages.push_back(std::move(message));
}

std::vector<std::string> MessageQueue::takeAll() { return takeUpTo(SIZE_MAX); }

std::vector<std::string> MessageQueue::takeUpTo(size_t maxBytes) {
  std::vector<std::string> taken;
  size_t takenBytes = 0;
  std::lock_guard<std::mutex> hold(lock);
  while (!messages.empty() && (taken.empty() || takenBytes < maxBytes)) {
    takenBytes += messages.front().size();
    taken.push_back(std::move(messages.front()));
    messages.pop_front();
  }
  waitingBytes -= takenBytes;
  if (messages.empty()) messages.shrink_to_fit();
  return taken;
}
