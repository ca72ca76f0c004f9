#include "message_queue.h"

void MessageQueue::push(std::string message) {
  std::lock_guard<std::mutex> hold(lock);
  waitingBytes += message.size();
  messages.push_back(std::move(message));
}

std::vector<std::string> MessageQueue::takeAll() {
  std::vector<std::string> taken;
  std::lock_guard<std::mutex> hold(lock);
  taken.swap(messages);
  waitingBytes = 0;
  return taken;
}
