#!/usr/bin/env bash
# Shows that the Debian packages of a build install and hold together (as root):
#   scripts/check-packages.sh [build-dir]
# For this machine's architecture (build/): a fresh minimal Debian 12 tree
# (debootstrap) installs them with apt-get install ./file.deb, the tools run
# there and systemd-analyze verifies the units inside it.
# For another architecture (build-armhf/): what each package holds, and
# apt's resolution of its dependencies for that architecture.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
packages=("$build"/packages/*.deb)
[ -f "${packages[0]}" ] || { echo "check-packages: no packages in $build/packages (run cpack there)" >&2; exit 1; }
arch=$(dpkg-deb -f "${packages[0]}" Architecture)

if [ "$arch" != "$(dpkg --print-architecture)" ]; then
  for deb in "${packages[@]}"; do
    echo "== $deb"
    dpkg-deb -f "$deb" Package Architecture Depends Recommends
    dpkg --contents "$deb"
  done
  # Resolved by apt against the archive's $arch packages, as on a board.
  apt-get install -s --no-install-recommends "${packages[@]/#/./}" | grep '^Inst '
  # The units as installed, verified without running anything of $arch;
  # systemd's own units come from this machine, and what the units start
  # from other packages is stood in for.
  tree=$(mktemp -d)
  trap 'rm -rf "$tree"' EXIT
  mkdir -p "$tree/usr/lib/systemd" && cp -a /usr/lib/systemd/system "$tree/usr/lib/systemd/"
  for deb in "${packages[@]}"; do dpkg-deb -x "$deb" "$tree"; done
  mkdir -p "$tree/usr/bin" "$tree/bin"
  for tool in usr/bin/cage usr/bin/killall bin/sh; do printf '#!/bin/sh\n' > "$tree/$tool" && chmod 755 "$tree/$tool"; done
  systemd-analyze verify --root="$tree" "$tree"/usr/lib/systemd/system/{knobwire,lumenvas}.service
  echo "check-packages: the $arch packages' dependencies resolve and their units verify"
  exit 0
fi

command -v debootstrap >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends debootstrap
tree=$(mktemp -d /var/tmp/fresh-bookworm.XXXXXX)
trap 'umount -R "$tree/proc" 2>/dev/null || true; rm -rf "$tree"' EXIT
mirror=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
debootstrap --variant=minbase bookworm "$tree" "${mirror:-http://deb.debian.org/debian}" >/dev/null
mount -t proc proc "$tree/proc"
# The board's apt takes GLFW 3.4 from trixie by the same narrow pin as this machine.
echo "deb ${mirror:-http://deb.debian.org/debian} trixie main" > "$tree/etc/apt/sources.list.d/trixie.list"
cp /etc/apt/preferences.d/99-trixie-pin "$tree/etc/apt/preferences.d/"
mkdir -p "$tree/packages" && cp "${packages[@]}" "$tree/packages/"
chroot "$tree" apt-get update -qq
chroot "$tree" bash -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -q /packages/*.deb systemd' | grep -E '^(Setting up (lumenvas|knobwire|fpgaload|wavmend|cage)|[0-9]+ upgraded)'
chroot "$tree" dpkg -l lumenvas knobwire fpgaload wavmend | grep '^ii'

# The tools run in the fresh system.
# A recording cut off before its sizes were written: both still read -1.
sox -n -r 48000 -c 2 -b 16 "$tree/tmp/take.wav" trim 0 0.1
for offset in 4 40; do printf '\377\377\377\377' | dd of="$tree/tmp/take.wav" bs=1 seek=$offset conv=notrunc status=none; done
chroot "$tree" wavmend /tmp/take.wav /tmp/final.wav
[ -f "$tree/tmp/final.wav" ]
chroot "$tree" bash -c 'ldd /usr/bin/lumenvas /usr/bin/knobwire | grep "not found"' && { echo "check-packages: missing libraries" >&2; exit 1; }
chroot "$tree" systemd-analyze verify /usr/lib/systemd/system/knobwire.service /usr/lib/systemd/system/lumenvas.service
echo "check-packages: $arch packages install on a fresh Debian 12 and their units verify"
