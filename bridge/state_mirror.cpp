#include "state_mirror.h"

void StateMirror::store(const std::string& key, const std::string& valueText) {
  std::lock_guard<std::mutex> hold(lock);
  values[key] = valueText;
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

void StateMirror::clear() {
  std::lock_guard<std::mutex> hold(lock);
  values.clear();
}

void StateMirror::writeToSurface(const std::function<std::vector<std::string>(const Values&)>& compose) {
  std::lock_guard<std::mutex> hold(lock);
  for (const std::string& line : compose(values)) surface(line);
}
