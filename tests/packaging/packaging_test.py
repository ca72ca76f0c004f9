#!/usr/bin/env python3
"""The services as their packages install them: the units verify in the
installed tree, and the kiosk start picks the compositor's renderer from the
GPU it finds.

    packaging_test.py BUILD_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else "build"


def installComponents(root, *components):
    for component in components:
        subprocess.run(["cmake", "--install", BUILD, "--component", component, "--prefix", "/usr"],
                       env=dict(os.environ, DESTDIR=root), check=True, stdout=subprocess.DEVNULL)


class Units(unittest.TestCase):
    def test_units_verify_in_the_installed_tree(self):
        with tempfile.TemporaryDirectory() as root:
            installComponents(root, "lumenvas", "knobwire")
            shutil.copytree("/usr/lib/systemd/system", os.path.join(root, "usr/lib/systemd/system"),
                            symlinks=True, dirs_exist_ok=True)
            # What the units run from other packages, present as on a board.
            for tool in ("usr/bin/cage", "usr/bin/killall", "bin/sh"):
                os.makedirs(os.path.dirname(os.path.join(root, tool)), exist_ok=True)
                with open(os.path.join(root, tool), "w") as file:
                    file.write("#!/bin/sh\n")
                os.chmod(os.path.join(root, tool), 0o755)
            units = [os.path.join(root, "usr/lib/systemd/system", unit) for unit in ("lumenvas.service", "knobwire.service")]
            result = subprocess.run(["systemd-analyze", "verify", "--root=" + root] + units,
                                    capture_output=True, text=True)
            problems = [line for line in (result.stdout + result.stderr).splitlines()
                        if "lumenvas" in line or "knobwire" in line]
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
            self.assertEqual(problems, [])


# The kiosk start runs in a private mount namespace over a made-up GPU: its
# driver, its virtio features, a seat socket, and a cage that reports the
# renderer it was given.
KIOSK_RUN = r"""
set -e
mount -t tmpfs none /sys/class
mkdir -p /sys/class/drm/card0/device /sys/class/drivers/$DRIVER /sys/class/drivers/virtio-pci
gpu=/sys/class/drm/card0/device
if [ "$ON_PCI" = yes ]; then
  ln -s /sys/class/drivers/virtio-pci $gpu/driver
  gpu=$gpu/virtio2 && mkdir $gpu
fi
ln -s /sys/class/drivers/$DRIVER $gpu/driver
echo "$FEATURES" > $gpu/features
mount -t tmpfs none /run
python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind("/run/seatd.sock")'
printf '#!/bin/sh\necho "renderer=${WLR_RENDERER:-gl} $*"\n' > /run/cage && chmod 755 /run/cage
mount --bind /run/cage /usr/bin/cage
exec "$KIOSK"
"""


class KioskStart(unittest.TestCase):
    def kiosk(self, driver, features, environment, onPci):
        with tempfile.TemporaryDirectory() as root:
            installComponents(root, "lumenvas")
            kiosk = os.path.join(root, "usr/libexec/lumenvas/lumenvas-kiosk")
            env = {name: value for name, value in os.environ.items() if name != "WLR_RENDERER"}
            env.update(DRIVER=driver, FEATURES=features, KIOSK=kiosk, ON_PCI="yes" if onPci else "no", **environment)
            result = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", KIOSK_RUN],
                                    env=env, capture_output=True, text=True, timeout=30)
            self.assertEqual(result.returncode, 0, result.stderr)
            return result.stdout.strip().splitlines()[-1]

    def test_renderer_follows_the_gpu(self):
        if not os.path.exists("/usr/bin/cage"):
            self.fail("cage is not installed (scripts/install-deps.sh)")
        cases = [
            # driver, virtio features, environment, renderer given to cage
            ("virtio_gpu", "0000", {}, "pixman"),       # virtio-gpu without VIRGL: Mesa's kms_swrast
            ("virtio_gpu", "1000", {}, "gl"),           # with VIRGL
            ("i915", "", {}, "gl"),                     # a GPU Mesa drives
            ("simpledrm", "", {}, "pixman"),            # a bare framebuffer
            ("simpledrm", "", {"WLR_RENDERER": "gles2"}, "gles2"),  # the board's own choice stands
        ]
        for driver, features, environment, renderer in cases:
            # virtio-gpu comes as a virtio device of its own or below a PCI function.
            for onPci in ((False, True) if driver == "virtio_gpu" else (False,)):
                with self.subTest(driver=driver, features=features, environment=environment, onPci=onPci):
                    self.assertEqual(self.kiosk(driver, features, environment, onPci),
                                     "renderer=%s -- /usr/bin/lumenvas" % renderer)


if __name__ == "__main__":
    unittest.main()
