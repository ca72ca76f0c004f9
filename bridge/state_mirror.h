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
//
// The mirror holds at most `byteLimit` bytes of keys and values (with a
// fixed charge per entry for the map's own memory): the peers choose the
// keys, and some key families the bridge uses have no end.
class StateMirror {
 public:
  // Parameter key -> the value's compact JSON text.
  using Values = std::unordered_map<std::string, std::string>;
  using SurfaceWriter = std::function<void(std::string_view line)>;
  static constexpr size_t defaultByteLimit = 1 << 20;
  static constexpr size_t entryCharge = 64;

  // `surface` writes one whole line to the surface; it takes the surface's lock.
  explicit StateMirror(SurfaceWriter surface, size_t byteLimit = defaultByteLimit)
      : surface(std::move(surface)), byteLimit(byteLimit) {}

  // False when the value does not fit: it is not kept, and an older value
  // of the key is dropped rather than left standing as if it were current.
  bool store(const std::string& key, const std::string& valueText);
  // The stored text, or nothing when the key was never stored.
  std::optional<std::string> find(const std::string& key) const;
  size_t size() const;
  size_t bytes() const;
  void clear();

  // Reads and changes values in one step, under the lock. `change` gets the
  // values and a store(key, valueText) like the one above; it must not reach
  // the mirror or the surface otherwise.
  template <class Change>
  auto update(Change&& change) {
    std::lock_guard<std::mutex> hold(lock);
    return change(static_cast<const Values&>(values),
                  [this](const std::string& key, const std::string& valueText) { return storeLocked(key, valueText); });
  }

  // Writes the lines `compose` makes from the values, keeping the lock until
  // the last one is written, so no change comes between the lines.
  void writeToSurface(const std::function<std::vector<std::string>(const Values&)>& compose);

 private:
  bool storeLocked(const std::string& key, const std::string& valueText);

  mutable std::mutex lock;
  Values values;
  size_t heldBytes = 0;
  SurfaceWriter surface;
  size_t byteLimit;
};
