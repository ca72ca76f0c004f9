// The bridge's process-wide state: the configuration read at start, its two
// ways out (to the mixer state server and to the surface) and the mirror of
// the mixer state. main sets all but the mirror before any thread starts.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "state_mirror.h"

extern int verbosity;  // above 1: traffic traces
extern bool isMini;    // the small edition of the surface

// Sends a text to the mixer state server as a "message" event; callable from
// any thread. Does nothing until main connects it.
extern std::function<void(const char*, size_t)> sendToServer;
inline void sendToServerText(std::string_view text) { sendToServer(text.data(), text.size()); }

// Writes bytes to the surface's serial line in one piece; callable from any
// thread. Does nothing until main connects it.
extern std::function<void(const char*, size_t)> sendToSurface;
inline void sendToSurfaceText(std::string_view text) { sendToSurface(text.data(), text.size()); }

extern StateMirror stateMirror;
