"""The page rendered off screen and drawn by OpenGL into the main window, as the user meets it:
it shows, takes clicks, double clicks and typing, opens a drop-down list that is drawn too,
turns while shift-dragged, follows the window's size and opens no pop-up windows."""

import os
import subprocess
import time
import unittest

import hostlib

CONFIG = """<?xml version="1.0" encoding="utf-8"?>
<widget id="test.offscreen" version="1.0.0">
    <name>Offscreen Test</name>
    <content src="index.html"/>
    <preference name="windowWidth" value="640"/>
    <preference name="windowHeight" value="480"/>
    <preference name="OffScreenRendering" value="true"/>
</widget>
"""

# A red band over the top 100 pixels, then a field, a list and a target for clicks.
INDEX = """<!DOCTYPE html>
<html><head><title>Offscreen</title>
<script src="report.js"></script>
<script src="cordova.js"></script>
<style>
body { margin: 0; background: #fff; font: 16px sans-serif; }
#band { height: 100px; background: #c00; color: #fff; }
#field { position: absolute; left: 20px; top: 120px; width: 200px; height: 24px; }
#pick { position: absolute; left: 260px; top: 120px; width: 160px; height: 28px; }
#target { position: absolute; left: 20px; top: 300px; width: 200px; height: 100px;
          background: #00c; }
</style></head>
<body><div id="band">Rendered off screen</div>
<input id="field">
<select id="pick"><option>Apple</option><option>Banana</option><option>Cherry</option></select>
<div id="target"></div>
<script>
document.addEventListener('deviceready', function () {
  report('ready', [window.innerWidth, window.innerHeight]);
  report('opened', window.open('other.html', '_blank') === null);
});
var target = document.getElementById('target');
target.addEventListener('mousedown', function (e) { report('down', [e.clientX, e.clientY, e.detail]); });
target.addEventListener('dblclick', function (e) { report('dblclick', e.detail); });
document.getElementById('field').addEventListener('input', function (e) {
  report('text', e.target.value);
});
document.getElementById('pick').addEventListener('change', function (e) {
  report('pick', e.target.value);
});
window.addEventListener('resize', function () {
  report('size', [window.innerWidth, window.innerHeight]);
});
</script></body></html>
"""

OTHER = """<!DOCTYPE html><html><head><title>Other</title><script src="report.js"></script></head>
<body><script>report('other', true);</script></body></html>"""

RED, BLUE, WHITE, BLACK = (204, 0, 0), (0, 0, 204), (255, 255, 255), (0, 0, 0)


class Screen:
    """The display's pixels as one screenshot saw them."""

    def __init__(self, session, name):
        path = os.path.join(hostlib.BUILD_DIR, name)
        session.screenshot(path)
        ppm = subprocess.run(["convert", path, "ppm:-"], capture_output=True, check=True).stdout
        header = ppm.split(b"\n", 3)
        self.width, self.height = map(int, header[1].split())
        self.pixels = header[3]
        self.path = path

    def at(self, x, y):
        offset = (y * self.width + x) * 3
        return tuple(self.pixels[offset:offset + 3])


class PageTest(unittest.TestCase):
    """The test page in the host, its window focused; page points are in CSS pixels, `scale`
    device pixels each."""
    config = CONFIG
    index = INDEX
    scale = 1

    def setUp(self):
        self.session = hostlib.Session().__enter__()
        self.addCleanup(self.session.__exit__, None, None, None)
        app = self.session.install(self.config, {"index.html": self.index, "other.html": OTHER})
        self.app = app
        self.host = self.session.start(app, env={"GDK_SCALE": str(self.scale)})
        self.assertEqual(self.session.result("ready"), [640, 480])
        self.window = self.session.window(app.name)
        geometry = dict(line.split("=") for line in self.session.xdotool(
            "getwindowgeometry", "--shell", self.window).split())
        self.left, self.top = int(geometry["X"]), int(geometry["Y"])
        self.session.focus(self.window)

    def tearDown(self):
        self.session.close_window(self.app.name)
        self.assertEqual(self.host.wait(), 0)

    def point(self, x, y):
        """Moves the pointer to a point of the page."""
        self.session.xdotool("mousemove", self.left + x * self.scale, self.top + y * self.scale)

    def shot(self, name, check, timeout=60):
        """The first screenshot (saved as `name`) whose pixels pass `check`, or the last one."""
        deadline = time.monotonic() + timeout
        while True:
            screen = Screen(self.session, name)
            if check(screen) or time.monotonic() > deadline:
                return screen
            time.sleep(0.2)

    def page_pixel(self, screen, x, y):
        return screen.at(self.left + x * self.scale, self.top + y * self.scale)


    def list_shown(self, screen):
        """Whether anything is drawn over the white page under the select element."""
        return any(self.page_pixel(screen, x, y) != WHITE
                   for x in range(262, 420, 4) for y in range(152, 230, 4))


class OffscreenTest(PageTest):
    def test_page_shows_and_takes_clicks_typing_and_a_choice_from_its_list(self):
        screen = self.shot("offscreen-page.png",
                           lambda s: self.page_pixel(s, 300, 50) == RED)
        print("screenshot:", screen.path)
        self.assertEqual(self.page_pixel(screen, 300, 50), RED)
        self.assertEqual(self.page_pixel(screen, 100, 350), BLUE)
        self.assertEqual(self.page_pixel(screen, 500, 350), WHITE)
        self.assertIs(self.session.result("opened"), True)

        self.point(60, 320)
        self.session.xdotool("click", "1")
        self.assertEqual(self.session.result("down"), [60, 320, 1])

        self.point(100, 132)
        self.session.xdotool("click", "1")
        self.session.xdotool("type", "hello")
        self.assertTrue(hostlib.wait_for(lambda: self.session.results("text")[-1:] == ["hello"]),
                        self.session.results("text"))

        # The list opens under the select element, over the white page.
        self.point(340, 134)
        self.session.xdotool("click", "1")
        screen = self.shot("offscreen-dropdown.png", self.list_shown)
        print("screenshot:", screen.path)
        self.assertTrue(self.list_shown(screen))
        self.session.xdotool("key", "Down", "Down", "Return")
        self.assertEqual(self.session.result("pick"), "Cherry")
        screen = self.shot("offscreen-closed.png", lambda s: not self.list_shown(s))
        self.assertFalse(self.list_shown(screen))

        # A click on the list's first row takes that item.
        self.session.xdotool("click", "1")
        self.assertTrue(self.list_shown(self.shot("offscreen-dropdown-again.png", self.list_shown)))
        self.point(300, 160)
        self.session.xdotool("click", "1")
        self.assertTrue(hostlib.wait_for(lambda: self.session.results("pick")[-1:] == ["Apple"]),
                        self.session.results("pick"))
        self.assertEqual(self.session.results("other"), [])

    def test_double_click_counts_two_and_another_button_starts_again(self):
        self.point(60, 320)
        self.session.xdotool("click", "--repeat", "2", "--delay", "60", "1")
        self.assertEqual(self.session.result("dblclick"), 2)
        self.assertEqual([down[2] for down in self.session.results("down")], [1, 2])
        self.session.xdotool("click", "3")
        self.assertTrue(hostlib.wait_for(lambda: len(self.session.results("down")) == 3))
        self.assertEqual(self.session.results("down")[2][2], 1)
        # The right button opened the context menu, whose grab would keep the window open.
        self.session.xdotool("key", "Escape")

    def test_shift_drag_turns_the_view_and_the_release_puts_it_back(self):
        self.shot("offscreen-upright.png", lambda s: self.page_pixel(s, 300, 5) == RED)
        self.point(320, 240)
        self.session.xdotool("keydown", "shift")
        self.session.xdotool("mousedown", "1")
        for x in range(330, 400, 10):
            self.point(x, 240)
        # Turned 70 degrees about the horizontal axis: the band leaves the top edge.
        turned = self.shot("offscreen-turned.png", lambda s: self.page_pixel(s, 300, 5) == BLACK)
        print("screenshot:", turned.path)
        self.assertEqual(self.page_pixel(turned, 300, 5), BLACK)
        self.assertEqual(self.session.results("down"), [])
        self.session.xdotool("mouseup", "1")
        self.session.xdotool("keyup", "shift")
        back = self.shot("offscreen-back.png", lambda s: self.page_pixel(s, 300, 5) == RED)
        self.assertEqual(self.page_pixel(back, 300, 5), RED)

    def test_resized_window_renders_the_page_at_its_new_size(self):
        self.session.xdotool("windowsize", self.window, 900, 700)
        self.assertTrue(hostlib.wait_for(lambda: self.session.results("size")[-1:] == [[900, 700]]),
                        self.session.results("size"))
        screen = self.shot("offscreen-resized.png",
                           lambda s: self.page_pixel(s, 880, 50) == RED)
        self.assertEqual(self.page_pixel(screen, 880, 50), RED)
        self.assertEqual(self.page_pixel(screen, 880, 680), WHITE)


class ScaleTwoTest(PageTest):
    """On a screen of two device pixels per pixel the page fills the window at full resolution,
    and the pointer lands where it points, on the page and on its list."""
    scale = 2

    def test_page_fills_the_window_and_takes_clicks_on_it_and_its_list(self):
        expected = {(300, 50): RED, (630, 5): RED, (100, 350): BLUE, (210, 390): BLUE,
                    (600, 450): WHITE, (635, 475): WHITE}
        screen = self.shot("offscreen-scale2.png", lambda s: all(
            self.page_pixel(s, *point) == colour for point, colour in expected.items()))
        print("screenshot:", screen.path)
        for point, colour in expected.items():
            self.assertEqual(self.page_pixel(screen, *point), colour, point)
        self.point(200, 390)
        self.session.xdotool("click", "1")
        self.assertEqual(self.session.result("down"), [200, 390, 1])
        self.point(340, 134)
        self.session.xdotool("click", "1")
        self.assertTrue(self.list_shown(self.shot("offscreen-scale2-dropdown.png",
                                                  self.list_shown)))
        self.session.xdotool("key", "Down", "Down", "Return")
        self.assertEqual(self.session.result("pick"), "Cherry")
        self.point(340, 134)
        self.session.xdotool("click", "1")
        self.assertTrue(self.list_shown(self.shot("offscreen-scale2-again.png", self.list_shown)))
        self.point(300, 160)
        self.session.xdotool("click", "1")
        self.assertTrue(hostlib.wait_for(lambda: self.session.results("pick")[-1:] == ["Apple"]),
                        self.session.results("pick"))


class WithoutThePreferenceTest(PageTest):
    """The page in the window itself: a shift-drag reaches it and turns nothing."""
    config = CONFIG.replace('<preference name="OffScreenRendering" value="true"/>', "")
    # A pop-up window would cover the page here.
    index = INDEX.replace("report('opened', window.open('other.html', '_blank') === null);", "")

    def test_shift_drag_reaches_the_page_and_turns_nothing(self):
        self.shot("window-page.png", lambda s: self.page_pixel(s, 300, 5) == RED)
        self.point(60, 320)
        self.session.xdotool("keydown", "shift")
        self.session.xdotool("mousedown", "1")
        for x in range(70, 140, 10):
            self.point(x, 320)
        self.assertEqual(self.session.result("down"), [60, 320, 1])
        screen = Screen(self.session, "window-dragged.png")
        self.session.xdotool("mouseup", "1")
        self.session.xdotool("keyup", "shift")
        self.assertEqual(self.page_pixel(screen, 300, 5), RED)


class WindowScaleTwoTest(WithoutThePreferenceTest):
    """The same page in the window itself at scale 2, to compare with the one drawn off screen."""
    scale = 2

    def test_shift_drag_reaches_the_page_and_turns_nothing(self):
        screen = self.shot("window-scale2.png", lambda s: self.page_pixel(s, 600, 450) == WHITE)
        print("screenshot:", screen.path)
        self.assertEqual(self.page_pixel(screen, 100, 350), BLUE)
        super().test_shift_drag_reaches_the_page_and_turns_nothing()


if __name__ == "__main__":
    unittest.main()
