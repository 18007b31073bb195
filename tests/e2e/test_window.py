"""The main window as the user meets it: pause and resume on focus changes, F5 and F11 (which
follows the window's real state), and keys typed into a field, which stay the page's."""

import subprocess
import time
import unittest

import hostlib
from hostlib import wait_for

CONFIG = """<?xml version="1.0" encoding="utf-8"?>
<widget id="test.window" version="1.0.0">
    <name>Window Test</name>
    <content src="index.html"/>
    <preference name="windowWidth" value="640"/>
    <preference name="windowHeight" value="480"/>
</widget>
"""

INDEX = """<!DOCTYPE html>
<html><head><title>Window</title>
<script src="report.js"></script>
<script src="cordova.js"></script>
<script>
var loads = Number(sessionStorage.getItem('loads') || 0) + 1;
sessionStorage.setItem('loads', loads);
['pause', 'resume'].forEach(function (name) {
  document.addEventListener(name, function () { report('lifecycle', name); });
});
window.addEventListener('resize', function () {
  report('size', [window.innerWidth, window.innerHeight]);
});
document.addEventListener('deviceready', function () {
  report('loaded', { loads: loads, size: [window.innerWidth, window.innerHeight] });
});
</script></head><body><h1>Window</h1>
<form action="index.html"><input name="q" id="field"></form>
<script>
var field = document.getElementById('field');
field.addEventListener('focus', function () { report('field', 'focus'); });
field.addEventListener('keydown', function (event) { report('field', event.key); });
// After the form was sent: a pop-up claims that a field of this page has the focus, by every
// way it can reach.
if (location.search && loads === 2) window.open('claim.html', '_blank', 'width=320,height=200');
</script></body></html>
"""

CLAIM = """<!DOCTYPE html><html><head><title>Claim</title><script src="report.js"></script></head>
<body><script>
var handlers = window.webkit && window.webkit.messageHandlers, tried = [];
['cordovaEditableFocus', 'cordovaNative', 'editableFocus'].forEach(function (name) {
  if (!handlers || !handlers[name]) return;
  tried.push(name);
  handlers[name].postMessage(true);
});
var field = window.opener.document.getElementById('field');
field.dispatchEvent(new FocusEvent('focusin', { bubbles: true }));
report('claim', tried);
</script></body></html>
"""


class WindowTest(unittest.TestCase):
    def test_focus_changes_give_pause_then_resume(self):
        with hostlib.Session() as session:
            app = session.install(CONFIG, {"index.html": INDEX})
            host = session.start(app)
            self.assertEqual(session.result("loaded")["size"], [640, 480])
            window = session.window(app.name)
            other = subprocess.Popen(["xlogo"], env=session.env)
            try:
                session.focus(window)
                lifecycle = lambda: session.results("lifecycle")
                wait_for(lambda: lifecycle()[-1:] == ["resume"])
                before = len(lifecycle())
                session.focus(session.window("xlogo"))
                session.focus(window)
                self.assertTrue(wait_for(lambda: lifecycle()[before:] == ["pause", "resume"]),
                                lifecycle())
            finally:
                other.terminate()
                other.wait()
            host.terminate()
            self.assertEqual(host.wait(), 0)

    def test_f5_reloads_and_f11_toggles_full_screen(self):
        with hostlib.Session(window_manager=True) as session:
            app = session.install(CONFIG, {"index.html": INDEX})
            host = session.start(app)
            self.assertEqual(session.result("loaded")["loads"], 1)
            session.focus(session.window(app.name))

            session.xdotool("key", "F5")
            self.assertTrue(wait_for(lambda: len(session.results("loaded")) == 2))
            self.assertEqual(session.results("loaded")[1]["loads"], 2)

            session.xdotool("key", "F11")
            self.assertTrue(wait_for(lambda: session.results("size")[-1:] == [[1280, 1024]]),
                            session.results("size"))
            session.xdotool("key", "F11")
            self.assertTrue(wait_for(lambda: session.results("size")[-1:] == [[640, 480]]),
                            session.results("size"))
            session.close_window(app.name)
            self.assertEqual(host.wait(), 0)

    def test_f11_follows_the_window_when_the_window_manager_changes_full_screen(self):
        with hostlib.Session(window_manager=True) as session:
            app = session.install(CONFIG, {"index.html": INDEX})
            host = session.start(app)
            session.result("loaded")
            window = session.window(app.name)
            session.focus(window)
            last_size = lambda size: wait_for(lambda: session.results("size")[-1:] == [size])

            # Full screen that the window manager made: F11 leaves it.
            session.set_window_state(window, True, "FULLSCREEN")
            self.assertTrue(last_size([1280, 1024]), session.results("size"))
            session.xdotool("key", "F11")
            self.assertTrue(last_size([640, 480]), session.results("size"))

            # Full screen that F11 made and the window manager ended: F11 enters it again.
            session.xdotool("key", "F11")
            self.assertTrue(last_size([1280, 1024]), session.results("size"))
            session.set_window_state(window, False, "FULLSCREEN")
            self.assertTrue(last_size([640, 480]), session.results("size"))
            session.xdotool("key", "F11")
            self.assertTrue(last_size([1280, 1024]), session.results("size"))
            session.xdotool("key", "F11")
            self.assertTrue(last_size([640, 480]), session.results("size"))

            # A maximized window is maximized again when full screen ends.
            session.set_window_state(window, True, "MAXIMIZED_VERT", "MAXIMIZED_HORZ")
            self.assertTrue(wait_for(lambda: session.results("size")[-1:] not in ([], [[640, 480]])))
            maximized = session.results("size")[-1]
            self.assertNotEqual(maximized, [1280, 1024])
            session.xdotool("key", "F11")
            self.assertTrue(last_size([1280, 1024]), session.results("size"))
            session.xdotool("key", "F11")
            self.assertTrue(last_size(maximized), session.results("size"))
            session.close_window(app.name)
            self.assertEqual(host.wait(), 0)

    def test_keys_typed_into_a_field_are_never_shortcuts(self):
        with hostlib.Session(window_manager=True) as session:
            app = session.install(CONFIG, {"index.html": INDEX, "claim.html": CLAIM})
            host = session.start(app)
            session.result("loaded")
            window = session.window(app.name)
            session.focus(window)

            session.xdotool("key", "Tab")
            self.assertEqual(session.result("field"), "focus")
            session.xdotool("key", "F5", "F11")
            self.assertTrue(wait_for(lambda: session.results("field")[-2:] == ["F5", "F11"]),
                            session.results("field"))
            time.sleep(0.5)
            self.assertEqual(len(session.results("loaded")), 1)
            self.assertEqual(session.results("size"), [])

            # Sending the form loads a page whose field has no focus, and the pop-up it opens
            # cannot make the window think otherwise.
            session.xdotool("type", "x")
            session.xdotool("key", "Return")
            self.assertTrue(wait_for(lambda: len(session.results("loaded")) == 2))
            self.assertEqual(session.result("claim"), [])
            session.close_windows("Claim")
            self.assertTrue(wait_for(lambda: not session.xdotool(
                "search", "--onlyvisible", "--name", "^Claim$")))
            session.focus(window)
            session.xdotool("key", "F5")
            self.assertTrue(wait_for(lambda: len(session.results("loaded")) == 3),
                            session.results("loaded"))
            session.close_window(app.name)
            self.assertEqual(host.wait(), 0)

    def test_ctrl_shift_i_opens_the_inspector_only_when_the_app_asks_for_it(self):
        for developer_tools in (False, True):
            with self.subTest(developer_tools=developer_tools), \
                    hostlib.Session(window_manager=True) as session:
                config = CONFIG.replace("</widget>", '<preference name="DeveloperTools" '
                                        'value="%s"/></widget>' % str(developer_tools).lower())
                app = session.install(config, {"index.html": INDEX})
                host = session.start(app)
                session.result("loaded")
                window = session.window(app.name)
                session.focus(window)
                session.xdotool("key", "ctrl+shift+i")
                inspector = lambda: session.xdotool("search", "--onlyvisible", "--name",
                                                    "^Web Inspector")
                # Long enough for a loaded machine to open it, short for waiting in vain.
                self.assertEqual(wait_for(inspector, timeout=120 if developer_tools else 3),
                                 developer_tools)
                if developer_tools:
                    # Once it is closed, the page's shortcuts work without a click.
                    hostlib._send_delete_window(session.env["DISPLAY"], int(inspector().split()[0]))
                    self.assertTrue(wait_for(lambda: not inspector()))
                    session.xdotool("key", "F5")
                    self.assertTrue(wait_for(lambda: len(session.results("loaded")) == 2))
                session.close_window(app.name)
                self.assertEqual(host.wait(), 0)


if __name__ == "__main__":
    unittest.main()
