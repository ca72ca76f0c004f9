"""Reads assets/manifest.toml, the one list of the fonts and pictures
lumenvas embeds, and refuses one that would build something else than it
says: a name twice, a registry line naming a file or font that is not
there, a font file no registry line uses, a font without exactly one source.
"""
import os
import re
import tomllib

PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "manifest.toml")
SOURCES = ("copy", "npm", "extract", "draw")
# File names end up in CMake lists, assembler strings and C++ literals.
SAFE_NAME = re.compile(r"^[A-Za-z0-9 ._-]+$")


class ManifestError(Exception):
    pass


def load(path=PATH):
    """The manifest as a dict with "keyFont", "font", "registry", "picture"."""
    with open(path, "rb") as file:
        try:
            manifest = tomllib.load(file)
        except tomllib.TOMLDecodeError as error:
            raise ManifestError("%s: %s" % (path, error))
    check(manifest)
    return manifest


def check(manifest):
    for section in ("keyFont", "font", "registry", "picture"):
        if section not in manifest:
            raise ManifestError("no %s" % section)
    fonts = manifest["font"]
    pictures = manifest["picture"]
    require([manifest["keyFont"]], ("path", "package"), "keyFont")
    require(fonts, ("file",), "font")
    require(pictures, ("file", "key", "width", "height", "blue"), "picture")
    require(manifest["registry"], ("font",), "registry line")
    uniqueNames([f["file"] for f in fonts] + [p["file"] for p in pictures], "file")
    uniqueNames([p["key"] for p in pictures], "picture key")
    uniqueNames([symbolOf(f["file"]) for f in fonts + pictures], "assembler symbol")
    for font in fonts:
        sources = [s for s in SOURCES if s in font]
        if len(sources) != 1:
            raise ManifestError("font %s needs exactly one of %s" % (font["file"], ", ".join(SOURCES)))
        if sources[0] in ("copy", "extract") and "package" not in font:
            raise ManifestError("font %s: which package has %s?" % (font["file"], font[sources[0]]))
        if sources[0] == "extract" and "face" not in font:
            raise ManifestError("font %s: which face of %s?" % (font["file"], font["extract"]))
    for picture in pictures:
        if picture["width"] < 2 or picture["height"] < 2:
            raise ManifestError("picture %s: smaller than its frame" % picture["file"])
    checkRegistry(manifest["registry"], {f["file"] for f in fonts})
    used = {step.get("file") for step in manifest["registry"]}
    for font in fonts:
        if font["file"] not in used:
            raise ManifestError("font %s is embedded but never registered" % font["file"])


def require(entries, fields, what):
    for entry in entries:
        for field in fields:
            if field not in entry:
                raise ManifestError("%s %s: no %s" % (what, entry.get("file", entry), field))


def uniqueNames(names, what):
    seen = set()
    for name in names:
        if not SAFE_NAME.match(name):
            raise ManifestError("%s %r: only letters, digits, space, dot, dash and underscore" % (what, name))
        if name in seen:
            raise ManifestError("%s %s listed twice" % (what, name))
        seen.add(name)


def checkRegistry(registry, files):
    created = set()
    for step in registry:
        name = step["font"]
        if not SAFE_NAME.match(name) or not SAFE_NAME.match(step.get("fallback", name)):
            raise ManifestError("registry line %s: only letters, digits, space, dot, dash and underscore" % step)
        if ("file" in step) == ("fallback" in step):
            raise ManifestError("registry line for %s needs a file or a fallback" % name)
        if "file" in step:
            if step["file"] not in files:
                raise ManifestError("registry font %s: no font file %s" % (name, step["file"]))
            if name in created:
                raise ManifestError("registry font %s created twice" % name)
            created.add(name)
        else:
            for linked in (name, step["fallback"]):
                if linked not in created:
                    raise ManifestError("fallback %s -> %s: %s is not created before" %
                                        (name, step["fallback"], linked))


def symbolOf(fileName):
    """The assembler symbol that holds a file's bytes."""
    return "asset_" + re.sub(r"[^A-Za-z0-9]", "_", fileName)
