"""Start -> first paint of the demo app: the host against a bare WebKitGTK echo of the same page
(the same engine settings and way of drawing, without the host around them).

    PLEXARO_HOST=build/release/PlexaroDesktop PLEXARO_BUILD_DIR=build/release \\
        python3 bench/startup_bench.py

First paint is the moment the page's own background colour reaches the screen, read from the
display's pixels, so that a window that maps blank does not count as painted. A fresh start runs
on a user account that never ran anything (no fontconfig, shader or engine cache, no data folder:
the host copies the web app); the warm start is the next one on the same account. The programs run
in turns, STARTUP_BENCH_ROUNDS times each (5 unless set), and the medians are compared, so that
load on a shared machine falls on both alike.
"""

import ctypes
import ctypes.util
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import hostlib  # noqa: E402
import pluginpage  # noqa: E402

ROUNDS = int(os.environ.get("STARTUP_BENCH_ROUNDS", "5"))
# The demo page's background (css/app.css, #eef2ee) as a 32-bit pixel stores it: blue first.
PAGE_PIXEL = bytes([0xee, 0xf2, 0xee])


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class Screen:
    """Reads rows of the root window: under Xvfb with no compositor they are what the user sees."""

    def __init__(self, display_name):
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.POINTER(_XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XDestroyImage.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x11.XOpenDisplay(display_name.encode())
        if not self.display:
            raise RuntimeError("cannot open display " + display_name)
        self.root = self.x11.XDefaultRootWindow(self.display)

    def shows_page(self, rows):
        for y in rows:
            image = self.x11.XGetImage(self.display, self.root, 0, y, 1280, 1, 0xFFFFFFFF, 2)
            if not image:
                continue
            pixels = ctypes.string_at(image.contents.data, image.contents.bytes_per_line)
            self.x11.XDestroyImage(image)
            if any(pixels[i:i + 3] == PAGE_PIXEL for i in range(0, len(pixels), 4 * 8)):
                return True
        return False

    def close(self):
        self.x11.XCloseDisplay(self.display)


def first_paint_ms(session, command):
    screen = Screen(session.env["DISPLAY"])
    started = time.monotonic()
    program = session.start_command(command)
    try:
        # Rows inside both the host's centred window and the echo's at the top left.
        while not screen.shows_page((300, 400, 500)):
            if not program.alive() or time.monotonic() - started > 60:
                raise RuntimeError("no first paint: " + program.output())
            time.sleep(0.002)
        return (time.monotonic() - started) * 1000
    finally:
        screen.close()
        program.terminate()
        try:
            program.wait()
        except subprocess.TimeoutExpired:
            print("note: %s did not end within 20 s of SIGTERM" % command[0])
            program.process.kill()
            program.wait()


def main():
    config, files = pluginpage.demo_config(), pluginpage.demo_www()
    rounds = {(name, start): [] for name in ("host", "echo") for start in ("fresh", "warm")}
    for _ in range(ROUNDS):
        for name in ("host", "echo"):
            with hostlib.Session() as session:
                app = session.install(config, files)
                command = [app.binary] if name == "host" else [
                    os.path.join(hostlib.BUILD_DIR, "bench", "webkit_echo"),
                    "file://" + os.path.join(app.www, "index.html")]
                for start in ("fresh", "warm"):
                    rounds[(name, start)].append(first_paint_ms(session, command))
    print("start -> first paint, medians of %d rounds (ms)" % ROUNDS)
    for start in ("fresh", "warm"):
        host, echo = (statistics.median(rounds[(name, start)]) for name in ("host", "echo"))
        print("%-6s host %7.0f  echo %7.0f  host/echo %.2f   host runs %s  echo runs %s"
              % (start, host, echo, host / echo,
                 [round(v) for v in rounds[("host", start)]],
                 [round(v) for v in rounds[("echo", start)]]))


if __name__ == "__main__":
    main()
