#!/usr/bin/env python3
"""A checkout cloned under /tmp works as anywhere else, although the board
has a /tmp of its own: the checkout with its build folder is shown under /tmp
(bound there in a mount namespace of the test's own, so nothing is copied or
rebuilt), and the scripted demo and the README's recipes run from there.

    under_tmp_test.py BUILD_DIR
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else os.path.join(REPO, "build")


class CheckoutUnderTmp(unittest.TestCase):
    def setUp(self):
        self.top = tempfile.mkdtemp(dir="/tmp", prefix="clone-test-")
        self.clone = os.path.join(self.top, "mixer")
        inside = os.path.relpath(BUILD, REPO)
        self.binds = [(REPO, self.clone)]
        if inside.startswith(".."):
            self.build = os.path.join(self.top, "build")
            self.binds.append((BUILD, self.build))
        else:
            self.build = os.path.join(self.clone, inside)
        for _, target in self.binds:
            os.makedirs(target, exist_ok=True)

    def tearDown(self):
        shutil.rmtree(self.top)  # only the empty mount points: the binds were the namespace's own

    def runInClone(self, argv, timeout):
        """`argv` run from the clone, in a mount namespace where it lies under /tmp."""
        binds = " && ".join('mount --bind "%s" "%s"' % pair for pair in self.binds)
        script = '%s && cd "%s" && exec "$@"' % (binds, self.clone)
        return subprocess.run(["unshare", "--mount", "--propagation", "private", "bash", "-c", script, "bash"] + argv,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=timeout)

    def test_the_scripted_demo(self):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        shots = os.path.join(self.build, "demo-under-tmp")
        result = self.runInClone(["scripts/demo.sh", "--no-install", "--no-build", "--build-dir", self.build,
                                  "--shots", shots, "--port", str(port), "--script"], 200)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("script   | done: every check passed", result.stdout)
        # Written inside the board through the clone's path, so here in the real build folder.
        self.assertTrue(os.path.exists(os.path.join(BUILD, "demo-under-tmp", "after-bluetooth.png")))

    def test_the_readme_recipes(self):
        result = self.runInClone(["/usr/bin/python3", "-B", "tests/demo/readme_test.py", self.build], 200)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
