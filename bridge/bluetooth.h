// The Bluetooth module's serial link: btThread owns the port, sends the
// frames other threads queue, polls the module and reports its replies to
// the server. The two setting hooks switch the module and ask for its status.
#pragma once

#include <string>

// Runs until stopBtThread, or until the port cannot be opened or fails.
void btThread();
// Also cuts short a write that the module does not take.
void stopBtThread();

// "settings.bt.enabled": the value text "1" switches the module on, anything else off.
void switchBluetooth(const std::string& valueText);
// "btStatus": a status request, "1" or "-1".
void requestBtStatus(const std::string& valueText);
