#!/usr/bin/env bash
# The board, emulated: a stock Debian 12 armhf system under qemu-system-arm
# with the packages of build-armhf/packages/ installed, started by systemd,
# the simulated peers on this machine.
#   scripts/board-vm.sh           boot it and leave it up (prints how to reach it)
#   scripts/board-vm.sh --test    boot it, run the whole-board checks, stop it
#   scripts/board-vm.sh --image   only build (or find) the cached image
# As root. Build the packages first (scripts/cross-armhf.sh). The image is
# built once and cached (in $BOARD_VM_CACHE, default /var/cache/board-vm),
# keyed by this recipe and the packages' dependencies; each run boots a
# copy-on-write overlay of it, so the image itself never changes.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

runTest=no
case "${1:-}" in
  "") ;;
  --test) runTest=yes ;;
  --image) runTest=image ;;
  *) echo "usage: scripts/board-vm.sh [--test|--image]" >&2; exit 2 ;;
esac

cache=${BOARD_VM_CACHE:-/var/cache/board-vm}
mirror=http://deb.debian.org/debian
packages=(build-armhf/packages/*.deb)
[ -f "${packages[0]}" ] || { echo "board-vm: no packages in build-armhf/packages (run scripts/cross-armhf.sh)" >&2; exit 1; }

installTools() {
  local tools=(mmdebstrap qemu-system-arm qemu-utils e2fsprogs socat python3 nodejs)
  local installed
  installed=$(dpkg-query -W -f='${Status}\n' "${tools[@]}" 2>/dev/null | grep -c '^install ok installed$' || true)
  if [ "$installed" -ne ${#tools[@]} ]; then
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y --no-install-recommends "${tools[@]}"
  fi
  # The second stage runs armhf programs through a binfmt_misc entry of a
  # private user namespace; the interpreter must be static for the chroot.
  # Unpacked here rather than installed, so this machine registers nothing.
  if [ ! -x "$cache/qemu/usr/bin/qemu-arm-static" ]; then
    rm -rf "$cache/qemu" && mkdir -p "$cache/qemu"
    (cd "$cache/qemu" && apt-get download qemu-user-static && dpkg-deb -x qemu-user-static_*.deb .)
  fi
}

# Runs "$@" as root of a new user namespace that maps this machine's ids
# 0-65535 to themselves (so files keep their owners), with its own mounts
# and processes, and qemu-arm registered in its own binfmt_misc.
inArmNamespace() {
  local gate pid
  gate=$(mktemp -u /tmp/board-vm-gate.XXXXXX)
  mkfifo "$gate"
  unshare --user --mount --pid --fork --kill-child -- sh -c 'read go < "$0"; exec "$@"' "$gate" \
    bash -c 'mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc &&
      printf "%s" "$0" > /proc/sys/fs/binfmt_misc/register && exec "$@"' \
    ":qemu-arm:M::\\x7fELF\\x01\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\x28\\x00:\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:$cache/qemu/usr/bin/qemu-arm-static:FOC" \
    "$@" &
  pid=$!
  # unshare has entered its namespace once its user namespace differs from ours.
  for _ in $(seq 100); do
    [ "$(readlink /proc/$pid/ns/user)" != "$(readlink /proc/self/ns/user)" ] && break
    sleep 0.05
  done
  echo "0 0 65536" > /proc/$pid/uid_map
  echo "0 0 65536" > /proc/$pid/gid_map
  echo go > "$gate"
  rm -f "$gate"
  wait $pid
}

# What every packaged program needs at run time, straight from the packages.
packageDepends() {
  local deb
  for deb in "${packages[@]}"; do
    dpkg-deb -f "$deb" Depends
  done | tr '\n' ',' | sed 's/,$//'
}

# The guest's own set-up, written into the image's tree ($1). Everything here
# is the emulated board's wiring, not part of the packages.
setUpGuest() {
  local root=$1
  echo board > "$root/etc/hostname"
  echo "/dev/vda / ext4 rw,relatime 0 1" > "$root/etc/fstab"
  # Root on the serial console without a password.
  mkdir -p "$root/etc/systemd/system/serial-getty@ttyAMA0.service.d"
  cat > "$root/etc/systemd/system/serial-getty@ttyAMA0.service.d/autologin.conf" <<'EOF'
[Service]
ExecStart=
ExecStart=-/sbin/agetty --autologin root --keep-baud 115200,57600,38400,9600 %I $TERM
EOF
  # The emulated network: QEMU's user network, which reaches only the
  # forwards to this machine's loopback.
  cat > "$root/etc/systemd/network/10-qemu.network" <<'EOF'
[Match]
Name=en*
[Network]
DHCP=ipv4
EOF
  ln -sf /lib/systemd/system/systemd-networkd.service "$root/etc/systemd/system/multi-user.target.wants/systemd-networkd.service"
  # The web application is on this machine: its port 80 is QEMU's forward at
  # 10.0.2.100, and lumenvas's port 8011 on loopback is offered to QEMU's
  # forward from this machine.
  cat > "$root/etc/systemd/system/board-forward-app.service" <<'EOF'
[Unit]
Description=The web application on the emulating machine, as 127.0.0.1:80
[Service]
ExecStart=/usr/bin/socat TCP-LISTEN:80,bind=127.0.0.1,fork,reuseaddr TCP:10.0.2.100:80
Restart=always
[Install]
WantedBy=multi-user.target
EOF
  cat > "$root/etc/systemd/system/board-forward-display.service" <<'EOF'
[Unit]
Description=lumenvas's WebSocket port for the emulating machine
After=network-online.target
[Service]
ExecStart=/usr/bin/socat TCP-LISTEN:8011,bind=10.0.2.15,fork,reuseaddr TCP:127.0.0.1:8011
Restart=always
RestartSec=1
[Install]
WantedBy=multi-user.target
EOF
  ln -sf /etc/systemd/system/board-forward-app.service "$root/etc/systemd/system/multi-user.target.wants/"
  ln -sf /etc/systemd/system/board-forward-display.service "$root/etc/systemd/system/multi-user.target.wants/"
  # The board's backlight file, which the emulated machine lacks: knobwire
  # sees a plain file in its place.
  mkdir -p "$root/var/lib/board-vm/backlight/backlight/backlight" "$root/etc/systemd/system/knobwire.service.d" \
    "$root/etc/systemd/system/multi-user.target.wants"
  echo 0 > "$root/var/lib/board-vm/backlight/backlight/backlight/brightness"
  cat > "$root/etc/systemd/system/knobwire.service.d/backlight.conf" <<'EOF'
[Service]
TemporaryFileSystem=/sys/devices/platform
BindPaths=/var/lib/board-vm/backlight:/sys/devices/platform/backlight
EOF
  # The packages arrive on a second disk labelled "packages", with the
  # script that installs them (so that it is no part of the image): run on
  # the first boot, after which the board reboots into them.
  cat > "$root/etc/systemd/system/board-install.service" <<'EOF'
[Unit]
Description=Install the packages of the disk labelled packages, then reboot
ConditionPathExists=!/var/lib/board-vm/installed
Wants=dev-disk-by\x2dlabel-packages.device
After=dev-disk-by\x2dlabel-packages.device local-fs.target
[Service]
Type=oneshot
ExecStartPre=/bin/mkdir -p /run/packages
ExecStartPre=/bin/mount -o ro LABEL=packages /run/packages
ExecStart=/bin/sh /run/packages/install
StandardOutput=journal+console
[Install]
WantedBy=multi-user.target
EOF
  ln -sf /etc/systemd/system/board-install.service "$root/etc/systemd/system/multi-user.target.wants/"
}

# A stock Debian 12 armhf root with the board's kernel, the packages'
# dependencies (GLFW 3.4 from trixie by the README's pin) and the guest
# agent the checks run commands through; made into an ext4 image.
buildImage() {
  local out=$1 tree=$1/tree
  rm -rf "$tree" && mkdir -p "$tree"
  local pin
  pin=$(cat <<'EOF'
Package: *
Pin: release n=trixie
Pin-Priority: 100

Package: libglfw3 libglfw3-dev libnanovg-dev
Pin: release n=trixie
Pin-Priority: 500
EOF
)
  nice -n 10 bash -c "$(declare -f inArmNamespace); cache='$cache'; inArmNamespace \"\$@\"" _ \
    mmdebstrap --mode=root --arch=armhf --variant=important \
      --include=linux-image-armmp-lpae,initramfs-tools,systemd-sysv,udev,dbus,socat,qemu-guest-agent,psmisc \
      --setup-hook="mkdir -p \"\$1/etc/apt/preferences.d\" && printf '%s\n' '$pin' > \"\$1/etc/apt/preferences.d/trixie-pin\"" \
      --essential-hook='mkdir -p "$1/etc/initramfs-tools/conf.d" && echo MODULES=list > "$1/etc/initramfs-tools/conf.d/board-vm" && printf "%s\n" virtio_pci virtio_mmio virtio_blk ext4 > "$1/etc/initramfs-tools/modules"' \
      --customize-hook="chroot \"\$1\" apt-get satisfy -y --no-install-recommends '$(packageDepends)'" \
      bookworm "$tree" "deb $mirror bookworm main" "deb $mirror-security bookworm-security main" "deb $mirror trixie main"
  setUpGuest "$tree"
  cp "$tree"/boot/vmlinuz-* "$out/vmlinuz"
  cp "$tree"/boot/initrd.img-* "$out/initrd.img"
  mkfs.ext4 -q -F -L root -d "$tree" "$out/root.img" 4G
  rm -rf "$tree"
}

installTools
# The image's key: this file's recipe and what the packages depend on.
key=$( (declare -f setUpGuest buildImage; packageDepends) | sha256sum | cut -c1-16)
image=$cache/image-$key
if [ ! -f "$image/root.img" ]; then
  echo "board-vm: building the image in $image (under emulation, many minutes)"
  mkdir -p "$image"
  start=$(date +%s)
  buildImage "$image"
  echo "board-vm: image built in $(( $(date +%s) - start )) s"
else
  echo "board-vm: cached image $image"
fi
[ $runTest = image ] && exit 0

run=$(mktemp -d /var/tmp/board-vm.XXXXXX)
qemuPid= ; peers=()
stopAll() {
  [ -n "$qemuPid" ] && kill "$qemuPid" 2>/dev/null || true
  local pid
  for pid in "${peers[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  [ $runTest = yes ] && rm -rf "$run"
  true
}
trap stopAll EXIT

qemu-img create -q -f qcow2 -b "$image/root.img" -F raw "$run/root.qcow2"
mkdir -p "$run/packages" && cp "${packages[@]}" "$run/packages/"
# As a person would: apt-get install ./FILE.deb (offline: the image holds
# the dependencies), then a reboot.
cat > "$run/packages/install" <<'EOF'
set -e
DEBIAN_FRONTEND=noninteractive apt-get install -y /run/packages/*.deb
touch /var/lib/board-vm/installed
systemctl reboot
EOF
mkfs.ext4 -q -L packages -d "$run/packages" "$run/packages.img" 256M

# Loopback ports for the forwards: the web application's and lumenvas's.
freePort() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
appPort=$(freePort)
displayPort=$(freePort)

serials=()
for n in 0 1 2; do
  serials+=(-chardev "socket,id=serial$n,path=$run/ttyS$n.sock,server=on,wait=off" -device "pci-serial,chardev=serial$n")
done
nice -n 10 qemu-system-arm -M virt -cpu cortex-a15 -smp 2 -m 1536 \
  -kernel "$image/vmlinuz" -initrd "$image/initrd.img" -append "root=/dev/vda rw console=ttyAMA0" \
  -drive "if=none,id=root,file=$run/root.qcow2,format=qcow2" -device virtio-blk-pci,drive=root \
  -drive "if=none,id=packages,file=$run/packages.img,format=raw,readonly=on" -device virtio-blk-pci,drive=packages \
  -device virtio-gpu-pci,xres=1024,yres=600 -device qemu-xhci -device usb-tablet \
  "${serials[@]}" \
  -netdev "user,id=net,restrict=on,hostfwd=tcp:127.0.0.1:$displayPort-10.0.2.15:8011,guestfwd=tcp:10.0.2.100:80-cmd:socat - TCP:127.0.0.1:$appPort" \
  -device virtio-net-pci,netdev=net \
  -chardev "socket,id=agent,path=$run/agent.sock,server=on,wait=off" \
  -device virtio-serial -device virtserialport,chardev=agent,name=org.qemu.guest_agent.0 \
  -chardev "socket,id=console,path=$run/console.sock,server=on,wait=off,logfile=$run/console.log" -serial chardev:console \
  -qmp "unix:$run/qmp.sock,server=on,wait=off" -display none \
  > "$run/qemu.log" 2>&1 &
qemuPid=$!
echo "$(date +%s.%N)" > "$run/started"
for _ in $(seq 100); do [ -S "$run/qmp.sock" ] && [ -S "$run/ttyS2.sock" ] && break; sleep 0.1; done

# The peers: the web application (mixer state server and lumenvas's
# drawing client), the surface on ttyS2, the Bluetooth module on ttyS1.
# Their commands come through FIFOs opened read-write, which never end.
mkfifo "$run/app-in" "$run/surface-in"
node sim/webapp.js --port "$appPort" --display "ws://127.0.0.1:$displayPort/" --stamp \
  <> "$run/app-in" > "$run/webapp.log" 2>&1 &
peers+=($!)
python3 -u sim/surface.py --link "$run/surface-pty" <> "$run/surface-in" > "$run/surface.log" 2>&1 &
peers+=($!)
python3 -u sim/bt_module.py > "$run/bt.log" 2>&1 &
peers+=($!)
for _ in $(seq 100); do [ -e "$run/surface-pty" ] && grep -q '^ready' "$run/bt.log" && break; sleep 0.1; done
socat UNIX-CONNECT:"$run/ttyS2.sock" FILE:"$run/surface-pty",rawer &
peers+=($!)
socat UNIX-CONNECT:"$run/ttyS1.sock" FILE:"$(awk '/^ready/ {print $2; exit}' "$run/bt.log")",rawer &
peers+=($!)

if [ $runTest = yes ]; then
  python3 -B tests/packaging/board_check.py "$run"
  exit
fi

cat <<EOF
board-vm: the board is booting (first boot installs the packages, then reboots).
  console:   socat -,rawer,escape=0x1d UNIX-CONNECT:$run/console.sock   (Ctrl-] leaves)
  screen:    python3 $repo/tests/packaging/board_check.py $run --screendump screen.png
  web app:   commands into $run/app-in (e.g. echo "bt on" > $run/app-in), output in $run/webapp.log
  surface:   commands into $run/surface-in (e.g. echo "fader 0 0.8" > $run/surface-in), view in $run/surface.log
  Bluetooth: $run/bt.log
Ctrl-C stops the board.
EOF
wait "$qemuPid"
