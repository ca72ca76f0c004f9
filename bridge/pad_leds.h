// The pads' LEDs: the surface shows the colour and blink state of the pads of
// the current bank, kept in the mirror as "B.<bank>.<slot>.colorhex" and
// "B.<bank>.<slot>.blink", as "P.<slot>.color" and "P.<slot>.blink".
#pragma once

#include <string>
#include <vector>

#include "state_mirror.h"

// The lines for the surface: every colour of the current bank, then every
// blink state. Nothing without a bank; throws ("stoi") for a bank that is
// not a number.
std::vector<std::string> padLedLines(const StateMirror::Values& values);

// Writes padLedLines of the mirror to the surface.
void refreshPadLeds();
