// The WebSocket front end on 127.0.0.1:8011: every message a client sends
// goes onto the command queue as it is; touch events go back to the client
// that has been connected longest.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "message_queue.h"

// What all clients together may hold in unfinished messages and in the queue
// before the server stops reading from them: the largest message a client
// may send, and dozens of full repaints of the screen.
constexpr size_t defaultIntakeBudget = 16 << 20;
// A message begun must be complete by then: a client on the same board
// sends one in milliseconds, and the main loop takes the whole budget in a
// few seconds even when it is drawing at full speed.
constexpr std::chrono::milliseconds defaultUnfinishedDeadline{10000};

// Starts the server thread. A port that cannot be listened on is reported
// and leaves the pipe as the only command source.
void startServer(MessageQueue& queue, unsigned short port = 8011, size_t intakeBudget = defaultIntakeBudget,
                 std::chrono::milliseconds unfinishedDeadline = defaultUnfinishedDeadline);
// Stops the event loop and joins its thread; safe without a start.
void stopServer();

// One text message to the longest-connected client; dropped when there is
// none. Callable from any thread.
void sendToFirstClient(const std::string& text);

size_t connectedClients();
