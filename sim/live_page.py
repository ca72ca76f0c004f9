"""The simulated board's screen, live in a browser: a page and a WebSocket on
one Unix socket (the board's network is private; scripts/demo.sh brings the
socket out to a loopback port of the host).

The page shows the screen as PNG frames, sent within a few tens of
milliseconds of a change, with a panel of the surface (fader levels and pad
colours as the bridge last wrote them) and the demo's status line. The mouse
or a finger on the page is the board's finger: press, drag and release reach
the display server as pointer input in its X screen.

Messages on the WebSocket /live: binary, a PNG of the whole screen; text,
JSON: {"panel": {...}} and {"status": "..."} to the page, {"pointer":
"down"|"move"|"up", "x": X, "y": Y} (screen pixels) from it.
"""
import asyncio
import ctypes
import http
import io
import json
import os
import threading

import websockets
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))


class Pointer:
    """The board's finger as pointer input through the XTest extension."""

    def __init__(self, display, origin):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise OSError("cannot open the X display %s for pointer input" % display)
        self.origin = origin

    def act(self, kind, x, y):
        self.xtst.XTestFakeMotionEvent(self.display, -1, self.origin[0] + x, self.origin[1] + y, 0)
        if kind != "move":
            self.xtst.XTestFakeButtonEvent(self.display, 1, kind == "down", 0)
        self.x11.XFlush(self.display)


def pngOf(dump, pixels):
    """A PNG of the pixels of a 32-bit XWD screen dump (see screen_dump.Xwd)."""
    raw = "BGRX" if dump.channels == (2, 1, 0) else "XRGB"
    image = Image.frombuffer("RGB", (dump.width, dump.height), pixels, "raw", raw, dump.bytesPerLine, 1)
    out = io.BytesIO()
    image.save(out, "PNG", compress_level=1)
    return out.getvalue()


class LivePage:
    """Serves the page on `socketPath`; `grab` returns the screen as an Xwd or
    None, and is called every `pollSeconds` while a page is open."""

    def __init__(self, socketPath, grab, pollSeconds, pointer, size):
        self.socketPath = socketPath
        self.grab = grab
        self.pollSeconds = pollSeconds
        self.pointer = pointer
        self.size = size
        self.clients = set()
        self.frame = None  # the last PNG sent
        self.panel = None
        self.status = ""
        self.loop = asyncio.new_event_loop()
        self.ready = threading.Event()
        with open(os.path.join(HERE, "live_page.html"), "rb") as file:
            self.page = file.read()

    def start(self):
        if os.path.lexists(self.socketPath):
            os.unlink(self.socketPath)
        threading.Thread(target=self.loop.run_until_complete, args=(self.serve(),), daemon=True).start()
        self.ready.wait(10)

    def setPanel(self, panel):
        self.loop.call_soon_threadsafe(self.setAndSend, "panel", panel)

    def setStatus(self, text):
        self.loop.call_soon_threadsafe(self.setAndSend, "status", text)

    def setAndSend(self, what, value):
        if getattr(self, what) == value:
            return
        setattr(self, what, value)
        self.send(json.dumps({what: value}))

    def send(self, message):
        for client in list(self.clients):
            asyncio.ensure_future(self.sendTo(client, message))

    async def sendTo(self, client, message):
        try:
            await client.send(message)
        except websockets.ConnectionClosed:
            pass

    def httpRequest(self, path, _headers):
        if path == "/live":
            return None  # the WebSocket
        if path == "/":
            return http.HTTPStatus.OK, [("Content-Type", "text/html; charset=utf-8"), ("Cache-Control", "no-store")], self.page
        return http.HTTPStatus.NOT_FOUND, [("Content-Type", "text/plain")], b"not found\n"

    async def serve(self):
        async with websockets.unix_serve(self.client, self.socketPath, process_request=self.httpRequest,
                                         max_size=4096, compression=None):
            os.chmod(self.socketPath, 0o666)
            self.ready.set()
            await self.watchScreen()

    async def client(self, socket, _path):
        self.clients.add(socket)
        try:
            for what in ("panel", "status"):
                await socket.send(json.dumps({what: getattr(self, what)}))
            if self.frame:
                await socket.send(self.frame)
            async for message in socket:
                self.onMessage(message)
        except websockets.ConnectionClosed:
            pass
        finally:
            self.clients.discard(socket)

    def onMessage(self, message):
        try:
            event = json.loads(message)
            kind, x, y = event["pointer"], int(event["x"]), int(event["y"])
        except (ValueError, TypeError, KeyError):
            return  # not from our page
        if kind in ("down", "move", "up"):
            # A drag that leaves the page's picture holds the finger at its edge.
            self.pointer.act(kind, min(max(x, 0), self.size[0] - 1), min(max(y, 0), self.size[1] - 1))

    async def watchScreen(self):
        last = None
        while True:
            await asyncio.sleep(self.pollSeconds)
            if not self.clients and self.frame is not None:
                continue
            dump = await self.loop.run_in_executor(None, self.grab)
            if dump is None or dump.pixels == last:
                continue
            last = bytes(dump.pixels)
            self.frame = await self.loop.run_in_executor(None, pngOf, dump, last)
            self.send(self.frame)
