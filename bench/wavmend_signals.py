#!/usr/bin/env python3
"""Interrupted repairs: how many leave a file the same command cannot finish.

  bench/wavmend_signals.py [--runs N] [--tool PATH | --build-dir DIR] [--dir DIR] [--seed S]

Each run makes a fresh unfinished 3.75 GiB sparse recording (both sizes -1, a
partial block at the end), starts `wavmend take.wav final.wav`, and sends it
SIGTERM, SIGINT or SIGKILL (in turn) at a random moment within about one and
a half times an uninterrupted run. Then the same command runs again, without
a signal. Counted per signal:

  hit        the signal arrived while the tool was still running
  halfway    after the first run the file was neither untouched nor finished
  damaged    the second run refused the file (it can never be finished)
  unfinished the second run exited 0 but the target did not appear, or the
             target is not the repaired recording
  leftovers  files other than the target left in the folder after both runs

The folder is on the file system of --dir (default: a new folder under
/var/tmp), which decides what the file system calls cost.
"""
import argparse
import os
import random
import shutil
import signal
import statistics
import struct
import subprocess
import tempfile
import time

SIZE = 3 * 2**30 + 3 * 2**28 + 3  # 3.75 GiB and a partial block
HEADER = (b"RIFF" + struct.pack("<I", 0xFFFFFFFF) + b"WAVEfmt " +
          struct.pack("<IHHIIHH", 16, 1, 2, 8000, 32000, 4, 16) + b"data" + struct.pack("<I", 0xFFFFFFFF))
DATA_LENGTH = 4 * ((SIZE - 44) // 4)
SIGNALS = [signal.SIGTERM, signal.SIGINT, signal.SIGKILL]


def makeRecording(path):
    with open(path, "wb") as file:
        file.write(HEADER)
    os.truncate(path, SIZE)


def header(path):
    with open(path, "rb") as file:
        return file.read(44)


def repaired(path):
    if not os.path.exists(path) or os.path.getsize(path) != 44 + DATA_LENGTH:
        return False
    h = header(path)
    return struct.unpack("<I", h[4:8])[0] == 36 + DATA_LENGTH and struct.unpack("<I", h[40:44])[0] == DATA_LENGTH


# The exit status, and the time from the program's start (Popen returns once
# it has been executed) to its end.
def run(tool, work, sig=None, delay=0.0):
    process = subprocess.Popen([tool, "take.wav", "final.wav"], cwd=work,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    started = time.perf_counter()
    if sig is not None:
        time.sleep(delay)
        try:
            process.send_signal(sig)
        except ProcessLookupError:
            pass
    status = process.wait()
    return status, time.perf_counter() - started


def typicalDuration(tool, work):
    times = []
    for _ in range(30):
        makeRecording(os.path.join(work, "take.wav"))
        status, took = run(tool, work)
        if status != 0:
            raise SystemExit(f"{tool} does not repair an untouched recording")
        times.append(took)
        os.unlink(os.path.join(work, "final.wav"))
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=1000)
    parser.add_argument("--tool")
    parser.add_argument("--build-dir", default="build")
    parser.add_argument("--dir", default="/var/tmp")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    tool = os.path.realpath(args.tool or os.path.join(args.build_dir, "wavtool", "wavmend"))
    random.seed(args.seed)
    work = tempfile.mkdtemp(prefix="wavmend-signals-", dir=args.dir)
    source, target = os.path.join(work, "take.wav"), os.path.join(work, "final.wav")
    try:
        duration = typicalDuration(tool, work)
        counts = {sig: dict(runs=0, hit=0, halfway=0, damaged=0, unfinished=0, leftovers=0) for sig in SIGNALS}
        for i in range(args.runs):
            sig = SIGNALS[i % len(SIGNALS)]
            count = counts[sig]
            for name in os.listdir(work):
                os.unlink(os.path.join(work, name))
            makeRecording(source)
            status, _ = run(tool, work, sig, random.uniform(0, 1.5 * duration))
            count["runs"] += 1
            count["hit"] += status == -sig
            untouched = os.path.exists(source) and os.path.getsize(source) == SIZE and header(source) == HEADER
            finished = not os.path.exists(source) and repaired(target)
            count["halfway"] += not untouched and not finished
            again, _ = run(tool, work)
            if not (not os.path.exists(source) and repaired(target)):
                count["damaged" if again != 0 else "unfinished"] += 1
            count["leftovers"] += any(name != "final.wav" for name in os.listdir(work))
        print(f"{tool}: {args.runs} runs on {SIZE} bytes, uninterrupted run {duration * 1e6:.0f} us (median)")
        print(f"{'signal':8} {'runs':>5} {'hit':>5} {'halfway':>8} {'damaged':>8} {'unfinished':>11} {'leftovers':>10}")
        for sig, c in counts.items():
            print(f"{sig.name:8} {c['runs']:5} {c['hit']:5} {c['halfway']:8} {c['damaged']:8} {c['unfinished']:11} "
                  f"{c['leftovers']:10}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
