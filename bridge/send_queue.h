// Texts waiting to be written to the server, oldest first, within a byte
// limit. Once more than `mergeFrom` bytes wait (the server is not keeping
// up), a text with a merge key takes the place of a waiting one with the
// same key: the server keeps values, not their history, so a later value of
// the same keys makes the earlier one pointless. The merged text goes to the
// end, so values still reach the server in the order they were last set.
// Below that every text is sent, as a server reading in time sees them.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>

class SendQueue {
 public:
  SendQueue(size_t byteLimit, size_t mergeFrom) : byteLimit(byteLimit), mergeFrom(mergeFrom) {}

  // False when the text does not fit and is dropped. An empty merge key
  // merges with nothing.
  bool push(std::string text, std::string mergeKey = {});

  bool empty() const { return entries.empty(); }
  size_t bytes() const { return heldBytes; }

  // The oldest text, which is now being written: nothing merges into it any
  // more, and it stays where it is until popFront.
  const std::string& startFront();
  void popFront();
  void clear();

 private:
  struct Entry {
    std::string text;
    std::string mergeKey;  // empty once the entry is being written
  };
  std::list<Entry> entries;
  // The newest waiting entry of each merge key.
  std::unordered_map<std::string, std::list<Entry>::iterator> waitingByKey;
  size_t heldBytes = 0;
  size_t byteLimit;
  size_t mergeFrom;
};
