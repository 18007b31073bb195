"""The in-app browser as a web app meets it: a second window whose navigations, loads and closing
reach the page that opened it, whose own page reaches no plugin, scripts and styles run in it
through cordova-plugin-inappbrowser's own JavaScript, and "_system", which hands web addresses to
the desktop's browser and nothing else."""

import glob
import json
import os
import socket
import stat
import time
import unittest

import hostlib
import pluginpage
from hostlib import wait_for

CONFIG = """<?xml version="1.0" encoding="utf-8"?>
<widget id="test.inappbrowser" version="1.0.0">
    <name>Browser Test</name>
    <content src="index.html"/>
    <feature name="InAppBrowser"><param name="cef-package" value="InAppBrowser"/></feature>
    <feature name="SplashScreen"><param name="cef-package" value="SplashScreen"/></feature>
    <feature name="PlexaroLogger"><param name="cef-package" value="PlexaroLogger"/></feature>
</widget>
"""

# The test steers the page with launch URLs handed over by a second start (handleOpenURL).
INDEX = """<!DOCTYPE html>
<html><head><title>Browser Test</title>
<script src="report.js"></script>
<script src="cordova.js"></script>
<script>
var BASE = %s;
function call(service, action, args) {
  return new Promise(function (resolve, reject) { cordova.exec(resolve, reject, service, action, args); });
}
function open(id, url, target) {
  cordova.exec(function (event) { report('event', [id, event]); },
               function (error) { report('event', [id, 'error', error]); },
               'InAppBrowser', 'open', target === undefined ? [url] : [url, target, 'location=yes']);
}
function answered(id) {
  return function (message) { report('answer', [id, message === undefined ? null : message]); };
}
var steps = {
  partner: function () { open('partner', BASE + 'partner.html', '_blank'); },
  help: function () { open('help', new URL('help.html', location.href).href); },
  plain: function () { open('plain', BASE + 'plain.html', '_blank'); },
  close: function () {
    cordova.exec(answered('close'), answered('close'), 'InAppBrowser', 'close', []);
  },
  again: function () {
    cordova.exec(answered('again'), answered('again'), 'InAppBrowser', 'close', []);
    cordova.exec(answered('unknown'), answered('unknown'), 'InAppBrowser', 'loadAfterBeforeload', []);
    call('SplashScreen', 'show', []).then(function () { report('done', true); });
  },
  system: function () {
    ['file:///etc/hostname', 'javascript:alert(1)', 'smb://server/share', 'http://127.0.0.1:9/form']
      .forEach(function (url) {
        cordova.exec(answered(url), answered(url), 'InAppBrowser', 'open', [url, '_system']);
      });
    call('SplashScreen', 'show', []).then(function () { report('done', true); });
  },
};
window.handleOpenURL = function (url) { steps[url.replace('step://', '')](); };
document.addEventListener('deviceready', function () {
  cordova.exec(null, null, 'PlexaroLogger', 'info', ['line from the main page']);
  report('ready', true);
});
</script></head>
<body><h1>Browser Test</h1></body></html>
"""

# Every channel the in-app page might find is tried with a call that would write to the web
# app's log.
PROBE = """
var handlers = window.webkit && window.webkit.messageHandlers, tried = [];
['cordovaNative', 'cordovaEditableFocus', '_cordovaNative', 'exec', 'cordova', 'bridge']
  .forEach(function (name) {
    var channel = handlers && handlers[name];
    if (!channel) return;
    tried.push(name);
    try { channel.postMessage(['PlexaroLogger', 'info', 'Outside1', '["line from the window"]']); } catch (e) {}
  });
report('probe', { page: location.pathname.split('/').pop(), binding: typeof window._cordovaNative,
                  cordova: typeof window.cordova, opener: window.opener, tried: tried });
"""

PARTNER = """<!DOCTYPE html><html><head><title>Partner Page</title><script src="report.js"></script>
</head><body><h1>Partner Page</h1><p>A page of a partner site.</p><script>%s
setTimeout(function () { location.href = 'form.html'; }, 300);
</script></body></html>
""" % PROBE

FORM = """<!DOCTYPE html><html><head><title>Partner Form</title><script src="report.js"></script>
</head><body><h1>Partner Form</h1><p><input placeholder="Your name"></p><script>
requestAnimationFrame(function () { requestAnimationFrame(function () { report('form', true); }); });
</script></body></html>
"""

HELP = """<!DOCTYPE html><html><head><title>Help</title><script src="report.js"></script></head>
<body><h1>Help</h1><input id="field"><script>%s
addEventListener('pagehide', function () { report.beacon('unload', true); });
var field = document.getElementById('field');
field.addEventListener('focus', function () { report('typed', 'focus'); });
field.addEventListener('keydown', function (e) { report('typed', e.key); });
report('help-loaded', performance.getEntriesByType('navigation')[0].type);
</script></body></html>
""" % PROBE

PLAIN = """<!DOCTYPE html><html><body><p>A page without a title.</p><script src="report.js"></script>
<script>report('plain', true);
document.addEventListener('visibilitychange', function () { report('visibility', document.visibilityState); });
</script></body></html>
"""

INJECTED = "report('injected', typeof window._cordovaNative);"

# The plugin's own window.open and its events, scripts, styles, hide and show; steered by launch
# URLs as above.
STANDARD = """<!DOCTYPE html>
<html><head><title>Browser Test</title>
<script src="report.js"></script>
<script src="cordova.js"></script>
<script>
var BASE = %s, UNREACHABLE = %s, ref;
function listen(browser) {
  ['loadstart', 'loadstop', 'loaderror', 'exit'].forEach(function (type) {
    browser.addEventListener(type, function (e) {
      report('standard', { type: e.type, url: e.url, code: e.code, message: e.message });
    });
  });
}
function reported(name) { return function (values) { report(name, values); }; }
var steps = {
  open: function () {
    ref = cordova.InAppBrowser.open(BASE + 'plain.html', '_blank', 'location=yes');
    listen(ref);
    ref.addEventListener('loadstop', function once() {
      ref.removeEventListener('loadstop', once);
      ref.executeScript({ code: 'document.querySelector("p").textContent + "|" +' +
                                ' typeof window._cordovaNative + "|" + typeof window.cordova' },
                        reported('script'));
      ref.insertCSS({ code: 'p { color: rgb(1, 2, 3) }' }, function () {
        ref.executeScript({ code: 'getComputedStyle(document.querySelector("p")).color' },
                          reported('css'));
      });
      ref.executeScript({ file: BASE + 'injected.js' }, reported('file'));
    });
  },
  hide: function () { ref.hide(); },
  show: function () { ref.show(); },
  close: function () { ref.close(); },
  unreachable: function () { listen(cordova.InAppBrowser.open(UNREACHABLE, '_blank')); }
};
window.handleOpenURL = function (url) { steps[url.replace('step://', '')](); };
document.addEventListener('deviceready', function () { report('ready', true); });
</script></head>
<body><h1>Browser Test</h1></body></html>
"""

# A stand-in for the desktop's browser, file manager and share opener: it writes down what it got.
HANDLER = """[Desktop Entry]
Type=Application
Name=Recorder
Exec=%s %%u
MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/smb;x-scheme-handler/javascript;x-scheme-handler/file;text/plain;
"""


def closed_port():
    """A port of 127.0.0.1 that nothing listens on."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class InAppBrowserTest(unittest.TestCase):
    def start(self, session):
        base = session.serve({"partner.html": PARTNER, "form.html": FORM, "plain.html": PLAIN})
        app = session.install(CONFIG, {"index.html": INDEX % json.dumps(base), "help.html": HELP})
        host = session.start(app)
        self.assertTrue(session.result("ready"))
        return app, host, base

    def step(self, session, app, name):
        self.assertEqual(session.start(app, "step://" + name).wait(), 0)

    # The navigations and the closing; loads are the standard plugin's test's.
    def events(self, session, id):
        return [event for opened, event in session.results("event")
                if opened == id and event["type"] in ("loadstart", "exit")]

    def logs(self, session):
        with open(os.path.join(session.data_dir, "fs", "Temp", "logs.txt")) as logs:
            return logs.read()

    def test_window_reports_navigations_and_its_closing_and_reaches_no_plugin(self):
        with hostlib.Session(window_manager=True) as session:
            app, host, base = self.start(session)
            self.step(session, app, "partner")
            self.assertTrue(wait_for(lambda: len(self.events(session, "partner")) >= 2),
                            session.results("event"))
            # Beside the main window rather than over it, for the photograph; raising both has
            # them repaint what the move uncovered.
            window = session.window("Partner Form")
            session.xdotool("windowmove", "--sync", window, 400, 320)
            session.result("form")
            session.xdotool("windowactivate", "--sync", session.window(app.name))
            session.xdotool("windowactivate", "--sync", window)
            self.assertEqual(self.events(session, "partner"),
                             [{"type": "loadstart", "url": base + "partner.html"},
                              {"type": "loadstart", "url": base + "form.html"}])
            self.assertEqual(session.result("probe"),
                             {"page": "partner.html", "binding": "undefined",
                              "cordova": "undefined", "opener": None, "tried": []})
            session.photograph(app, "inappbrowser.png")

            # Closed by the window manager: one exit, and the main window goes on.
            session.close_window("Partner Form")
            self.assertTrue(wait_for(lambda: self.events(session, "partner")[-1:] ==
                                     [{"type": "exit"}]), session.results("event"))
            time.sleep(1)
            self.assertEqual(self.events(session, "partner")[2:], [{"type": "exit"}])
            self.assertTrue(host.alive(), host.output())
            session.window(app.name)

            session.close_window(app.name)
            self.assertEqual(host.wait(), 0, host.output())
            self.assertIn("line from the main page", self.logs(session))
            self.assertNotIn("line from the window", self.logs(session))

    def test_keys_and_close_of_an_app_page_in_the_window(self):
        with hostlib.Session(window_manager=True) as session:
            app, host, _ = self.start(session)
            self.step(session, app, "help")
            self.assertEqual(session.result("help-loaded"), "navigate")
            url = "file://" + os.path.join(app.www, "help.html")
            self.assertEqual(self.events(session, "help"), [{"type": "loadstart", "url": url}])
            self.assertEqual(session.result("probe")["binding"], "undefined")

            window = session.window("Help")
            session.focus(window)
            session.xdotool("key", "F5")
            self.assertTrue(wait_for(lambda: session.results("help-loaded")[1:] == ["reload"]),
                            session.results("help-loaded"))
            session.focus(window)
            session.xdotool("key", "Tab")
            self.assertEqual(session.result("typed"), "focus")
            time.sleep(1)  # the engine's editor state follows the focus once the page is laid out
            session.xdotool("key", "F5")
            self.assertTrue(wait_for(lambda: session.results("typed") == ["focus", "F5"]),
                            session.results("typed"))
            time.sleep(0.5)
            self.assertEqual(len(session.results("help-loaded")), 2)

            # "close" goes through the page's unload and answers only with the exit event.
            self.step(session, app, "close")
            self.assertTrue(wait_for(lambda: self.events(session, "help")[-1:] ==
                                     [{"type": "exit"}]), session.results("event"))
            self.assertEqual(session.result("unload"), True)
            self.step(session, app, "again")
            session.result("done")
            self.assertEqual(self.events(session, "help"),
                             [{"type": "loadstart", "url": url}, {"type": "exit"}])
            self.assertEqual(session.results("answer"), [["unknown", "Invalid action"]])
            self.assertTrue(host.alive(), host.output())
            session.close_window(app.name)
            self.assertEqual(host.wait(), 0, host.output())

    def test_a_second_open_takes_the_events_and_the_first_window_goes_quiet(self):
        with hostlib.Session(window_manager=True) as session:
            app, host, base = self.start(session)
            self.step(session, app, "plain")
            session.result("plain")
            # Without a title of its own, the window is named by its address.
            session.window(base + "plain.html")
            self.step(session, app, "partner")
            self.assertTrue(wait_for(lambda: len(self.events(session, "partner")) >= 2),
                            session.results("event"))

            session.close_window(base + "plain.html")
            self.step(session, app, "close")
            self.assertTrue(wait_for(lambda: self.events(session, "partner")[-1:] ==
                                     [{"type": "exit"}]), session.results("event"))
            self.assertEqual(self.events(session, "plain"),
                             [{"type": "loadstart", "url": base + "plain.html"}])
            self.assertEqual(len(self.events(session, "partner")), 3)
            self.assertTrue(host.alive(), host.output())
            session.close_window(app.name)
            self.assertEqual(host.wait(), 0, host.output())

    def test_system_target_hands_only_web_addresses_to_the_desktop(self):
        with hostlib.Session() as session:
            launched = os.path.join(session.root, "launched.txt")
            recorder = os.path.join(session.root, "recorder.sh")
            with open(recorder, "w") as out:
                out.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> %s\n" % launched)
            os.chmod(recorder, stat.S_IRWXU)
            applications = os.path.join(session.env["XDG_DATA_HOME"], "applications")
            os.makedirs(applications)
            with open(os.path.join(applications, "recorder.desktop"), "w") as out:
                out.write(HANDLER % recorder)
            kinds = ["x-scheme-handler/" + scheme
                     for scheme in ("http", "https", "smb", "javascript", "file")] + ["text/plain"]
            with open(os.path.join(session.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as out:
                out.write("[Default Applications]\n" +
                          "".join("%s=recorder.desktop\n" % kind for kind in kinds))

            app, host, _ = self.start(session)
            self.step(session, app, "system")
            session.result("done")
            self.assertTrue(wait_for(lambda: os.path.exists(launched)), host.output())
            time.sleep(1)
            with open(launched) as recorded:
                self.assertEqual(recorded.read().splitlines(), ["http://127.0.0.1:9/form"])
            self.assertEqual(session.results("answer"), [])
            self.assertEqual(session.results("event"), [])
            self.assertIn("Refused to hand a URL of scheme 'smb'", self.logs_of(session))

            # The main window's close ends the program, whatever window is still open.
            self.step(session, app, "partner")
            session.window("Partner Form")
            session.close_window(app.name)
            self.assertEqual(host.wait(), 0, host.output())

    def test_standard_plugin_gets_loads_scripts_styles_and_its_window_hidden_and_shown(self):
        with hostlib.Session() as session:
            base = session.serve({"plain.html": PLAIN, "injected.js": INJECTED})
            files = pluginpage.standard_plugin_files(["cordova-plugin-inappbrowser"])
            unreachable = "http://127.0.0.1:%d/" % closed_port()
            files["index.html"] = STANDARD % (json.dumps(base), json.dumps(unreachable))
            app = session.install(CONFIG, files)
            host = session.start(app)
            self.assertTrue(session.result("ready"))
            self.step(session, app, "open")
            url = base + "plain.html"
            self.assertEqual(session.result("script"),
                             ["A page without a title.|undefined|undefined"])
            self.assertEqual(session.result("css"), ["rgb(1, 2, 3)"])
            self.assertEqual(session.result("injected"), "undefined")
            self.assertEqual(session.result("file"), [None])
            self.assertEqual(session.results("standard")[:2],
                             [{"type": "loadstart", "url": url}, {"type": "loadstop", "url": url}])

            self.step(session, app, "hide")
            self.assertEqual(session.result("visibility"), "hidden")
            self.step(session, app, "show")
            self.assertTrue(wait_for(lambda: session.results("visibility") == ["hidden", "visible"]),
                            session.results("visibility"))
            session.window(url)

            self.step(session, app, "close")
            self.assertTrue(wait_for(lambda: {"type": "exit"} in session.results("standard")),
                            session.results("standard"))
            self.step(session, app, "unreachable")
            self.assertTrue(wait_for(lambda: any(e["type"] == "loaderror"
                                                 for e in session.results("standard"))),
                            session.results("standard"))
            error = [e for e in session.results("standard") if e["type"] == "loaderror"][0]
            self.assertEqual(error["url"], unreachable)
            self.assertIsInstance(error["code"], int)
            self.assertTrue(error["message"], error)
            self.assertEqual(session.results("page-error"), [])
            session.close_window(app.name)
            self.assertEqual(host.wait(), 0, host.output())

    def logs_of(self, session):
        text = ""
        for name in glob.glob(os.path.join(session.data_dir, "**", "cordova_cef*.log"),
                              recursive=True):
            with open(name, errors="replace") as log:
                text += log.read()
        return text

if __name__ == "__main__":
    unittest.main()
