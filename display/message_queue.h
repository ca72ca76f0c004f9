// Whole message texts from the pipe and the WebSocket clients, waiting for
// the main loop.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

// The largest message either source takes: room for two full repaints of
// the screen (one is well under 1 MiB). What a message costs in parsed
// values is up to 16 times its size, so a larger one would cost the device
// hundreds of megabytes.
constexpr size_t maxMessageBytes = 2u << 20;

class MessageQueue {
 public:
  MessageQueue();
  ~MessageQueue();
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  void push(std::string message);
  // Moves everything out under one lock; arrival order is kept.
  std::vector<std::string> takeAll();
  // Moves messages out in arrival order until they hold maxBytes, at least
  // one; the rest wait for the next take.
  std::vector<std::string> takeUpTo(size_t maxBytes);
  // The bytes of the messages waiting; readable from any thread.
  size_t bytesWaiting() const { return waitingBytes.load(std::memory_order_relaxed); }

  // The consumer's sleep. armSignal refuses (false) while messages wait;
  // otherwise, until disarmSignal, the next push makes signalFd readable.
  // Only a sleeping consumer costs the producers a system call. Without a
  // signal (signalFd -1, reported at start) the sleeper must look again soon.
  int signalFd() const { return eventFd; }
  bool armSignal();
  void disarmSignal();

 private:
  std::mutex lock;
  std::deque<std::string> messages;
  std::atomic<size_t> waitingBytes{0};
  int eventFd = -1;
  bool armed = false;
  bool signalled = false;
};
