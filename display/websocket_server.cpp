#include "websocket_server.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <list>
#include <memory>
#include <future>
#include <mutex>
#include <thread>
#include <utility>  // Boost 1.74's asio needs std::exchange declared first

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

using namespace std::chrono_literals;

// An upgrade request and its answer must be through by then; a client that
// sends half a request would otherwise hold its descriptor for ever.
constexpr auto upgradeDeadline = 5s;
// What one read may add to a message before the budget is looked at again.
constexpr size_t readChunk = 16 << 10;
// A buffer larger than this is given back once its message has gone.
constexpr size_t keptBufferCapacity = 16 << 10;
// An upgrade request has no body; a plain request gets no more than this.
constexpr size_t requestBodyLimit = 4 << 10;

class Session;

// Open channels in connection order; the front one receives touch events.
std::mutex clientListLock;
std::list<std::shared_ptr<Session>> clientList;

// What all clients together hold in unfinished messages and in the queue,
// counted on the server thread. Past the budget sessions stop reading until
// the main loop has taken the queue; when only unfinished messages fill it,
// one session at a time may finish its message, so that complete messages
// can reach the queue and free the budget. Clients that stall in the middle
// of messages cannot starve the others: each session may hold a share of
// the budget whatever the rest hold, up to twice the budget in all, and a
// message still unfinished after the deadline costs its client the
// connection.
struct IntakeBudget {
  size_t limit = defaultIntakeBudget;
  std::chrono::milliseconds unfinishedDeadline = defaultUnfinishedDeadline;
  size_t share() const { return limit / 64; }
  size_t unfinished = 0;
  std::weak_ptr<Session> overdraft;
  std::deque<std::shared_ptr<Session>> waiting;
};

void wakeWaitingSoon();

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, MessageQueue& queue, IntakeBudget& budget)
      : ws(std::move(socket)), queue(queue), budget(budget), deadline(ws.get_executor()), stall(ws.get_executor()) {}
  ~Session() { budget.unfinished -= counted; }

  void start() {
    deadline.expires_after(upgradeDeadline);
    deadline.async_wait([weak = weak_from_this()](beast::error_code ec) {
      auto self = weak.lock();
      if (ec || !self || self->open) return;
      beast::error_code ignored;
      self->ws.next_layer().close(ignored);
    });
    parser.body_limit(requestBodyLimit);
    http::async_read(ws.next_layer(), buffer, parser,
                     [self = shared_from_this()](beast::error_code ec, size_t) { self->onRequest(ec); });
  }

  // Reads on when the budget allows, else waits in line.
  void readNext() {
    if (!mayRead()) {
      budget.waiting.push_back(shared_from_this());
      wakeWaitingSoon();
      return;
    }
    reading = true;
    ws.async_read_some(buffer, readChunk,
                       [self = shared_from_this()](beast::error_code ec, size_t) { self->onRead(ec); });
  }

  // Runs on the server thread, so writes never overlap.
  void send(std::string text) {
    asio::post(ws.get_executor(), [self = shared_from_this(), text = std::move(text)]() mutable {
      self->outbox.push_back(std::move(text));
      if (self->outbox.size() == 1) self->writeNext();
    });
  }

 private:
  void onRequest(beast::error_code ec) {
    if (ec) return;
    if (!websocket::is_upgrade(parser.get())) {
      replyNotFound();
      return;
    }
    // Idle clients are never dropped and never pinged.
    ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws.read_message_max(maxMessageBytes);
    ws.async_accept(parser.get(), [self = shared_from_this()](beast::error_code ec) { self->onAccept(ec); });
  }

  void replyNotFound() {
    auto response = std::make_shared<http::response<http::string_body>>(http::status::not_found, parser.get().version());
    response->set(http::field::content_type, "text/plain");
    response->body() = "Not Found\n";
    response->prepare_payload();
    http::async_write(ws.next_layer(), *response,
                      [self = shared_from_this(), response](beast::error_code, size_t) {
                        beast::error_code ignored;
                        self->ws.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
                      });
  }

  void onAccept(beast::error_code ec) {
    if (ec) return;
    deadline.cancel();
    puts("Client connected.");
    fflush(stdout);
    {
      std::lock_guard<std::mutex> hold(clientListLock);
      clientList.push_back(shared_from_this());
    }
    open = true;
    buffer.clear();
    readNext();
  }

  // What this session's message costs once the next read has made room in
  // the buffer, which grows to twice what it holds when it must.
  size_t costAfterRead() const {
    size_t size = buffer.size(), capacity = buffer.capacity();
    return capacity - size >= readChunk ? capacity : std::max(2 * size, size + readChunk);
  }

  bool mayRead() {
    size_t queued = queue.bytesWaiting();
    size_t total = budget.unfinished - counted + costAfterRead() + queued;
    if (total <= budget.limit) return true;
    if (costAfterRead() <= budget.share() && queued < budget.limit && total <= 2 * budget.limit) return true;
    auto holder = budget.overdraft.lock();
    if (holder.get() == this) return true;
    if (holder || queue.bytesWaiting() > 0 || buffer.size() == 0) return false;
    budget.overdraft = weak_from_this();
    return true;
  }

  // An unfinished message costs its buffer's capacity, however much it
  // holds; an idle session keeps at most keptBufferCapacity, uncounted, so
  // that idle clients never use up the budget.
  void recount() {
    size_t cost = buffer.size() > 0 ? buffer.capacity() : 0;
    budget.unfinished = budget.unfinished - counted + cost;
    counted = cost;
  }

  // A client may take its time between messages, not within one.
  void watchForStall() {
    stall.expires_after(budget.unfinishedDeadline);
    stall.async_wait([weak = weak_from_this(), message = messagesDone](beast::error_code ec) {
      auto self = weak.lock();
      if (ec || !self || !self->open || self->messagesDone != message) return;
      printf("WebSocket client closed: a message unfinished after %g s\n",
             double(self->budget.unfinishedDeadline.count()) / 1000);
      fflush(stdout);
      self->abandon();
    });
  }

  // A pending read ends with an error and cleans up; a session waiting for
  // the budget is taken out of the line here.
  void abandon() {
    beast::error_code ignored;
    ws.next_layer().close(ignored);
    if (reading) return;
    auto self = shared_from_this();
    std::erase(budget.waiting, self);
    buffer = beast::flat_buffer();
    recount();
    close();
  }

  void onRead(beast::error_code ec) {
    reading = false;
    if (ec == websocket::error::message_too_big) {
      printf("WebSocket client closed: a message longer than %zu bytes\n", maxMessageBytes);
      fflush(stdout);
    }
    if (ec) {
      buffer = beast::flat_buffer();
      recount();
      close();
      return;
    }
    bool begun = !ws.is_message_done();
    if (begun && !messageUnfinished) watchForStall();
    messageUnfinished = begun;
    if (!messageUnfinished) {
      ++messagesDone;
      stall.cancel();
      queue.push(beast::buffers_to_string(buffer.data()));
      buffer.clear();
      if (buffer.capacity() > keptBufferCapacity) buffer.shrink_to_fit();
      if (budget.overdraft.lock().get() == this) budget.overdraft.reset();
    }
    recount();
    readNext();
  }

  void writeNext() {
    ws.text(true);
    ws.async_write(asio::buffer(outbox.front()), [self = shared_from_this()](beast::error_code ec, size_t) {
      self->outbox.pop_front();
      if (!ec && !self->outbox.empty()) self->writeNext();
    });
  }

  void close() {
    if (!open) return;
    open = false;
    puts("Client disconnected.");
    fflush(stdout);
    std::lock_guard<std::mutex> hold(clientListLock);
    clientList.remove(shared_from_this());
  }

  websocket::stream<tcp::socket> ws;
  MessageQueue& queue;
  IntakeBudget& budget;
  size_t counted = 0;  // what this session adds to budget.unfinished
  asio::steady_timer deadline;
  asio::steady_timer stall;
  bool reading = false;
  bool messageUnfinished = false;
  unsigned messagesDone = 0;
  beast::flat_buffer buffer;
  http::request_parser<http::string_body> parser;
  std::deque<std::string> outbox;
  bool open = false;
};

struct Server {
  IntakeBudget budget;  // first: the sessions the event loop still holds count on it to the end
  asio::io_context events{1};
  tcp::acceptor acceptor{events};
  asio::steady_timer acceptPause{events};
  bool acceptFailing = false;
  asio::steady_timer wakeTimer{events};
  bool wakeScheduled = false;
  std::thread thread;
};
// Held by a plain pointer: a library that ends the process with exit() from
// wherever it is must not find a running thread among the static objects.
Server* server = nullptr;

// The main loop takes the queue every few milliseconds; the sessions waiting
// look again about as often.
void wakeWaitingSoon() {
  if (server->wakeScheduled) return;
  server->wakeScheduled = true;
  server->wakeTimer.expires_after(2ms);
  server->wakeTimer.async_wait([](beast::error_code ec) {
    if (ec) return;
    server->wakeScheduled = false;
    auto waiting = std::move(server->budget.waiting);
    server->budget.waiting.clear();
    for (auto& session : waiting) session->readNext();
  });
}

void acceptNext(MessageQueue& queue);

// Out of descriptors, the connection waits in the backlog until some are
// free again; other errors are as passing. Either way accepting goes on.
void pauseAccepting(MessageQueue& queue, beast::error_code ec) {
  if (!server->acceptFailing) {
    printf("WebSocket server: cannot accept a connection: %s\n", ec.message().c_str());
    fflush(stdout);
  }
  server->acceptFailing = true;
  bool outOfDescriptors = ec.value() == EMFILE || ec.value() == ENFILE || ec.value() == ENOBUFS ||
                          ec.value() == ENOMEM;
  server->acceptPause.expires_after(outOfDescriptors ? 100ms : 10ms);
  server->acceptPause.async_wait([&queue](beast::error_code ec) {
    if (!ec) acceptNext(queue);
  });
}

void acceptNext(MessageQueue& queue) {
  server->acceptor.async_accept([&queue](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (ec) {
      pauseAccepting(queue, ec);
      return;
    }
    server->acceptFailing = false;
    // Touch texts are small and come singly: none may wait for the
    // client's acknowledgement of the one before.
    beast::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    std::make_shared<Session>(std::move(socket), queue, server->budget)->start();
    acceptNext(queue);
  });
}

}  // namespace

void startServer(MessageQueue& queue, unsigned short port, size_t intakeBudget,
                 std::chrono::milliseconds unfinishedDeadline) {
  stopServer();
  server = new Server();
  server->budget.limit = intakeBudget;
  server->budget.unfinishedDeadline = unfinishedDeadline;
  beast::error_code ec;
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
  server->acceptor.open(endpoint.protocol(), ec);
  if (!ec) server->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) server->acceptor.bind(endpoint, ec);
  if (!ec) server->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    printf("WebSocket server: cannot listen on 127.0.0.1:%u: %s\n", unsigned(port), ec.message().c_str());
    return;
  }
  acceptNext(queue);
  server->thread = std::thread([] { server->events.run(); });
}

void stopServer() {
  if (!server) return;
  // Texts handed over last (the UP of a finger still down at shutdown) are
  // written before the loop stops: its handlers run in the order posted.
  auto written = std::make_shared<std::promise<void>>();
  asio::post(server->events, [written] { written->set_value(); });
  written->get_future().wait_for(std::chrono::milliseconds(200));
  server->events.stop();
  if (server->thread.joinable()) server->thread.join();
  server->budget.waiting.clear();
  {
    std::lock_guard<std::mutex> hold(clientListLock);
    clientList.clear();
  }
  delete server;
  server = nullptr;
}

void sendToFirstClient(const std::string& text) {
  std::shared_ptr<Session> first;
  {
    std::lock_guard<std::mutex> hold(clientListLock);
    if (clientList.empty()) return;
    first = clientList.front();
  }
  first->send(text);
}

size_t connectedClients() {
  std::lock_guard<std::mutex> hold(clientListLock);
  return clientList.size();
}
