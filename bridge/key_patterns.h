// Which parameter keys the surface shows, and which hold a pad's colour or
// blink state, as wildcard patterns over the keys.
#pragma once

#include <string>
#include <string_view>

// "." is a literal dot, "#" one or more digits, "*" any run of characters.
std::string wildcardToRegex(std::string_view pattern);

bool isSurfaceKey(const std::string& key);
// "B.<bank>.<slot>.colorhex" or "B.<bank>.<slot>.blink".
bool isPadKey(const std::string& key);
