#include "bluetooth.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <serial.h>
#include <thread>
#include <unistd.h>

#include "bluetooth_frames.h"
#include "bluetooth_pins.h"
#include "bridge_state.h"
#include "repeated_report.h"
#include "serial_port.h"
#include "thread_priority.h"

using namespace std::chrono_literals;

namespace {

const char* const nameMarker = "/root/.bt-name-set-v2";

// Opened by btThread; written and released only under btWriteLock.
std::unique_ptr<serial::Serial> btPort;
std::mutex btWriteLock;

std::deque<std::string> btCommandQueue;
std::mutex btQueueLock;

std::atomic<bool> btStop{false};
std::atomic<bool> btEnabled{false};
// Last state reported to the server: 1 on but not connected, 2 connected.
std::atomic<int32_t> btLinkStatus{0};

// A module that sends nothing but noise gets one line a second, with its
// first bytes: a well-formed reply is far shorter.
RepeatedReport malformedReports(stderr, "Partial or malformed message from BT UART");
constexpr size_t malformedBytesShown = 32;

void sendBtStatus(int status, int bt) { sendToServerText(btStatusMessage(status, bt)); }

// Everything until the module pauses: each one-byte read waits out the read
// time-out. A 0x0A is a byte like any other here, since LEN, payload and
// CHK may all hold it.
std::string readBtReply(serial::Serial& port) {
  std::string reply;
  uint8_t byte;
  while (reply.size() < 65536 && port.read(&byte, 1) == 1) reply.push_back(char(byte));
  return reply;
}

void releaseBtPort() {
  std::lock_guard<std::mutex> hold(btWriteLock);
  if (btPort) btPort->close();
  btPort.reset();
}

// Any thread; never blocks beyond the queue's lock.
void queueBtCommand(std::string frame) {
  std::lock_guard<std::mutex> hold(btQueueLock);
  btCommandQueue.push_back(std::move(frame));
}

// Dropped when no port is open.
void writeBt(const uint8_t* bytes, size_t length) {
  std::lock_guard<std::mutex> hold(btWriteLock);
  if (!btPort) return;
  try {
    size_t done = 0;
    while (done < length && !btStop) done += btPort->write(bytes + done, length - done);
  } catch (const std::exception&) {
    puts("BT UART write failed");
  }
}

// Takes the oldest queued frame and writes it; false when there was none.
bool sendNextBtCommand() {
  std::string frame;
  {
    std::lock_guard<std::mutex> hold(btQueueLock);
    if (btCommandQueue.empty()) return false;
    frame = std::move(btCommandQueue.front());
    btCommandQueue.pop_front();
  }
  writeBt(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
  return true;
}

// Acts on one reply as read from the port.
void handleBtReply(const std::string& bytes) {
  BtReply reply = parseBtReply(bytes);
  switch (reply.kind) {
    case BtReplyKind::Filler:
    case BtReplyKind::Ignored:
      return;
    case BtReplyKind::Malformed:
      if (btEnabled && malformedReports.admit())
        fprintf(stderr, "Partial or malformed message from BT UART (len=%d): %s\n", int(bytes.size()),
                hexBytes(bytes, malformedBytesShown).c_str());
      return;
    case BtReplyKind::PairedName:
      queueBtCommand(btCmd12);
      sendToServerText(btPairedNameMessage(reply.name));
      return;
    case BtReplyKind::Status:
      if (reply.connected) {
        if (btLinkStatus.exchange(2) != 2) queueBtCommand(btCmd1C);
        sendBtStatus(2, 1);
      } else {
        if (btLinkStatus.exchange(1) != 1) sendToServerText("{\"btPairedName\":\"\"}");
        sendBtStatus(1, 0);
      }
      return;
  }
}

// Waits up to 200 ms for one reply and acts on it. Runs on btThread only.
void pollBt() {
  serial::Serial& port = *btPort;  // only this thread releases it
  if (!port.waitReadable()) return;
  std::string reply;
  try {
    reply = readBtReply(port);
  } catch (const serial::SerialException& e) {
    fprintf(stderr, "Error read msg from BT UART: %s\n", e.what());
    reply.clear();
  }
  handleBtReply(reply);
}

}  // namespace

void btThread() {
  raiseThreadPriority();
  std::unique_ptr<serial::Serial> port = openSerialPortOrReport("/dev/ttyS1", "BT UART");
  if (!port) return;
  {
    std::lock_guard<std::mutex> hold(btWriteLock);
    btPort = std::move(port);
  }

  int passes = 0;
  try {
    while (!btStop) {
      std::this_thread::sleep_for(100ms);
      // About one status poll a second while switched on.
      if (btEnabled && ++passes > 9) {
        queueBtCommand(btCmd1B);
        passes = 0;
      }
      for (int sent = 0; sent < 10 && sendNextBtCommand(); ++sent) {
        std::this_thread::sleep_for(5ms);
        pollBt();
      }
      pollBt();
      malformedReports.flush();
    }
  } catch (const serial::IOException& e) {
    fprintf(stderr, "Error readomg from BT UART: %s\n", e.what());
  } catch (const std::exception& e) {
    fprintf(stderr, "Error reading from BT UART %s\n", e.what());
  }
  releaseBtPort();
}

void stopBtThread() { btStop = true; }

void switchBluetooth(const std::string& valueText) {
  if (valueText != "1") {
    queueBtCommand(btCmd19);
    if (btEnabled) btPowerOff();
    btEnabled = false;
    btLinkStatus = 1;
    sendBtStatus(0, 0);
    return;
  }
  if (btEnabled) {
    std::this_thread::sleep_for(1s);
  } else {
    btPowerOn();
    // The name is set once per device; a marker that cannot be made means
    // it is sent again next time.
    if (access(nameMarker, F_OK) != 0) {
      queueBtCommand(btNameFrame(isMini));
      queueBtCommand(btCmd22);
      if (FILE* marker = fopen(nameMarker, "w")) fclose(marker);
    }
  }
  queueBtCommand(btCmd1E);
  std::this_thread::sleep_for(500ms);
  queueBtCommand(btCmd1D);
  std::this_thread::sleep_for(500ms);
  queueBtCommand(btCmd31);
  btEnabled = true;
  btLinkStatus = 0;
  sendBtStatus(1, 0);
}

void requestBtStatus(const std::string& valueText) {
  if (valueText == "1") {
    queueBtCommand(btCmd19);
    std::this_thread::sleep_for(500ms);
    queueBtCommand(btCmd1F);
    std::this_thread::sleep_for(500ms);
    queueBtCommand(btCmd1E);
    std::this_thread::sleep_for(500ms);
    queueBtCommand(btCmd1D);
  } else if (valueText == "-1") {
    queueBtCommand(btCmd1F);
  }
}
