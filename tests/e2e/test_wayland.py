"""The shell on a Wayland compositor (weston), the host speaking Wayland only: start, the bridge
and a plugin call, F11, the in-app browser, a second start's hand-over, the page rendered off
screen at scales 1 and 2 (and in the window, to compare), and the camera with a test source."""

import os
import shutil
import subprocess
import time
import unittest

import hostlib
from hostlib import wait_for

CONFIG = """<?xml version="1.0" encoding="utf-8"?>
<widget id="test.wayland" version="1.0.0">
    <name>Wayland Test</name>
    <content src="index.html"/>
    <preference name="windowWidth" value="640"/>
    <preference name="windowHeight" value="480"/>
%s    <feature name="Device"><param name="cef-package" value="Device_Linux"/></feature>
    <feature name="InAppBrowser"><param name="cef-package" value="InAppBrowser"/></feature>
    <feature name="LaunchMyApp"><param name="cef-package" value="LaunchMyApp"/></feature>
    <feature name="Camera"><param name="cef-package" value="Camera"/></feature>
</widget>
"""
OFF_SCREEN = '    <preference name="OffScreenRendering" value="true"/>\n'

# A red band over the top 100 pixels and a focused field; `steps` run when a launch URL names
# them.
INDEX = """<!DOCTYPE html>
<html><head><title>Wayland</title>
<script src="report.js"></script>
<script src="cordova.js"></script>
<style>
body { margin: 0; background: #fff; }
#band { height: 100px; background: #c00; }
#target { position: absolute; left: 20px; top: 300px; width: 200px; height: 100px;
          background: #00c; }
</style></head>
<body><div id="band"></div><input id="field"><div id="target"></div>
<script>
var BASE = %s;
var steps = {
  browse: function () {
    cordova.exec(function (event) { report('browser', event.type); }, function () {},
                 'InAppBrowser', 'open', [BASE + 'outside.html', '_blank', 'location=yes']);
  },
  unbrowse: function () { cordova.exec(function () {}, function () {}, 'InAppBrowser', 'close', []); },
  camera: function () {
    cordova.exec(function (url) { report('picture', { ok: url }); },
                 function (error) { report('picture', { error: error }); },
                 'Camera', 'takePicture', [50, 0, 1, 800, 600]);
  }
};
window.handleOpenURL = function (url) { report('openURL', url); steps[url.split('/').pop()](); };
document.getElementById('target').addEventListener('mousedown', function (e) {
  report('down', [e.clientX, e.clientY]);
});
// Keys typed into a field stay the page's: once typed, the field lets F11 go.
document.getElementById('field').addEventListener('input', function (e) {
  report('text', e.target.value);
  if (e.target.value === 'typed') e.target.blur();
});
window.addEventListener('resize', function () {
  report('size', [window.innerWidth, window.innerHeight]);
});
document.addEventListener('deviceready', function () {
  document.getElementById('field').focus();
  cordova.exec(function (info) { report('ready', [info.platform, window.innerWidth, window.innerHeight]); },
               function (error) { report('ready', { error: error }); }, 'Device', 'getDeviceInfo', []);
});
</script></body></html>
"""

OUTSIDE = """<!DOCTYPE html><html><head><title>Outside</title></head>
<body><h1>Outside</h1></body></html>"""

# A camera that shows plain green.
GREEN_SOURCE = ("videotestsrc is-live=true pattern=solid-color foreground-color=0xff00ff00 ! "
                "video/x-raw,format=YUY2,width=640,height=480,framerate=30/1")

RED, BLUE = (204, 0, 0), (0, 0, 204)


class Screen:
    """The compositor's output as one screenshot saw it."""

    def __init__(self, session, name):
        # Taken in the session's own folder: another run of these tests may be taking the same
        # shot at the same time.
        own = session.screenshot(os.path.join(session.root, name))
        ppm = subprocess.run(["convert", own, "ppm:-"], capture_output=True, check=True).stdout
        self.path = shutil.copy(own, os.path.join(hostlib.BUILD_DIR, name))
        header = ppm.split(b"\n", 3)
        self.width, self.height = map(int, header[1].split())
        self.pixels = header[3]

    def count(self, colour):
        pixel = bytes(colour)
        return sum(1 for i in range(0, len(self.pixels), 3) if self.pixels[i:i + 3] == pixel)

    def box(self, matches):
        """The smallest rectangle (left, top, right, bottom) holding every matching pixel."""
        found = [(i // 3 % self.width, i // 3 // self.width)
                 for i in range(0, len(self.pixels), 3 * 2) if matches(self.pixels[i:i + 3])]
        if not found:
            return None
        xs, ys = [x for x, _ in found], [y for _, y in found]
        return min(xs), min(ys), max(xs), max(ys)


def start(session, off_screen=False, env=None):
    base = session.serve({"outside.html": OUTSIDE})
    app = session.install(CONFIG % (OFF_SCREEN if off_screen else ""),
                          {"index.html": INDEX % ('"%s"' % base)})
    host = session.start(app, env=env)
    return app, host


def shot(session, name, check, timeout=20):
    """The first screenshot (saved as `name`) that passes `check`, or the last one."""
    deadline = time.monotonic() + timeout
    while True:
        screen = Screen(session, name)
        if check(screen) or time.monotonic() > deadline:
            return screen
        time.sleep(0.2)


class WaylandTest(unittest.TestCase):
    def test_start_bridge_f11_in_app_browser_and_hand_over(self):
        with hostlib.Session(display="wayland") as session:
            app, host = start(session)
            self.assertEqual(session.result("ready"), ["WebKitGTK-linux-desktop", 640, 480],
                             host.output())
            session.xdotool("type", "typed")
            self.assertTrue(wait_for(lambda: session.results("text")[-1:] == ["typed"]),
                            session.results("text"))

            session.key("F11")
            self.assertTrue(wait_for(lambda: session.results("size")[-1:] == [[1280, 1024]]),
                            session.results("size"))
            session.key("F11")
            self.assertTrue(wait_for(lambda: session.results("size")[-1:] == [[640, 480]]),
                            session.results("size"))

            second = session.start(app, "myscheme://steps/browse")
            self.assertEqual(second.wait(30), 0, second.output())
            self.assertEqual(session.result("openURL"), "myscheme://steps/browse")
            self.assertEqual(session.result("browser"), "loadstart")
            # Its heading's black letters over the main window's red band.
            screen = shot(session, "wayland-in-app-browser.png",
                          lambda s: s.count((0, 0, 0)) > 100)
            print("screenshot:", screen.path)
            session.start(app, "myscheme://steps/unbrowse").wait(30)
            self.assertTrue(wait_for(lambda: "exit" in session.results("browser")),
                            session.results("browser"))

            host.terminate()
            self.assertEqual(host.wait(30), 0, host.output())

    def test_page_rendered_off_screen_and_in_the_window_at_scales_1_and_2(self):
        for scale in (1, 2):
            for off_screen in (True, False):
                mode = "offscreen" if off_screen else "window"
                with self.subTest(scale=scale, mode=mode), \
                        hostlib.Session(display="wayland", scale=scale,
                                        screen="%dx%dx24" % (800 * scale, 640 * scale)) as session:
                    app, host = start(session, off_screen)
                    self.assertEqual(session.result("ready")[1:], [640, 480], host.output())
                    # The box at the output's resolution. GDK blends the edge pixels of a GL
                    # area it draws at scale 2 (a box a quarter of the size is the fault).
                    box = 20000 * scale * scale
                    screen = shot(session, "wayland-%s-scale%d.png" % (mode, scale),
                                  lambda s: s.count(BLUE) >= 0.97 * box)
                    print("screenshot:", screen.path)
                    self.assertGreaterEqual(screen.count(BLUE), 0.97 * box)
                    self.assertLessEqual(screen.count(BLUE), box)
                    self.assertGreaterEqual(screen.count(RED), 0.97 * 64000 * scale * scale)
                    session.xdotool("type", "ok")
                    self.assertTrue(wait_for(lambda: session.results("text")[-1:] == ["ok"]),
                                    session.results("text"))
                    # A click in the middle of the box lands there (20 + 100, 300 + 50). While
                    # another weston session runs, it has landed two pixels short, for a reason
                    # not found; a wrong scale would be off by half the box.
                    left, top, right, bottom = screen.box(lambda pixel: pixel == bytes(BLUE))
                    session.xdotool("mousemove", (left + right) // 2, (top + bottom) // 2)
                    session.xdotool("click", 1)
                    down = session.result("down")
                    self.assertTrue(abs(down[0] - 120) <= 3 and abs(down[1] - 350) <= 3, down)
                    host.terminate()
                    self.assertEqual(host.wait(30), 0, host.output())

    def test_camera_with_a_test_source(self):
        with hostlib.Session(display="wayland") as session:
            app, host = start(session, env={"PLEXARO_CAMERA_SOURCE": GREEN_SOURCE})
            session.result("ready")
            session.start(app, "myscheme://steps/camera").wait(30)

            def green(pixel):
                return pixel[1] > 200 and pixel[0] < 60 and pixel[2] < 60
            screen = shot(session, "wayland-camera.png", lambda s: s.box(green) is not None)
            print("screenshot:", screen.path)
            preview = screen.box(green)
            self.assertIsNotNone(preview, host.output())
            # The take-photo button tops the toolbar right of the preview.
            left, top, right, bottom = preview
            # weston may give the pointer to the window only after the first motion it forwards, so
            # a click can be lost: click again until the photo is answered.
            for attempt in range(3):
                session.xdotool("mousemove", right + 16, top + 18)
                session.xdotool("click", 1)
                try:
                    photo = session.result("picture", 40)
                    break
                except TimeoutError:
                    if attempt == 2:
                        raise
            self.assertIn("ok", photo, host.output())
            self.assertTrue(photo["ok"].endswith(".jpg"), photo)
            host.terminate()
            self.assertEqual(host.wait(30), 0, host.output())


if __name__ == "__main__":
    unittest.main()
