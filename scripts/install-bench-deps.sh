#!/usr/bin/env bash
# Installs what only the benchmarks need, beyond scripts/install-deps.sh:
# the browser that bench/lumenvas_vs_browser.sh compares lumenvas with.
# Kept apart because the tests and CI do not need it and it is large.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  echo "install-bench-deps: must run as root" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
if ! dpkg-query -W -f='${Status}\n' chromium 2>/dev/null | grep -q '^install ok installed$'; then
  apt-get update
  apt-get install -y --no-install-recommends chromium
fi
