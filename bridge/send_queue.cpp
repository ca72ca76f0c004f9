/*
 * Keeps entries in a list plus, per merge key, an iterator to the newest waiting one; heldBytes
 * counts each entry's text and key, and the key's bytes leave when writing starts.
 */
#include "send_queue.h"

static size_t charge(const std::string& text, const std::string& mergeKey) { return text.size() + mergeKey.size(); }

bool SendQueue::push(std::string text, std::string mergeKey) {
  auto waiting = waitingByKey.end();
  // Merge partners are looked up only once at least mergeFrom bytes wait; below that, equal keys
  // queue side by side.
  if (!mergeKey.empty() && heldBytes >= mergeFrom) waiting = waitingByKey.find(mergeKey);
  size_t replaced = waiting == waitingByKey.end() ? 0 : charge(waiting->second->text, mergeKey);
  // The replaced entry is subtracted before the limit check, so a merge fits where an append would
  // not; a refused text leaves the queue unchanged.
  if (heldBytes - replaced + charge(text, mergeKey) > byteLimit) return false;
  if (waiting != waitingByKey.end()) {
    heldBytes -= replaced;
    entries.erase(waiting->second);
    waitingByKey.erase(waiting);
  }
  heldBytes += charge(text, mergeKey);
  entries.push_back({std::move(text), mergeKey});
  if (!mergeKey.empty()) waitingByKey[std::move(mergeKey)] = std::prev(entries.end());
  return true;
}

const std::string& SendQueue::startFront() {
  Entry& front = entries.front();
  if (!front.mergeKey.empty()) {
    auto waiting = waitingByKey.find(front.mergeKey);
    if (waiting != waitingByKey.end() && waiting->second == entries.begin()) waitingByKey.erase(waiting);
    heldBytes -= front.mergeKey.size();
    front.mergeKey.clear();
  }
  return front.text;
}

void SendQueue::popFront() {
  // startFront first releases the key bytes, so only the text's bytes remain to subtract.
  if (!entries.front().mergeKey.empty()) startFront();
  heldBytes -= entries.front().text.size();
  entries.pop_front();
}

void SendQueue::clear() {
  entries.clear();
  waitingByKey.clear();
  heldBytes = 0;
}
