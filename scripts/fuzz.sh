#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each in turn
# for the given number of seconds (default 60), at the lowest priority.
#   scripts/fuzz.sh [seconds] [target ...]     targets: see tests/fuzz, without _fuzz
# Each target's corpus grows in build-fuzz/corpus/<target>, seeded from
# tests/fuzz/corpus/<target>; crashes land in build-fuzz/crashes/<target>.
# A crash worth keeping goes into tests/fuzz/corpus/<target>, which the
# ordinary test suite replays.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(display_intake style_strings surface_line server_frame binx wav_header bluetooth_reply)
fi

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang is missing; scripts/install-deps.sh installs it" >&2
  exit 1
fi
# The compiler cache speeds up rebuilds where it is installed; without it the
# build is the same, only slower. Set either way, so that a build folder
# configured elsewhere does not keep a launcher this machine lacks.
launcher=
if command -v ccache >/dev/null; then
  launcher=ccache
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DFUZZ=ON \
  -DCMAKE_C_COMPILER_LAUNCHER="$launcher" -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" >/dev/null
cmake --build build-fuzz --target "${targets[@]/%/_fuzz}"

status=0
for target in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$target
  crashes=build-fuzz/crashes/$target
  mkdir -p "$corpus" "$crashes"
  log=build-fuzz/$target.log
  echo "== $target: ${seconds}s, log in $log"
  # Standard output is closed: the programs report every bad input there.
  if ! nice -n 19 "build-fuzz/tests/fuzz/${target}_fuzz" "$corpus" "tests/fuzz/corpus/$target" \
      -max_total_time="$seconds" -close_fd_mask=1 -artifact_prefix="$crashes/" -print_final_stats=1 \
      -rss_limit_mb=4096 -timeout=10 >"$log" 2>&1; then
    echo "   crashed: see $log and $crashes"
    status=1
  fi
  grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 | sed 's/^/   /' || true
  grep -E '^stat::number_of_executed_units' "$log" | sed 's/^/   /' || true
done
exit $status
