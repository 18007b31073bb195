"""The page as a screen reader meets it over AT-SPI, in the window and rendered off screen: the
application named as the app, the page's heading, field and button with their roles and names
under the visible window, and the button pressed through its action."""

import json
import os
import subprocess
import unittest

import hostlib
from hostlib import wait_for

CONFIG = """<?xml version="1.0" encoding="utf-8"?>
<widget id="test.accessibility" version="1.0.0">
    <name>Accessibility Test</name>
    <content src="index.html"/>
%s</widget>
"""
OFF_SCREEN = '    <preference name="OffScreenRendering" value="true"/>\n'

INDEX = """<!DOCTYPE html>
<html><head><title>Accessible</title>
<script src="report.js"></script>
<script src="cordova.js"></script>
</head><body>
<h1>Survey form</h1>
<label for="site">Site name</label><input id="site">
<button onclick="report('pressed', true)">Save the site</button>
<script>document.addEventListener('deviceready', function () { report('ready', true); });</script>
</body></html>
"""

PROBE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_probe.py")
BUTTON = "Save the site"


def probe(session, *args):
    """The tree as atspi_probe.py read it (the system's Python has pyatspi)."""
    done = subprocess.run(["/usr/bin/python3", PROBE, *args], env=session.env,
                          capture_output=True, text=True, timeout=60)
    return json.loads(done.stdout) if done.returncode == 0 else {"failed": done.stderr}


class AccessibilityTest(unittest.TestCase):
    def test_roles_names_and_actions_in_the_window_and_off_screen(self):
        for mode, preference in (("window", ""), ("off-screen", OFF_SCREEN)):
            with self.subTest(mode=mode), hostlib.Session(accessibility=True) as session:
                app = session.install(CONFIG % preference, {"index.html": INDEX})
                host = session.start(app)
                session.result("ready")
                seen = {}

                def page_read():
                    seen.update(probe(session, app.name))
                    return ["push button", BUTTON] in [row[1:] for row in seen.get("tree", [])]
                wait_for(page_read, 60)
                self.assertIn(app.name, seen.get("apps", []), seen)
                rows = [tuple(row[1:]) for row in seen["tree"]]
                for role_and_name in (("heading", "Survey form"), ("entry", "Site name"),
                                      ("push button", BUTTON)):
                    self.assertIn(role_and_name, rows, seen)

                # The button lies under the visible window, the app's frame; rendered off screen,
                # under the area that draws the page.
                pressed = probe(session, app.name, BUTTON)
                shown = [path for path in pressed["paths"] if ["frame", app.name] in path]
                self.assertTrue(shown, pressed)
                self.assertEqual(shown[0][-2:],
                                 [["application", app.name], ["desktop frame", "main"]])
                if preference:
                    self.assertEqual(shown[0][shown[0].index(["frame", app.name]) - 1],
                                     ["drawing area", ""], shown)
                self.assertIs(session.result("pressed"), True)
                host.terminate()
                self.assertEqual(host.wait(30), 0, host.output())


if __name__ == "__main__":
    unittest.main()
