/*
 * Routes the values of a parsed message, an object or an INIT answer's data: each string or number
 * is mirrored when needed, passed to the setting hooks and, for server traffic, echoed to the
 * surface.
 */
#include "routing.h"

#include <atomic>
#include <cstdio>

#include "backlight.h"
#include "bluetooth.h"
#include "bridge_state.h"
#include "json_depth.h"
#include "key_patterns.h"
#include "pad_leds.h"

using nlohmann::json;

// The setting hooks: values that act on the board as well.
static void handleSetting(const std::string& key, const std::string& valueText) {
  if (key == "settings.brightness.screen")
    setScreenBacklight(valueText);
  else if (key == "settings.bt.enabled")
    switchBluetooth(valueText);
  else if (key == "btStatus")
    requestBtStatus(valueText);
}

// Once per run: past this, values the surface would be replayed are lost.
static void reportMirrorFull() {
  static std::atomic<bool> reported{false};
  // exchange lets only the first caller print, even when several threads fill the mirror at once.
  if (!reported.exchange(true))
    printf("State mirror full (%zu bytes): values that do not fit are not kept\n", StateMirror::defaultByteLimit);
}

void routeMessage(const json& message, bool echoToSurface) {
  try {
    // Read in place: an INIT answer holds the whole state.
    const json* items = &message;
    if (message.is_object() && message.contains("cmd")) {
      const json& cmd = message["cmd"];
      if (cmd.is_string()) {
        // Any other command, or INIT without data, carries no values; "\n\nINIT\n" goes to the
        // surface before the state's values.
        if (cmd != "INIT" || !message.contains("data")) return;
        items = &message["data"];
        sendToSurfaceText("\n\nINIT\n");
      }
    }
    for (const auto& item : items->items()) {
      const json& value = item.value();
      // Objects, arrays, booleans and null are skipped.
      if (!value.is_string() && !value.is_number()) continue;
      const std::string& key = item.key();
      // dump keeps JSON form: 5 stays 5 and a string keeps its quotes, so the lines below embed it
      // unchanged.
      std::string valueText = value.dump();
      if (isMirroredKey(key) && !stateMirror.store(key, valueText)) reportMirrorFull();
      handleSetting(key, valueText);
      if (echoToSurface) {
        // A bank or pad change resends every pad line of the current bank, read from the mirror
        // stored just above.
        if (key == "bank" || isPadKey(key)) refreshPadLeds();
        if (isSurfaceKey(key)) sendToSurfaceText("{\"" + key + "\":" + valueText + "}\n");
      }
    }
  } catch (const std::exception&) {
    // The replace handler keeps dump from throwing on invalid UTF-8 inside this catch.
    printf("Invalid message format: %s\n", message.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
  }
}

void routeText(std::string_view text, bool echoToSurface) {
  try {
    // routeMessage catches its own errors, so this catch reports texts that do not parse.
    routeMessage(parseBounded<json>(text), echoToSurface);
  } catch (const std::exception&) {
    printf("Invalid message format: %.*s\n", int(text.size()), text.data());
  }
}
