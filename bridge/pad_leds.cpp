/*
 * Builds the pad lines from a mirror snapshot: the current bank selects the "B.<bank>.<slot>"
 * keys, and each value found becomes one JSON line for the surface.
 */
#include "pad_leds.h"

#include "bridge_state.h"

// Slots are numbered from 0 without gaps: the first missing one ends the list.
static void addPadList(const StateMirror::Values& values, const std::string& bank, const char* slotSetting,
                       const char* padKey, std::vector<std::string>& lines) {
  for (int slot = 0;; ++slot) {
    auto found = values.find("B." + bank + "." + std::to_string(slot) + "." + slotSetting);
    if (found == values.end()) return;
    // The mirror keeps values as JSON text, so they go in unchanged: slot 3 holding "\"ff0000\""
    // gives {"P.3.color":"ff0000"}.
    lines.push_back("{\"P." + std::to_string(slot) + "." + padKey + "\":" + found->second + "}\n");
  }
}

std::vector<std::string> padLedLines(const StateMirror::Values& values) {
  std::vector<std::string> lines;
  auto bank = values.find("bank");
  if (bank == values.end()) return lines;
  // stoi reads the leading integer, so a stored "2.0" looks up "B.2.<slot>" keys.
  std::string current = std::to_string(std::stoi(bank->second));
  addPadList(values, current, "colorhex", "color", lines);
  addPadList(values, current, "blink", "blink", lines);
  return lines;
}

void refreshPadLeds() { stateMirror.writeToSurface(padLedLines); }
