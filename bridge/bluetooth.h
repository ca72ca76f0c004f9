// The Bluetooth module's serial link: btThread owns the port, sends the
// frames other threads queue, polls the module and reports its replies to
// the server. The two setting hooks switch the module and ask for its status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Any thread; never blocks beyond the queue's lock.
void queueBtCommand(std::string frame);
// Takes the oldest queued frame and writes it; false when there was none.
bool sendNextBtCommand();
// Dropped when no port is open.
void writeBt(const uint8_t* bytes, size_t length);

// Waits up to 200 ms for one reply and acts on it. Runs on btThread only.
void pollBt();
// Acts on one reply as read from the port.
void handleBtReply(const std::string& bytes);

// Runs until stopBtThread, or until the port cannot be opened or fails.
void btThread();
// Also cuts short a write that the module does not take.
void stopBtThread();

// "settings.bt.enabled": the value text "1" switches the module on, anything else off.
void switchBluetooth(const std::string& valueText);
// "btStatus": a status request, "1" or "-1".
void requestBtStatus(const std::string& valueText);
