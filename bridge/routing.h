// The router: every value that reaches the bridge updates the mirror, goes to
// its setting hook, and reaches the surface when its key is one the surface
// shows.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// echoToSurface: false for what came from the surface itself.
void routeMessage(const nlohmann::json& message, bool echoToSurface);
void routeText(std::string_view text, bool echoToSurface);
