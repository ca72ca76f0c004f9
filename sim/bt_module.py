#!/usr/bin/env python3
"""The Bluetooth module, simulated on a pseudo-terminal.

    python3 sim/bt_module.py [--over /dev/ttyS1] [--name NAME] [--pair-after SECONDS]

Makes a pseudo-terminal and, with --over, binds its device over the given path
(root, inside a private mount namespace). It reads the bridge's frames
(0xA5, LEN, CMD, payload, CHK, 0x5A) and answers as the module does: the
switch-on commands power it up, and a device pairs with it after a few
seconds; a status poll (1B) answers whether a device is connected (bit 7 of
the second payload byte clear); a name request (1C) answers the paired
device's name; 19 switches it off. Standard output: "ready <device>" and one
line per frame in either direction.
"""
import os
import select
import subprocess
import sys
import termios
import time
import tty


def frame(command, payload):
    length = len(payload) + 3
    check = ~(length + command + sum(payload)) & 0xFF
    return bytes([0xA5, length, command]) + payload + bytes([check, 0x5A])


def hexText(data):
    return " ".join("%02X" % b for b in data)


class Module:
    def __init__(self, port, name, pairAfter):
        self.port = port
        self.name = name.encode()
        self.pairAfter = pairAfter
        self.poweredAt = None

    def paired(self):
        return self.poweredAt is not None and time.monotonic() - self.poweredAt >= self.pairAfter

    def answer(self, command, payload):
        reply = frame(command, payload)
        # The bridge takes a reply as ended at its first line feed.
        if 0x0A in reply[:-1]:
            print("error: reply %s holds a line feed" % hexText(reply), flush=True)
        os.write(self.port, reply)
        print("to bridge %s" % hexText(reply), flush=True)

    def handle(self, command, payload):
        if command in (0x1E, 0x1D, 0x31):
            if self.poweredAt is None:
                self.poweredAt = time.monotonic()
                print("on; a device pairs in %g s" % self.pairAfter, flush=True)
        elif command == 0x19:
            if self.poweredAt is not None:
                print("off", flush=True)
            self.poweredAt = None
        elif command in (0x1B, 0x1F):
            self.answer(0x1B, bytes([0x00, 0x00 if self.paired() else 0x80]))
        elif command == 0x1C and self.paired():
            self.answer(0x1C, self.name)
        elif command == 0x23:
            print("device name set to %r" % payload.decode("utf-8", "replace"), flush=True)


def frames(buffer):
    """Splits complete frames off the buffer; returns them and the rest."""
    found = []
    while True:
        start = buffer.find(b"\xA5")
        if start < 0:
            return found, b""
        buffer = buffer[start:]
        if len(buffer) < 2 or len(buffer) < buffer[1] + 2:
            return found, buffer
        whole = buffer[:buffer[1] + 2]
        buffer = buffer[buffer[1] + 2:]
        length, command, payload = whole[1], whole[2], whole[3:-2]
        good = length >= 3 and whole[-1] == 0x5A and whole[-2] == (~(length + command + sum(payload)) & 0xFF)
        found.append((whole, command if good else None, payload))


def main():
    args = sys.argv[1:]

    def option(name, fallback):
        return args[args.index(name) + 1] if name in args else fallback

    master, slave = os.openpty()
    for fd in (master, slave):
        tty.setraw(fd, termios.TCSANOW)
    device = os.ttyname(slave)
    over = option("--over", None)
    if over:
        if not os.path.exists(over):
            open(over, "a").close()
        subprocess.run(["mount", "--bind", device, over], check=True)
    module = Module(master, option("--name", "Demo Phone"), float(option("--pair-after", "3")))
    print("ready " + device, flush=True)
    pending = b""
    while True:
        select.select([master], [], [])
        pending += os.read(master, 4096)
        found, pending = frames(pending)
        for whole, command, payload in found:
            print("from bridge %s%s" % (hexText(whole), "" if command is not None else " (bad checksum)"), flush=True)
            if command is not None:
                time.sleep(0.002)
                module.handle(command, payload)


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        pass
