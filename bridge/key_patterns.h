// Which parameter keys the surface shows, which hold a pad's colour or blink
// state (as wildcard patterns over the keys), and which the mirror keeps.
#pragma once

#include <string>
#include <string_view>

// "." is a literal dot, "#" one or more digits, "*" any run of characters.
std::string wildcardToRegex(std::string_view pattern);

bool isSurfaceKey(const std::string& key);
// "B.<bank>.<slot>.colorhex" or "B.<bank>.<slot>.blink".
bool isPadKey(const std::string& key);

// Whether the bridge ever reads the key back from its mirror: the surface's
// keys (replayed on resync), the bank and the pads' slots (pad refresh), the
// five encoder assignments and every key an encoder can turn.
bool isMirroredKey(const std::string& key);
