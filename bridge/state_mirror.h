// The bridge's mirror of the mixer state, shared by the server's thread and
// the surface's, and the lock order between it and the surface's writer.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Lock order: the mirror's lock first, the surface writer's second. Only
// writeToSurface holds both, in that order; the surface writer calls nothing
// back into the mirror, and no caller ever holds the mirror's lock itself.
class StateMirror {
 public:
  // Parameter key -> the value's compact JSON text.
  using Values = std::unordered_map<std::string, std::string>;
  using SurfaceWriter = std::function<void(std::string_view line)>;

  // `surface` writes one whole line to the surface; it takes the surface's lock.
  explicit StateMirror(SurfaceWriter surface) : surface(std::move(surface)) {}

  void store(const std::string& key, const std::string& valueText);
  // The stored text, or nothing when the key was never stored.
  std::optional<std::string> find(const std::string& key) const;
  size_t size() const;
  void clear();

  // Reads and changes values in one step, under the lock. `change` sees the
  // values and nothing else: it must not reach the mirror or the surface.
  template <class Change>
  auto update(Change&& change) {
    std::lock_guard<std::mutex> hold(lock);
    return change(values);
  }

  // Writes the lines `compose` makes from the values, keeping the lock until
  // the last one is written, so no change comes between the lines.
  void writeToSurface(const std::function<std::vector<std::string>(const Values&)>& compose);

 private:
  mutable std::mutex lock;
  Values values;
  SurfaceWriter surface;
};
