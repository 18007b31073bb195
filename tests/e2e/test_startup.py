"""Start-up as the user meets it: the private copy of the web app, a missing web app, the
launch URL of the first and of a second start, the log of a second start, and the options."""

import glob
import os
import socket
import subprocess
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

    def test_a_second_start_leaves_the_running_instances_log_alone(self):
        with hostlib.Session() as session:
            app = session.install(CONFIG.format(copy="false"), {"index.html": INDEX})
            host = session.start(app, "myscheme://first")
            session.result("started")
            # Its file is all but full: the second start's lines alone would rotate it.
            active = os.path.join(session.data_dir, "cordova_cef00000.log")
            with open(active, "a") as log:
                log.write(("." * 99 + "\n") * (5 * 1024 * 1024 // 100))
            second = session.start(app, "myscheme://second")
            self.assertEqual(second.wait(), 0, second.output())
            self.assertEqual(session.result("openURL"), "myscheme://second")

            # The running instance's file is still the active one, and it goes on writing there.
            logs = lambda: glob.glob(os.path.join(session.data_dir, "**", "*.log"), recursive=True)
            self.assertEqual(logs(), [active])
            host.terminate()
            self.assertEqual(host.wait(), 0)
            self.assertEqual(len(logs()), 1, logs())
            with open(logs()[0]) as log:
                text = log.read()
            in_order = ["App started with command line param: myscheme://first",
                        "App started with command line param: myscheme://second",
                        "The application already runs: handing over to it",
                        "A later start of the application handed over",
                        "Termination requested"]
            positions = [text.find(line) for line in in_order]
            self.assertNotIn(-1, positions, text)
            self.assertEqual(positions, sorted(positions), text)

    def test_help_and_version_need_no_display_and_start_nothing(self):
        with hostlib.Session() as session:
            app = session.install(CONFIG.format(copy="false"), {"index.html": INDEX})
            env = {k: v for k, v in session.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
            for option, expected in [("--help", ["[LAUNCH-URL]", "--remote_debugging_port=PORT",
                                                 "XDG_DATA_HOME", "WEBKIT_INSPECTOR_"]),
                                     ("--version",
                                      ["Startup Test 1.0.0 (PlexaroDesktop 1.0.0)\n"])]:
                done = subprocess.run([app.binary, option, "myscheme://x"], env=env,
                                      capture_output=True, text=True, timeout=10)
                self.assertEqual(done.returncode, 0, done.stderr)
                for text in expected:
                    self.assertIn(text, done.stdout)
            self.assertFalse(os.path.exists(session.data_dir))

    def test_options_are_never_the_launch_url_and_only_our_switch_opens_the_inspector(self):
        with hostlib.Session() as session:
            config = CONFIG.format(copy="false").replace(
                "</widget>", '<preference name="DeveloperTools" value="true"/></widget>')
            app = session.install(config, {"index.html": INDEX})
            port, inherited, inherited_http = (hostlib.free_port() for _ in range(3))
            env = {"WEBKIT_INSPECTOR_SERVER": "127.0.0.1:%d" % inherited,
                   "WEBKIT_INSPECTOR_HTTP_SERVER": "127.0.0.1:%d" % inherited_http}
            host = session.start(app, "--remote_debugging_port=%d" % port,
                                 "--enable-features=Something", "-v", "--no-sandbox", env=env)
            self.assertEqual(session.result("started"),
                             [{"error": "Invalid action"}, {"error": "Invalid action"}])
            self.assertTrue(listening(port))
            self.assertFalse(listening(inherited))
            self.assertFalse(listening(inherited_http))

            # A later start's options reach neither the page nor the running instance.
            second = session.start(app, "--no-sandbox", "--", "--help-me")
            self.assertEqual(second.wait(), 0, second.output())
            host.terminate()
            self.assertEqual(host.wait(), 0)
            self.assertEqual(session.results("openURL"), [])
            log = read_log(session)
            for option in ("--enable-features", "-v", "--no-sandbox", "--help-me"):
                self.assertIn("Ignoring unknown option " + option, log)
            # The terminal is told too, one line each.
            for option in ("--enable-features", "-v", "--no-sandbox"):
                self.assertIn("PlexaroDesktop: ignoring unknown option %s\n" % option,
                              host.output())
            self.assertNotIn("Something", log)

    def test_the_switch_opens_no_inspector_for_an_app_without_developer_tools(self):
        with hostlib.Session() as session:
            app = session.install(CONFIG.format(copy="false"), {"index.html": INDEX})
            port = hostlib.free_port()
            host = session.start(app, "--remote_debugging_port=%d" % port)
            session.result("started")
            self.assertFalse(listening(port))
            host.terminate()
            self.assertEqual(host.wait(), 0)
            self.assertIn("Ignoring --remote_debugging_port", read_log(session))


def listening(port):
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) == 0


def read_log(session):
    text = ""
    for path in sorted(glob.glob(os.path.join(session.data_dir, "**", "*.log"), recursive=True)):
        with open(path, errors="replace") as log:
            text += log.read()
    return text


if __name__ == "__main__":
    unittest.main()
