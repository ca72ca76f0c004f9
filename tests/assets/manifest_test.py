#!/usr/bin/python3
"""assets/manifest.toml is refused when it would build something else than it says."""
import copy
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../assets"))
import manifest  # noqa: E402

REAL = manifest.load()


def broken(change):
    m = copy.deepcopy(REAL)
    change(m)
    return m


class Manifest(unittest.TestCase):
    def testMistakesAreRefusedWithWhatIsWrong(self):
        cases = [
            ("picture key EZFX listed twice", lambda m: m["picture"][0].update(key="EZFX")),
            ("file fx.png listed twice", lambda m: m["picture"][0].update(file="fx.png")),
            ("no font file Missing.otf", lambda m: m["registry"][0].update(file="Missing.otf")),
            ("created twice", lambda m: m["registry"].append({"font": "Calibri 300", "file": "icons.ttf"})),
            ("Nofamily 400 is not created before",
             lambda m: m["registry"].insert(0, {"font": "Nofamily 400", "fallback": "Fallback 400"})),
            ("NotoSans 400 is not created before",
             lambda m: m["registry"].insert(11, {"font": "ProximaNova 400", "fallback": "NotoSans 400"})),
            ("needs a file or a fallback", lambda m: m["registry"][0].update(fallback="Fallback 400")),
            ("font icons.ttf is embedded but never registered", lambda m: m["registry"].pop(3)),
            ("needs exactly one of", lambda m: m["font"][0].update(npm="x.ttf")),
            ("which package", lambda m: m["font"][0].pop("package")),
            ("which face", lambda m: m["font"][8].pop("face")),
            ("no height", lambda m: m["picture"][0].pop("height")),
            ("smaller than its frame", lambda m: m["picture"][0].update(width=1)),
            ("only letters", lambda m: m["picture"][0].update(file='a"b.png')),
            ("assembler symbol", lambda m: m["picture"][1].update(file="delay-chrono.png") or
             m["picture"][0].update(file="delay_chrono.png")),
        ]
        for message, change in cases:
            with self.subTest(message):
                with self.assertRaises(manifest.ManifestError) as raised:
                    manifest.check(broken(change))
                self.assertIn(message, str(raised.exception))


if __name__ == "__main__":
    unittest.main()
