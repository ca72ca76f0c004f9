// The control surface's serial line: its reader thread, the classification
// of its lines, fader and encoder conversion, and the writer that main
// connects as sendToSurface.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace serial {
class Serial;
}

// Makes `port` the one writeFader writes to, closing any earlier one.
void attachSurfacePort(std::unique_ptr<serial::Serial> port);

// One whole write to the surface; dropped when no port is open.
void writeFader(const char* bytes, size_t length);

// Opens the surface's port, attaches it and reads it until stopFaderThread.
void faderThread();
// Also cuts short a write that the surface does not take.
void stopFaderThread();

// Handles one line from the surface, "\r" and "\n" already removed. Throws
// on malformed JSON and numbers; faderThread reports those.
// A line that is not a whole JSON object asks the server for its state and
// replays the mirror to the surface, at most once a second: a request inside
// that second is carried out by faderThread when the second is over.
void handleSurfaceLine(const std::string& line);
