// What the knobwire benchmarks share: a private board with the surface on a
// pseudo-terminal, the mixer state server stand-in stamping each frame's
// arrival, and knobwire started against them. Needs root.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "process.h"
#include "sandbox.h"

namespace bridgeBench {

// CLOCK_MONOTONIC in nanoseconds, the clock of the stand-in's stamps.
int64_t monotonicNs();

// Reads and drops what arrives on `fd` in a thread of its own, for the rest
// of the run, so that the writer never blocks.
void drainForever(int fd);

// Enters a private board with a sparse /dev/mem and the Bluetooth module
// marked as held off since boot; returns the surface's pseudo-terminal.
sandbox::Pty enterBoard();

// The socket.io stand-in of `simDir`, listening, which prints each frame it
// receives as "frame TEXT\tNANOSECONDS"; null when it does not start.
std::unique_ptr<sandbox::Process> startStampingServer(const std::string& simDir);

// knobwire with the surface on `surface`.
std::unique_ptr<sandbox::Process> startBridge(const std::string& knobwire, const sandbox::Pty& surface);

}  // namespace bridgeBench
