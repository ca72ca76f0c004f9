/*
 * Keeps a byte-limited map from key to value text behind one mutex. store, find, size, bytes and
 * clear each take the lock; update and writeToSurface hold it across the caller's callback.
 * storeLocked does the byte accounting for both store and update.
 */
#include "state_mirror.h"

static size_t charge(const std::string& key, const std::string& valueText) {
  return key.size() + valueText.size() + StateMirror::entryCharge;
}

// Each entry costs its key size plus value size plus entryCharge, so key "a" with text "12" costs
// 1 + 2 + 64 = 67. The old value's cost is taken off before the new one is tested against
// byteLimit.
bool StateMirror::storeLocked(const std::string& key, const std::string& valueText) {
  auto found = values.find(key);
  size_t held = heldBytes;
  if (found != values.end()) held -= charge(key, found->second);
  if (held + charge(key, valueText) > byteLimit) {
    if (found != values.end()) {
      values.erase(found);
      heldBytes = held;
    }
    return false;
  }
  heldBytes = held + charge(key, valueText);
  if (found != values.end())
    found->second = valueText;
  else
    values.emplace(key, valueText);
  return true;
}

bool StateMirror::store(const std::string& key, const std::string& valueText) {
  std::lock_guard<std::mutex> hold(lock);
  return storeLocked(key, valueText);
}

std::optional<std::string> StateMirror::find(const std::string& key) const {
  std::lock_guard<std::mutex> hold(lock);
  auto found = values.find(key);
  if (found == values.end()) return std::nullopt;
  return found->second;
}

size_t StateMirror::size() const {
  std::lock_guard<std::mutex> hold(lock);
  return values.size();
}

size_t StateMirror::bytes() const {
  std::lock_guard<std::mutex> hold(lock);
  return heldBytes;
}

void StateMirror::clear() {
  std::lock_guard<std::mutex> hold(lock);
  values.clear();
  heldBytes = 0;
}

void StateMirror::writeToSurface(const std::function<std::vector<std::string>(const Values&)>& compose) {
  std::lock_guard<std::mutex> hold(lock);
  for (const std::string& line : compose(values)) surface(line);
}
