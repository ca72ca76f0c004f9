// The queue of texts for the server: merging once the server falls behind,
// the text being written left alone, and the byte limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "send_queue.h"

namespace {

std::vector<std::string> drain(SendQueue& queue) {
  std::vector<std::string> sent;
  while (!queue.empty()) {
    sent.push_back(queue.startFront());
    queue.popFront();
  }
  return sent;
}

TEST(SendQueue, EveryTextIsSentWhileTheServerKeepsUp) {
  SendQueue queue(1000, 100);
  for (const char* text : {"a=1", "b=1", "a=2", "a=3"}) ASSERT_TRUE(queue.push(text, std::string(1, text[0])));
  EXPECT_EQ(drain(queue), (std::vector<std::string>{"a=1", "b=1", "a=2", "a=3"}));
  EXPECT_EQ(queue.bytes(), 0u);
}

TEST(SendQueue, BehindTheLatestValueOfTheSameKeysGoesLast) {
  SendQueue queue(1000, 10);
  queue.push("first of many bytes");  // puts the queue past the merge mark
  queue.push("a=1", "a");
  queue.push("b=1", "b");
  queue.push("ping");
  queue.push("ping");  // no key: never merged
  queue.push("a=2", "a");
  queue.push("ab=1", std::string("a\0b", 3));
  queue.push("a=3", "a");
  EXPECT_EQ(drain(queue), (std::vector<std::string>{"first of many bytes", "b=1", "ping", "ping", "ab=1", "a=3"}));
}

TEST(SendQueue, TheTextBeingWrittenIsNotReplaced) {
  SendQueue queue(1000, 0);
  queue.push("a=1", "a");
  const std::string& writing = queue.startFront();
  queue.push("a=2", "a");
  queue.push("a=3", "a");
  EXPECT_EQ(writing, "a=1");
  EXPECT_EQ(drain(queue), (std::vector<std::string>{"a=1", "a=3"}));
}

TEST(SendQueue, TextsBeyondTheLimitAreDropped) {
  SendQueue queue(100, 50);
  int kept = 0;
  // 10 bytes each, key included.
  for (int i = 10; i < 100; ++i) kept += queue.push("text " + std::to_string(i), "k" + std::to_string(i));
  EXPECT_EQ(queue.bytes(), 100u);
  EXPECT_EQ(kept, 10);
  EXPECT_FALSE(queue.push("unique", "a longer key than the room left"));
  // A value of a waiting key still gets in: it takes the old one's place.
  EXPECT_TRUE(queue.push("text 99", "k13"));
  auto sent = drain(queue);
  EXPECT_EQ(sent.back(), "text 99");
  EXPECT_EQ(sent.size(), 10u);
}

}  // namespace
