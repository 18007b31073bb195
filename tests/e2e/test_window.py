"""The main window as the user meets it: pause and resume on focus changes, F5 and F11."""

import subprocess
import time
import unittest

import hostlib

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
</script></head><body><h1>Window</h1></body></html>
"""


def wait_for(predicate, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return False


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


if __name__ == "__main__":
    unittest.main()
