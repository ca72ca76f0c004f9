/*
 * Defines the shared state: no traces, senders dropping bytes until connected, and a mirror
 * writing to the surface.
 */
#include "bridge_state.h"

int verbosity = 1;
bool isMini = false;

std::function<void(const char*, size_t)> sendToServer = [](const char*, size_t) {};
std::function<void(const char*, size_t)> sendToSurface = [](const char*, size_t) {};

StateMirror stateMirror([](std::string_view line) { sendToSurfaceText(line); });
