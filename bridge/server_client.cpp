// The only file that sees Boost.Beast: it compiles slowly, so it stays here.
#include "server_client.h"

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <thread>

#include "send_queue.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using boost::system::error_code;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// A server that stops reading must not grow the bridge without end. Values
// of the same keys merge once the server falls behind, so the limit is only
// reached by texts that never repeat.
constexpr size_t sendQueueLimit = 1 << 20;
constexpr size_t sendQueueMergeFrom = 64 << 10;

// Everything below runs on the loop's thread, except `up`, which any thread
// may read, and the posting of sends.
struct ServerClient::Loop {
  asio::io_context context;
  asio::steady_timer retryTimer{context};
  asio::steady_timer answerTimer{context};
  std::thread thread;

  ServerEndpoint endpoint;
  ReconnectPolicy policy;
  std::function<void()> onOpen;
  std::function<void(std::string_view)> onText;

  std::unique_ptr<websocket::stream<beast::tcp_stream>> socket;
  unsigned attempt = 0;  // completions of an earlier socket are ignored
  bool failed = false;   // this attempt's loss is already handled
  beast::flat_buffer incoming;
  SendQueue outgoing{sendQueueLimit, sendQueueMergeFrom};
  bool writing = false;
  bool reportedFull = false;
  // Engine.IO: a ping not answered (by anything at all) within the server's
  // ping time-out means the server is gone, whatever the socket says.
  std::chrono::milliseconds answerWithin{20000};
  unsigned pingsSent = 0;
  bool awaitingAnswer = false;
  std::atomic<bool> up{false};
  bool stopping = false;
  std::chrono::milliseconds delay{0};

  std::string url() const { return "ws://" + endpoint.host + ":" + std::to_string(endpoint.port) + endpoint.target; }

  void connect() {
    ++attempt;
    failed = false;
    outgoing.clear();
    writing = false;
    reportedFull = false;
    awaitingAnswer = false;
    incoming.clear();
    socket = std::make_unique<websocket::stream<beast::tcp_stream>>(context);
    beast::get_lowest_layer(*socket).expires_after(10s);
    tcp::endpoint peer(asio::ip::make_address(endpoint.host), endpoint.port);
    beast::get_lowest_layer(*socket).async_connect(peer, [this, a = attempt](error_code ec) {
      if (a != attempt || stopping) return;
      if (ec) return lost(ec.message());
      beast::get_lowest_layer(*socket).expires_never();
      socket->set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
      socket->set_option(websocket::stream_base::decorator(
          [origin = endpoint.origin](websocket::request_type& request) { request.set("Origin", origin); }));
      std::string host = endpoint.host + ":" + std::to_string(endpoint.port);
      socket->async_handshake(host, endpoint.target, [this, a](error_code ec) {
        if (a != attempt || stopping) return;
        if (ec) return lost(ec.message());
        opened();
      });
    });
  }

  void opened() {
    up = true;
    delay = 0ms;
    socket->text(true);
    printf("websocket: connected to %s\n", url().c_str());
    fflush(stdout);
    onOpen();
    readNext();
  }

  void readNext() {
    socket->async_read(incoming, [this, a = attempt](error_code ec, size_t) {
      if (a != attempt || stopping) return;
      if (ec) return lost(ec.message());
      std::string text = beast::buffers_to_string(incoming.data());
      incoming.consume(incoming.size());
      // One giant message must not keep its buffer for the rest of the run.
      if (incoming.capacity() > 65536) incoming.shrink_to_fit();
      answered(text);
      try {
        onText(text);
      } catch (const std::exception& e) {
        printf("websocket: message handler failed: %s\n", e.what());
      }
      // Parsing a giant message leaves its many small blocks free but held.
      if (text.size() > (1 << 20)) malloc_trim(0);
      readNext();
    });
  }

  void queue(std::string text, std::string mergeKey) {
    if (!up || stopping) return;
    if (!outgoing.push(std::move(text), std::move(mergeKey)) && !reportedFull) {
      printf("websocket: send queue full (%zu bytes), messages are dropped\n", sendQueueLimit);
      fflush(stdout);
      reportedFull = true;
    }
    if (!writing && !outgoing.empty()) writeNext();
  }

  void writeNext() {
    writing = true;
    socket->async_write(asio::buffer(outgoing.startFront()), [this, a = attempt](error_code ec, size_t) {
      if (a != attempt || stopping) return;
      if (ec) return lost(ec.message());
      outgoing.popFront();
      writing = false;
      if (outgoing.empty())
        reportedFull = false;
      else
        writeNext();
    });
  }

  // Queued like any text: a server that stops reading never gets it, and
  // the wait for its answer runs out all the same.
  void ping() {
    queue("2", {});
    if (!up || stopping || awaitingAnswer) return;
    awaitingAnswer = true;
    waitForAnswer(answerWithin, ++pingsSent);
  }

  // A timer that fires late means this thread was busy (a giant message):
  // an answer may be waiting behind it, so it gets a moment to be read.
  void waitForAnswer(std::chrono::milliseconds within, unsigned ping) {
    auto deadline = std::chrono::steady_clock::now() + within;
    answerTimer.expires_at(deadline);
    answerTimer.async_wait([this, a = attempt, ping, deadline](error_code ec) {
      if (ec || a != attempt || ping != pingsSent || !awaitingAnswer || stopping) return;
      if (std::chrono::steady_clock::now() - deadline > 250ms) return waitForAnswer(1000ms, ping);
      lost("no answer to a ping within " + std::to_string(answerWithin.count()) + " ms");
    });
  }

  // Any text answers; the open packet also says how long an answer may take.
  void answered(std::string_view text) {
    awaitingAnswer = false;
    if (text.size() < 2 || text[0] != '0' || text[1] != '{') return;
    size_t at = text.find("\"pingTimeout\":");
    if (at == std::string_view::npos) return;
    long timeout = strtol(std::string(text.substr(at + 14, 12)).c_str(), nullptr, 10);
    if (timeout > 0) answerWithin = std::chrono::milliseconds(timeout);
  }

  // A failed connect, handshake, read or write: drop the socket (its pending
  // operations end with errors that are then ignored) and try again later.
  void lost(const std::string& reason) {
    if (failed) return;
    failed = true;
    awaitingAnswer = false;
    bool wasUp = up.exchange(false);
    error_code ignored;
    beast::get_lowest_layer(*socket).socket().close(ignored);
    delay = delay == 0ms ? policy.minDelay : std::min(delay * 2, policy.maxDelay);
    delay = std::max(delay, policy.minDelay);
    printf("websocket: %s (%s), reconnecting in %lld ms\n", wasUp ? "connection lost" : "connect failed",
           reason.c_str(), static_cast<long long>(delay.count()));
    fflush(stdout);
    retryTimer.expires_after(delay);
    retryTimer.async_wait([this](error_code waitError) {
      if (!waitError && !stopping) connect();
    });
  }

  void shutdown() {
    stopping = true;
    up = false;
    retryTimer.cancel();
    answerTimer.cancel();
    if (socket) {
      error_code ignored;
      beast::get_lowest_layer(*socket).socket().close(ignored);
    }
    printf("websocket: closed\n");
    fflush(stdout);
    context.stop();
  }
};

ServerClient::ServerClient() : loop(std::make_unique<Loop>()) {}

ServerClient::~ServerClient() { close(); }

void ServerClient::open(const ServerEndpoint& endpoint, const ReconnectPolicy& policy, std::function<void()> onOpen,
                        std::function<void(std::string_view)> onText) {
  loop->endpoint = endpoint;
  loop->policy = policy;
  loop->onOpen = std::move(onOpen);
  loop->onText = std::move(onText);
  asio::post(loop->context, [l = loop.get()] { l->connect(); });
  loop->thread = std::thread([l = loop.get()] {
    auto work = asio::make_work_guard(l->context);
    l->context.run();
  });
}

void ServerClient::send(std::string text, std::string mergeKey) {
  asio::post(loop->context, [l = loop.get(), text = std::move(text), mergeKey = std::move(mergeKey)]() mutable {
    l->queue(std::move(text), std::move(mergeKey));
  });
}

void ServerClient::sendPing() {
  asio::post(loop->context, [l = loop.get()] { l->ping(); });
}

bool ServerClient::isUp() const { return loop->up; }

void ServerClient::close() {
  if (!loop->thread.joinable()) return;
  asio::post(loop->context, [l = loop.get()] { l->shutdown(); });
  loop->thread.join();
}
