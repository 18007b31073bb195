"""SIGTERM and SIGINT end the host whatever modal window is open: the camera's capture window,
its settings dialog, the page's alert and confirm, and the image file chooser."""

import signal
import unittest

import hostlib
import pluginpage

TEST_SOURCE = ("videotestsrc is-live=true ! "
               "video/x-raw,format=YUY2,width=320,height=240,framerate=30/1")

# The page opens its modal window once it is ready; `source` 1 is the camera, 0 the file chooser.
CAMERA = """
document.addEventListener('deviceready', function () {
  report('ready', true);
  cordova.exec(function () {}, function () {}, 'Camera', 'takePicture', [50, 0, %d, 800, 600]);
});
"""

PAGE_DIALOG = """
document.addEventListener('deviceready', function () {
  report('ready', true);
  setTimeout(function () { report('answer', %s('Leave?')); }, 0);
});
"""


def page_dialog(session):
    """Waits for the page's dialog: untitled, the app's second visible window."""
    def shown():
        return len(session.xdotool("search", "--onlyvisible", "--class", "PlexaroDesktop").split()) > 1
    if not hostlib.wait_for(shown, 45):
        raise TimeoutError("no page dialog")
    return "Signal test"


def settings_dialog(session):
    """Opens the capture window's settings with a right click on its preview."""
    camera = session.window("Camera")
    session.xdotool("mousemove", "--window", camera, "--sync", 100, 100)
    session.xdotool("click", 3)
    return "Capture Settings"


class SignalTest(unittest.TestCase):
    def ends_with(self, script, window, open_more=None, env=None):
        """For each signal, a fresh host whose page opens `window` (titled so) ends on it."""
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name), hostlib.Session(window_manager=True) as session:
                app = session.install(pluginpage.config("Signal test", ["Camera"]),
                                      {"index.html": pluginpage.PAGE % ("Signal test",
                                                                        "Signal test"),
                                       "test.js": script})
                host = session.start(app, env={"GTK_USE_PORTAL": "0", **(env or {})})
                session.result("ready")
                session.window(window)
                if open_more:
                    session.window(open_more(session))
                host.terminate(sig)
                self.assertEqual(host.wait(30), 0, host.output())

    def test_capture_window(self):
        self.ends_with(CAMERA % 1, "Camera", env={"PLEXARO_CAMERA_SOURCE": TEST_SOURCE})

    def test_capture_settings_dialog(self):
        self.ends_with(CAMERA % 1, "Camera", settings_dialog,
                       env={"PLEXARO_CAMERA_SOURCE": TEST_SOURCE})

    def test_image_file_chooser(self):
        self.ends_with(CAMERA % 0, "Open")

    def test_page_alert_and_confirm(self):
        for kind in ("alert", "confirm"):
            with self.subTest(dialog=kind):
                self.ends_with(PAGE_DIALOG % kind, "Signal test", page_dialog)


if __name__ == "__main__":
    unittest.main()
