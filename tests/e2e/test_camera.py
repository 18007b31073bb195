"""The Camera from a page in the real host, with a GStreamer test source in place of a camera:
takePicture opens the capture window; its take-photo button answers with a JPEG in the camera
folder at the size the rules give; the settings dialog lists the test source and its format and
keeps the choice in the user's key file; closing the window, a camera that stops and one that
never starts each answer the waiting call. A stored picture comes through the file dialog."""

import configparser
import os
import subprocess
import time
import unittest

import hostlib
import pluginpage

TEST_SOURCE = ("videotestsrc is-live=true ! "
               "video/x-raw,format=YUY2,width=1280,height=720,framerate=30/1")

# A first picture is followed by a second call, which the test then cancels.
SCRIPT = """
var calls = 0;
function takeNext() {
  var name = 'picture-' + (++calls);
  cordova.exec(function (url) { report(name, { ok: url }); if (calls < 2) takeNext(); },
               function (error) { report(name, { error: error }); },
               'Camera', 'takePicture', [50, 0, %d, 800, 600]);
}
document.addEventListener('deviceready', function () {
  takeNext();
  report('ready', true);
});
"""


def start(session, source_type, env):
    app = session.install(pluginpage.config("Camera test", ["Camera"]),
                          {"index.html": pluginpage.PAGE % ("Camera test", "Camera test"),
                           "test.js": SCRIPT % source_type})
    host = session.start(app, env=env)
    session.result("ready")
    return app, host


def size(session, window):
    values = dict(line.split("=") for line in
                  session.xdotool("getwindowgeometry", "--shell", window).splitlines())
    return int(values["WIDTH"]), int(values["HEIGHT"])


def click(session, window, x, y, button=1):
    """Clicks at (x, y) of the window's own area."""
    session.xdotool("mousemove", "--window", window, "--sync", x, y)
    session.xdotool("click", button)


def jpeg_size(path):
    header = subprocess.run(["vipsheader", "-f", "width", path], capture_output=True, text=True,
                            check=True).stdout.strip()
    height = subprocess.run(["vipsheader", "-f", "height", path], capture_output=True,
                            text=True, check=True).stdout.strip()
    loader = subprocess.run(["vipsheader", "-f", "vips-loader", path], capture_output=True,
                            text=True, check=True).stdout.strip()
    return int(header), int(height), loader


def shoot(session, name):
    time.sleep(1)  # the last frame reaches the X server
    path = session.screenshot(os.path.join(hostlib.BUILD_DIR, name))
    print("screenshot:", path)



def answer_dialog(session, report, *steps):
    """Plays `steps` (key names, or ("type", text)) into the open file dialog until the page
    reports `report`: keys sent while the dialog is still mapping or its location field still
    opening are lost, so a dialog still open after a while gets them again."""
    deadline = time.monotonic() + 120
    dialog = session.window("Open")
    while True:
        session.focus(dialog)
        for step in steps:
            if isinstance(step, tuple):
                session.xdotool("key", "--window", dialog, "ctrl+a")
                session.xdotool(step[0], "--window", dialog, step[1])
            else:
                session.xdotool("key", "--window", dialog, step)
        try:
            return session.result(report, timeout=10)
        except TimeoutError:
            if time.monotonic() > deadline:
                raise
        try:
            dialog = session.window("Open", timeout=1)
        except TimeoutError:  # closed: its answer is on the way
            return session.result(report)


class CameraTest(unittest.TestCase):
    def test_capture_window_photo_settings_and_close(self):
        with hostlib.Session(window_manager=True) as session:
            app, host = start(session, 1, {"PLEXARO_CAMERA_SOURCE": TEST_SOURCE})
            window = session.window("Camera")
            width, height = size(session, window)
            shoot(session, "camera-capture-window.png")

            # The toolbar's first button, at the top of its column on the right.
            click(session, window, width - 16, 18)
            photo = session.result("picture-1")
            self.assertIn("ok", photo, host.output())
            camera_dir = os.path.join(session.data_dir, "fs", "Temp", "camera") + "/"
            self.assertTrue(photo["ok"].startswith("file://" + camera_dir), photo)
            self.assertRegex(photo["ok"], r"/\d{8}-\d{6}\.jpg$")
            self.assertEqual(jpeg_size(photo["ok"][len("file://"):]), (1066, 599, "jpegload"))

            # A right click on the preview opens the settings; OK keeps what they show.
            click(session, window, width // 2, height // 2, button=3)
            dialog = session.window("Capture Settings")
            session.focus(dialog)
            shoot(session, "camera-settings-dialog.png")
            session.xdotool("key", "--window", dialog, "alt+o")
            defaults = configparser.ConfigParser(interpolation=None)
            defaults.optionxform = str
            conf = os.path.join(session.env["XDG_CONFIG_HOME"], "Plexaro", "Cordova.conf")
            self.assertTrue(hostlib.wait_for(
                lambda: defaults.read(conf) and
                defaults.has_option("Capture", "DefaultPhotoResolution")),
                host.output())
            self.assertEqual(defaults["Capture"]["DefaultVideoCaptureDevice"],
                             "Video test source")
            self.assertEqual(defaults["Capture"]["DefaultPhotoResolution"],
                             "1280 x 720 @ 30 fps YUY2")

            # The capture runs again after the dialog; closing the window answers the call that
            # waits then.
            session.window("Camera")
            session.close_windows("Camera")
            self.assertEqual(session.result("picture-2"), {"error": "Camera cancelled."})
            session.close_window(app.name)
            self.assertEqual(host.wait(), 0, host.output())

    def test_a_camera_that_stops_or_never_starts_answers_the_call(self):
        for source, expected in [("videotestsrc is-live=true num-buffers=15", "The camera stopped"),
                                 ("v4l2src device=/dev/plexaro-no-camera", "Camera error: ")]:
            with hostlib.Session() as session:
                app, host = start(session, 1, {"PLEXARO_CAMERA_SOURCE": source})
                answer = session.result("picture-1")
                self.assertTrue(answer.get("error", "").startswith(expected), answer)
                self.assertTrue(hostlib.wait_for(lambda: session.xdotool(
                    "search", "--onlyvisible", "--name", "^Camera$") == ""), host.output())
                session.close_window(app.name)
                self.assertEqual(host.wait(), 0, host.output())

    def test_stored_picture_through_the_file_dialog(self):
        with hostlib.Session(window_manager=True) as session:
            pictures = os.path.join(session.env["HOME"], "Pictures")
            os.makedirs(pictures)
            subprocess.run(["vips", "black", os.path.join(pictures, "Site.JPG"), "64", "48"],
                           check=True)
            app, host = start(session, 0, {"GTK_USE_PORTAL": "0"})
            copy = os.path.join(session.data_dir, "fs", "Temp", "camera", "Site.JPG")
            location = os.path.join(pictures, "Site.JPG")
            answer = answer_dialog(session, "picture-1", "ctrl+l", ("type", location), "Return")
            self.assertEqual(answer, {"ok": "file://" + copy})
            self.assertEqual(jpeg_size(copy), (64, 48, "jpegload"))

            answer = answer_dialog(session, "picture-2", "Escape")
            self.assertEqual(answer, {"error": "No Image Selected"})
            session.close_window(app.name)
            self.assertEqual(host.wait(), 0, host.output())


if __name__ == "__main__":
    unittest.main()
