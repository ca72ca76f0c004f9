// The WebSocket front end in the test process: what reaches the queue, who
// gets touch events, what plain HTTP gets.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' own allocator; GCC ships no header that declares it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "process.h"
#include "sandbox.h"
#include "websocket_server.h"
#include "ws_client.h"

namespace {

using namespace std::chrono_literals;

bool eventually(auto&& condition) {
  for (int i = 0; i < 300; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

std::vector<std::string> takeSoon(MessageQueue& queue, size_t count) {
  std::vector<std::string> got;
  eventually([&] {
    for (auto& m : queue.takeAll()) got.push_back(m);
    return got.size() >= count;
  });
  return got;
}

TEST(WebSocket, MessagesArriveWholeAndTouchGoesToTheOldestClient) {
  MessageQueue queue;
  testing::internal::CaptureStdout();
  startServer(queue);
  sendToFirstClient("DOWN_0_0");  // nobody there: dropped
  {
    WsClient first, second;
    ASSERT_TRUE(eventually([] { return connectedClients() == 2; }));
    first.send("{\"call\":\"a\"}\n{\"call\":\"b\"}");
    EXPECT_EQ(takeSoon(queue, 1), std::vector<std::string>{"{\"call\":\"a\"}\n{\"call\":\"b\"}"});
    second.send(std::string("bin\0ary\r", 8), true);
    EXPECT_EQ(takeSoon(queue, 1), std::vector<std::string>{std::string("bin\0ary\r", 8)});

    sendToFirstClient("DOWN_10_20");
    EXPECT_EQ(first.receive(), "DOWN_10_20");
    first.close();
    ASSERT_TRUE(eventually([] { return connectedClients() == 1; }));
    sendToFirstClient("UP_30_40");
    EXPECT_EQ(second.receive(), "UP_30_40") << "the second client got nothing before";
  }
  ASSERT_TRUE(eventually([] { return connectedClients() == 0; }));
  stopServer();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Client connected.\nClient connected.\nClient disconnected.\nClient disconnected.\n");
}

TEST(WebSocket, ListensOnLoopbackOnlyAndAnswersPlainHttpWithNotFound) {
  MessageQueue queue;
  startServer(queue);
  // 127.0.0.1:8011 listening, in the kernel's own words.
  std::ifstream table("/proc/net/tcp");
  std::string sockets((std::istreambuf_iterator<char>(table)), std::istreambuf_iterator<char>());
  EXPECT_NE(sockets.find("0100007F:1F4B 00000000:0000 0A"), std::string::npos) << sockets;
  EXPECT_EQ(sockets.find("00000000:1F4B"), std::string::npos) << "not on every address";
  auto reply = sandbox::runProcess({"/usr/bin/python3", "-c",
                                    "import urllib.request, urllib.error\n"
                                    "try: urllib.request.urlopen('http://127.0.0.1:8011/')\n"
                                    "except urllib.error.HTTPError as e: print(e.code, end='')"});
  EXPECT_EQ(reply.out, "404") << reply.err;
  EXPECT_EQ(connectedClients(), 0u);
  stopServer();
}

size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

int connectedSocket(int fd = socket(AF_INET, SOCK_STREAM, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(8011);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

void sendAll(int fd, const std::string& bytes) {
  EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
}

// A client's frame header: final, text, masked with the key 0 (so the
// payload goes as it is).
std::string frameHeader(uint64_t length) {
  std::string header = "\x81";
  if (length < 126) {
    header += char(0x80 | length);
  } else {
    header += char(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) header += char(length >> shift);
  }
  return header + std::string(4, '\0');
}

// Connected and upgraded by hand, then non-blocking, so that a client the
// server has stopped reading from never blocks the test; -1 when no upgrade
// came within ten seconds.
int rawWebSocket() {
  int fd = connectedSocket();
  sendAll(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1:8011\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
  std::string reply;
  char c;
  pollfd p{fd, POLLIN, 0};
  while (reply.find("\r\n\r\n") == std::string::npos && poll(&p, 1, 10000) == 1 && recv(fd, &c, 1, 0) == 1)
    reply += c;
  if (reply.rfind("HTTP/1.1 101", 0) != 0) {
    ADD_FAILURE() << "no upgrade: " << reply;
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

bool closedByPeer(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) return false;
    char byte;
    ssize_t got = recv(fd, &byte, 1, 0);
    if (got <= 0) return true;
  }
}

// Half-open upgrade requests beyond the descriptor limit: the server must go
// on accepting once descriptors are free, and drop each half-open request.
TEST(WebSocket, KeepsAcceptingAfterRunningOutOfDescriptorsAndDropsHalfOpenUpgrades) {
  MessageQueue queue;
  testing::internal::CaptureStdout();
  startServer(queue);
  std::vector<int> halfOpen;
  for (int i = 0; i < 40; ++i) halfOpen.push_back(socket(AF_INET, SOCK_STREAM, 0));
  rlimit original;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
  rlimit low = original;
  low.rlim_cur = rlim_t(halfOpen.back() + 1 + 16);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  for (int fd : halfOpen) {
    connectedSocket(fd);
    sendAll(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1:8011\r\nUpgrade: websocket\r\n");
  }
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &original), 0);

  int client = rawWebSocket();
  ASSERT_GE(client, 0) << "not served";
  sendAll(client, frameHeader(16) + "{\"call\":\"after\"}");
  EXPECT_EQ(takeSoon(queue, 1), std::vector<std::string>{"{\"call\":\"after\"}"});
  close(client);
  auto deadline = std::chrono::steady_clock::now() + 8s;
  size_t dropped = 0;
  for (int fd : halfOpen) dropped += closedByPeer(fd, deadline);
  EXPECT_EQ(dropped, halfOpen.size()) << "half-open upgrades the server still holds";
  for (int fd : halfOpen) close(fd);
  stopServer();
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("WebSocket server: cannot accept a connection: Too many open files\n"), std::string::npos)
      << printed;
}

// Clients that begin giant messages and stall: what they make the server hold
// stays near the budget, they are slowed rather than cut off, every message
// arrives whole and in order, and the memory goes back when they leave.
TEST(WebSocket, UnfinishedGiantMessagesStayWithinTheBudget) {
  constexpr size_t budget = 1 << 20, messageSize = 2 << 20;
  constexpr int clients = 8;
  MessageQueue queue;
  testing::internal::CaptureStdout();
  startServer(queue, 8011, budget);
  std::vector<std::string> chunks;
  for (int i = 0; i < clients; ++i) chunks.emplace_back(64 << 10, char('a' + i));
  std::vector<int> fds;
  std::vector<size_t> sent(clients, 0);
  size_t before = heapInUse();
  for (int i = 0; i < clients; ++i) {
    fds.push_back(rawWebSocket());
    sendAll(fds.back(), frameHeader(messageSize));
  }

  // Sends up to `upTo` payload bytes per client, as far as the server reads.
  auto push = [&](size_t upTo) {
    bool all = true;
    for (int i = 0; i < clients; ++i) {
      while (sent[i] < upTo) {
        ssize_t n = send(fds[i], chunks[i].data(), std::min(chunks[i].size(), upTo - sent[i]),
                         MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) break;
        sent[i] += size_t(n);
      }
      all = all && sent[i] == upTo;
    }
    return all;
  };
  // All but the last byte, for as long as the server keeps reading.
  for (int round = 0; round < 100 && !push(messageSize - 1); ++round) std::this_thread::sleep_for(20ms);
  std::this_thread::sleep_for(200ms);
  size_t held = heapInUse() - before;
  EXPECT_LT(held, budget + 2 * messageSize + (2 << 20)) << "bytes held for unfinished messages";

  // Now the messages end, each followed by a short one, while the queue is
  // taken as the main loop takes it.
  std::vector<int> whole(clients, 0), tails(clients, 0);
  bool inOrder = true;
  auto finished = [&] {
    for (int i = 0; i < clients; ++i)
      if (!whole[i] || !tails[i]) return false;
    return true;
  };
  auto deadline = std::chrono::steady_clock::now() + 20s;
  bool tailsSent = false;
  while (!finished() && std::chrono::steady_clock::now() < deadline) {
    if (!tailsSent && push(messageSize)) {
      for (int i = 0; i < clients; ++i) sendAll(fds[i], frameHeader(4) + "end" + char('a' + i));
      tailsSent = true;
    }
    for (const std::string& message : queue.takeAll()) {
      if (message.size() == messageSize) {
        int i = message[0] - 'a';
        EXPECT_EQ(message.find_first_not_of(message[0]), std::string::npos);
        if (i >= 0 && i < clients) ++whole[i];
      } else if (message.size() == 4 && message.rfind("end", 0) == 0) {
        int i = message[3] - 'a';
        if (i >= 0 && i < clients) {
          inOrder = inOrder && whole[i] == 1;
          ++tails[i];
        }
      } else {
        ADD_FAILURE() << "unexpected message of " << message.size() << " bytes";
      }
    }
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_TRUE(finished()) << "messages lost or stuck";
  EXPECT_EQ(whole, std::vector<int>(clients, 1));
  EXPECT_EQ(tails, std::vector<int>(clients, 1));
  EXPECT_TRUE(inOrder);

  for (int fd : fds) close(fd);
  ASSERT_TRUE(eventually([] { return connectedClients() == 0; }));
  {
    WsClient client;
    client.send("{\"call\":\"after\"}");
    EXPECT_EQ(takeSoon(queue, 1), std::vector<std::string>{"{\"call\":\"after\"}"});
  }
  ASSERT_TRUE(eventually([] { return connectedClients() == 0; }));
  EXPECT_LT(heapInUse(), before + (256 << 10)) << "memory not given back";
  stopServer();
  testing::internal::GetCapturedStdout();
}

// Sends everything on a non-blocking socket, waiting for room as it goes.
void sendWaiting(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += size_t(n);
    } else {
      pollfd p{fd, POLLOUT, 0};
      ASSERT_EQ(poll(&p, 1, 10000), 1) << "the server stopped reading";
    }
  }
}

// A message past the size limit, or one left unfinished past the deadline,
// costs the client its connection with one line saying why; a message at
// the limit arrives whole, and a client idle between messages stays.
TEST(WebSocket, ClosesAClientWhoseMessageIsTooLongOrUnfinishedTooLong) {
  const std::string atLimit = "[" + std::string(maxMessageBytes - 2, ' ') + "]";
  struct Case {
    const char* name;
    std::string bytes;
    std::string line;  // empty: the connection stays
    std::vector<std::string> arrived;
  } cases[] = {
      {"longer than the limit", frameHeader(maxMessageBytes + 1) + "[",
       "WebSocket client closed: a message longer than 2097152 bytes\n", {}},
      {"unfinished past the deadline", frameHeader(100) + std::string(50, ' '),
       "WebSocket client closed: a message unfinished after 0.3 s\n", {}},
      {"at the limit", frameHeader(atLimit.size()) + atLimit, "", {atLimit}},
      {"idle between messages", frameHeader(2) + "{}", "", {"{}"}},
  };
  for (const Case& row : cases) {
    MessageQueue queue;
    testing::internal::CaptureStdout();
    startServer(queue, 8011, defaultIntakeBudget, 300ms);
    int fd = rawWebSocket();
    sendWaiting(fd, row.bytes);
    bool closed = closedByPeer(fd, std::chrono::steady_clock::now() + (row.line.empty() ? 1s : 5s));
    EXPECT_EQ(closed, !row.line.empty()) << row.name;
    EXPECT_EQ(takeSoon(queue, row.arrived.size()), row.arrived) << row.name;
    close(fd);
    ASSERT_TRUE(eventually([] { return connectedClients() == 0; }));
    stopServer();
    std::string expected = "Client connected.\n" + row.line + "Client disconnected.\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected) << row.name;
  }
}

// Fifty clients begin giant messages and stall, as much of them as the
// server takes: a new client is served all the same, long before the
// deadline would drop them.
TEST(WebSocket, StalledClientsCannotStarveANewOne) {
  MessageQueue queue;
  testing::internal::CaptureStdout();
  startServer(queue, 8011, defaultIntakeBudget, 4s);
  const std::string chunk(64 << 10, ' ');
  std::vector<int> stalled;
  for (int i = 0; i < 50; ++i) {
    stalled.push_back(rawWebSocket());
    sendAll(stalled.back(), frameHeader(maxMessageBytes));
  }
  // Each sends all but the last byte of its message, as far as the server
  // takes them.
  std::vector<size_t> sent(stalled.size(), 0);
  for (int round = 0; round < 20; ++round) {
    for (size_t i = 0; i < stalled.size(); ++i) {
      ssize_t n = 1;
      while (n > 0 && sent[i] < maxMessageBytes - 1) {
        n = send(stalled[i], chunk.data(), std::min(chunk.size(), maxMessageBytes - 1 - sent[i]),
                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) sent[i] += size_t(n);
      }
    }
    std::this_thread::sleep_for(20ms);
  }
  {
    WsClient client;
    std::string frameOfTheScreen = "[" + std::string(200 << 10, ' ') + "]";
    client.send(frameOfTheScreen);
    EXPECT_EQ(takeSoon(queue, 1), std::vector<std::string>{frameOfTheScreen});
    EXPECT_EQ(connectedClients(), 51u) << "served only once the stalled clients were dropped";
  }
  // Those waiting for the budget learn of the close by the deadline.
  for (int fd : stalled) close(fd);
  auto gone = [] { return connectedClients() == 0; };
  bool allGone = eventually(gone) || eventually(gone) || eventually(gone);
  stopServer();
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(allGone);
}

TEST(WebSocket, APortInUseIsReported) {
  // Someone else holds the port.
  auto holder = sandbox::Process({"/usr/bin/python3", "-c",
                                  "import socket,time\n"
                                  "s=socket.socket(); s.bind(('127.0.0.1',8011)); s.listen(); print('bound', flush=True)\n"
                                  "time.sleep(30)"});
  ASSERT_TRUE(holder.waitForOutput("bound", 5s));
  MessageQueue queue;
  testing::internal::CaptureStdout();
  startServer(queue);
  stopServer();
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed.rfind("WebSocket server: cannot listen on 127.0.0.1:8011: ", 0), 0u) << printed;
}

}  // namespace
