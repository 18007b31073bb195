"""Start-up as the user meets it: the private copy of the web app, a missing web app, and the
launch URL of the first and of a second start."""

import os
import unittest

import hostlib

CONFIG = """<?xml version="1.0" encoding="utf-8"?>
<widget id="test.startup" version="1.0.0">
    <name>Startup Test</name>
    <content src="index.html"/>
    <preference name="copyWebApp" value="{copy}"/>
    <feature name="LaunchMyApp"><param name="cef-package" value="LaunchMyApp"/></feature>
</widget>
"""

INDEX = """<!DOCTYPE html>
<html><head><title>Startup</title>
<script src="report.js"></script>
<script src="cordova.js"></script>
<script>
window.handleOpenURL = function (url) { report('openURL', url); };
function urlStartParam(done) {
  cordova.exec(function (url) { done({ ok: url }); }, function (error) { done({ error: error }); },
               'LaunchMyApp', 'urlStartParam', []);
}
document.addEventListener('deviceready', function () {
  urlStartParam(function (first) {
    urlStartParam(function (second) { report('started', [first, second]); });
  });
});
</script></head><body><h1>Startup</h1></body></html>
"""

TRICKY_URL = 'myscheme://form/42?q="quoted"&p=\'single\'\\back\\slash'


class StartupTest(unittest.TestCase):
    def test_first_start_copies_the_web_app_and_a_pending_update_copies_it_again(self):
        with hostlib.Session() as session:
            app = session.install(CONFIG.format(copy="true"),
                                  {"index.html": INDEX, "version.txt": "1.0.0\n"})
            host = session.start(app)
            self.assertEqual(session.result("started")[1], {"error": "Invalid action"})
            installed = os.path.join(session.data_dir, "www")
            self.assertTrue(os.path.isfile(os.path.join(installed, "index.html")))
            for folder in ("fs/persistent", "fs/Temp", "db"):
                self.assertTrue(os.path.isdir(os.path.join(session.data_dir, folder)), folder)
            session.close_window(app.name)
            self.assertEqual(host.wait(), 0)

            # The same version stays; a pending marker makes the next start copy again.
            for name in ("stale.txt", "upd_req.txt"):
                with open(os.path.join(installed, name), "w") as marker:
                    marker.write("upd")
            host = session.start(app)
            session.window(app.name)
            session.close_window(app.name)
            self.assertEqual(host.wait(), 0)
            self.assertFalse(os.path.exists(os.path.join(installed, "stale.txt")))
            self.assertFalse(os.path.exists(os.path.join(installed, "upd_req.txt")))
            self.assertTrue(os.path.isfile(os.path.join(installed, "version.txt")))

    def test_missing_web_app_shows_application_error_and_exits_with_1(self):
        with hostlib.Session() as session:
            app = session.install(CONFIG.format(copy="false"), {"index.html": INDEX})
            for name in os.listdir(app.www):
                os.remove(os.path.join(app.www, name))
            os.rmdir(app.www)
            host = session.start(app)
            dialog = session.window("Application Error")
            session.focus(dialog)
            session.xdotool("key", "Return")
            self.assertEqual(host.wait(), 1)
            self.assertIn("could not find one of its required components", host.output())

    def test_an_unreadable_config_xml_is_named_in_the_dialog(self):
        cases = {"malformed": ("<widget><name>Startup Test</name>\n<content src='index.html'>",
                               "line 2"),
                 "missing": (None, "File not found")}
        for case, (config, problem) in cases.items():
            with self.subTest(case), hostlib.Session() as session:
                app = session.install(CONFIG.format(copy="false"), {"index.html": INDEX})
                config_path = os.path.join(app.dir, "config.xml")
                if config is None:
                    os.remove(config_path)
                else:
                    with open(config_path, "w") as out:
                        out.write(config)
                host = session.start(app)
                session.window("Application Error")
                # A signal still ends the program while the dialog waits for the user.
                host.terminate()
                self.assertEqual(host.wait(), 1)
                self.assertIn(config_path + " could not be read: ", host.output())
                self.assertIn(problem, host.output())
                self.assertFalse(session.results("started"))

    def test_launch_urls_of_the_first_and_a_second_start(self):
        with hostlib.Session() as session:
            app = session.install(CONFIG.format(copy="false"), {"index.html": INDEX})
            host = session.start(app, "myscheme://form/42")
            self.assertEqual(session.result("started"),
                             [{"ok": "myscheme://form/42"}, {"error": "Invalid action"}])

            second = session.start(app, TRICKY_URL)
            self.assertEqual(second.wait(), 0, second.output())
            self.assertEqual(session.result("openURL"), TRICKY_URL)
            self.assertTrue(host.alive())

            third = session.start(app)
            self.assertEqual(third.wait(), 0)
            self.assertEqual(session.results("openURL"), [TRICKY_URL])
            host.terminate()
            self.assertEqual(host.wait(), 0)


if __name__ == "__main__":
    unittest.main()
