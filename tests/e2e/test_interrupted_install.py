"""The host killed (SIGKILL) while it copies the web app into the data folder, ten times at
different moments of the copy: each following start removes the leftover, copies again, and the
page works with every file in place. The host's test hook holds the copy after a chosen file
until the test opens a named pipe, so the kill lands inside the copy on any machine."""

import filecmp
import os
import shutil
import signal
import tempfile
import threading
import time
import unittest

import hostlib

CONFIG = """<?xml version="1.0" encoding="utf-8"?>
<widget id="test.install" version="1.0.0">
    <name>Install Test</name>
    <content src="index.html"/>
    <preference name="copyWebApp" value="true"/>
</widget>
"""

# The page works when cordova.js came and the last of the copied files loads.
INDEX = """<!DOCTYPE html>
<html><head><title>Install</title>
<script src="report.js"></script>
<script src="cordova.js"></script>
<script>
document.addEventListener('deviceready', function () {
  var last = document.createElement('script');
  last.src = 'forms/form-%d.js';
  last.onload = function () { report('ready', window.lastForm); };
  last.onerror = function () { report('ready', 'missing'); };
  document.head.appendChild(last);
});
</script></head><body><h1>Install</h1></body></html>
"""

FORMS = 600
KILLS = 10


def same_tree(left, right):
    comparison = filecmp.dircmp(left, right)
    return (not comparison.left_only and not comparison.diff_files and
            all(same_tree(os.path.join(left, d), os.path.join(right, d))
                for d in comparison.common_dirs))


def nth_report(session, name, index, timeout=120):
    deadline = time.monotonic() + timeout
    while len(session.results(name)) <= index:
        if time.monotonic() > deadline:
            raise TimeoutError("report %r number %d did not come" % (name, index))
        time.sleep(0.05)
    return session.results(name)[index]


def held_at_the_pause(pause, timeout=60):
    """Whether the host came to the pause: it then has the pipe open for reading."""
    opened = threading.Event()

    def open_for_writing():
        os.close(os.open(pause, os.O_WRONLY))
        opened.set()

    threading.Thread(target=open_for_writing, daemon=True).start()
    return opened.wait(timeout)


def form(number):
    return "window.lastForm = %d;\n/*%s*/\n" % (number, "x" * 4000)


class InterruptedInstallTest(unittest.TestCase):
    def test_a_copy_killed_part_way_is_made_again_at_the_next_start(self):
        with hostlib.Session() as session:
            files = {"index.html": INDEX % (FORMS - 1), "version.txt": "1.0.0\n"}
            files.update({"forms/form-%d.js" % n: form(n) for n in range(FORMS)})
            app = session.install(CONFIG, files)
            installed = os.path.join(session.data_dir, "www")
            copying = installed + ".copying"
            pause = os.path.join(tempfile.mkdtemp(dir=session.root), "pause")
            os.mkfifo(pause)
            for kill in range(KILLS):
                copied = (kill + 1) * FORMS // (KILLS + 1)
                pause_at = "%d:%s" % (copied, pause)
                host = session.start(app, env={"PLEXARO_TEST_COPY_PAUSE": pause_at})
                self.assertTrue(held_at_the_pause(pause), host.output())
                host.terminate(signal.SIGKILL)
                host.wait()
                # Killed while copying: the copy is there in part, the web app is not.
                self.assertTrue(os.path.isdir(copying), "kill %d came after the copy" % kill)
                self.assertFalse(os.path.exists(installed), kill)

                host = session.start(app)
                self.assertEqual(nth_report(session, "ready", kill), FORMS - 1, host.output())
                self.assertFalse(os.path.exists(copying))
                self.assertTrue(same_tree(app.www, installed))
                session.close_window(app.name)
                self.assertEqual(host.wait(), 0, host.output())
                shutil.rmtree(installed)


if __name__ == "__main__":
    unittest.main()
