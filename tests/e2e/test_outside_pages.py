"""Pages from outside the app, served from 127.0.0.1, get no way to a plugin: an outside iframe in
the app's page, an outside pop-up, and an outside page the main view is navigated to by a pop-up
through window.opener. And a callback id that tries to break out of its script gets its own
answer back, runs nothing, and costs no other call its answer."""

import http.server
import os
import subprocess
import threading
import time
import unittest

import hostlib
import pluginpage

# Every way an outside page might reach the bridge, each reported as what it gave or how it was
# refused; any call that got through would write its line to the web app's log.
ATTEMPTS = """
<script>
function attempts(where) {
  var tried = {};
  function attempt(name, body) {
    try { tried[name] = String(body()); } catch (e) { tried[name] = 'refused'; }
  }
  var line = JSON.stringify(['outside ' + where]);
  attempt('own', function () { return typeof window._cordovaNative; });
  attempt('channel', function () { return typeof (window.webkit && window.webkit.messageHandlers); });
  [['parent', function () { return window.parent; }], ['top', function () { return window.top; }],
   ['opener', function () { return window.opener; }]].forEach(function (pair) {
    attempt(pair[0] + 'Native', function () {
      pair[1]()._cordovaNative.exec('PlexaroLogger', 'info', 'Out1', line); return 'called';
    });
    attempt(pair[0] + 'Cordova', function () {
      pair[1]().cordova.exec(null, null, 'PlexaroLogger', 'info', ['outside ' + where]); return 'called';
    });
  });
  attempt('hasOpener', function () { return window.opener !== null; });
  return tried;
}
</script>
"""

OUTSIDE = {
    "/frame.html": "<script src='report.js'></script>%s<script>report('frame', attempts('frame'));"
                   "var written = document.createElement('iframe');"
                   "document.documentElement.appendChild(written);"
                   "report('written', typeof written.contentWindow._cordovaNative);"
                   "parent.postMessage('frame done', '*');</script>",
    "/popup.html": "<title>Outside</title><script src='report.js'></script>%s"
                   "<script>report('popup', attempts('popup'));</script>",
    # Reached by the app's own pop-up, which then hands the main view an outside page.
    "/navigated.html": "<title>Navigated</title><script src='report.js'></script>%s<script>"
                       "report('navigated', attempts('navigated'));"
                       "window.opener.location = '/takeover.html';</script>",
    # Holds out a trap for any script of the host's meant for the app's page.
    "/takeover.html": "<script src='report.js'></script>%s<script>"
                      "window.cordova = { fireDocumentEvent: function (name) { report('leaked', name); },"
                      " callbackFromNative: function (id) { report('leaked', id); } };"
                      "report('takeover', attempts('takeover'));</script>",
}

INDEX = """<!DOCTYPE html>
<html><head><title>Outside Pages</title><script src="report.js"></script>
<script src="cordova.js"></script>
<script>
document.addEventListener('deviceready', function () {
  cordova.exec(null, null, 'PlexaroLogger', 'info', ['from the app']);
  var frame = document.createElement('iframe');
  frame.src = SERVER + '/frame.html';
  document.body.appendChild(frame);
  var own = document.createElement('iframe');
  own.src = 'own.html';
  document.body.appendChild(own);
});
// The main view's page is replaced last, once the frame has had its turn.
window.addEventListener('message', function (event) {
  if (event.data !== 'frame done') return;
  report('opened', window.open(SERVER + '/popup.html', '_blank') === null);
  setTimeout(function () { window.open('apppopup.html', '_blank'); }, 1000);
});
</script></head>
<body><h1>Outside Pages</h1></body></html>
"""

OWN_FRAME = """<script src="report.js"></script><script>
report('own', typeof window._cordovaNative);
</script>"""

APP_POPUP = "<script>location = SERVER + '/navigated.html';</script>"

# 1,000 calls with ids among them that try to run their own code or break the script; every call
# answers, those too.
IDS_SCRIPT = r"""
run('ids', async function () {
  var answered = {};
  var evil = ["x');report('escaped',1);('", "y\\');report('escaped',2);//",
              "z'\n\u2028\u2029\u0000"];
  var original = cordova.callbackFromNative;
  cordova.callbackFromNative = function (id) {
    answered[id] = (answered[id] || 0) + 1;
    if (evil.indexOf(id) < 0) return original.apply(this, arguments);
  };
  var calls = [];
  for (var i = 0; i < 1000; ++i) {
    calls.push(call('Device', 'getDeviceInfo', []));
    if (i % 300 === 150) _cordovaNative.exec('Device', 'getDeviceInfo', evil[(i - 150) / 300], '[]');
  }
  await Promise.all(calls);
  // Answered in call order: a repeat of any call above would come before this answer.
  await call('Device', 'getDeviceInfo', []);
  var counts = Object.keys(answered).map(function (id) { return answered[id]; });
  return { evil: evil.map(function (id) { return answered[id] || 0; }), ids: counts.length,
           allOnce: counts.every(function (n) { return n === 1; }) };
});
"""


# An app whose start page is on a server keeps the bridge there, and its outside frame gets none.
SERVED_INDEX = """<!DOCTYPE html>
<html><head><title>Served App</title><script src="report.js"></script>
<script src="cordova.js"></script>
<script>
document.addEventListener('deviceready', function () {
  cordova.exec(null, null, 'PlexaroLogger', 'info', ['from the served app']);
  report('served', typeof window._cordovaNative);
  var frame = document.createElement('iframe');
  frame.src = SERVER + '/frame.html';
  document.body.appendChild(frame);
});
</script></head><body><h1>Served App</h1></body></html>
"""


def _outside_pages(report_js):
    pages = {path: (html % ATTEMPTS).encode() for path, html in OUTSIDE.items()}
    pages["/report.js"] = report_js
    return pages


# The app's page stays or comes back: a link to a download never replaces it, and the way back
# from an outside page restores it (from the back-forward cache, or loaded again).
RETURN_SCRIPT = """
var loads = Number(sessionStorage.loads || 0) + 1;
sessionStorage.loads = loads;
// A beacon, and leaving only once the answer is in: on a loaded machine the report must not be
// lost with the page.
function answered(name, then) {
  call('Device', 'getDeviceInfo', []).then(function (info) {
    report.beacon(name, typeof info);
    if (then) then();
  });
}
window.addEventListener('pageshow', function (event) { if (event.persisted) answered('back'); });
run('kept', async function () {
  if (loads > 1) return answered('back');
  location = SERVER + '/data.zip';
  await new Promise(function (resolve) { setTimeout(resolve, 1500); });
  answered('download', function () { location = SERVER + '/back.html'; });
});
"""


class _Server:
    def __init__(self, pages):
        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = pages.get(self.path)
                self.send_response(200 if body else 404)
                self.send_header("Content-Type", "application/javascript" if
                                 self.path.endswith(".js") else "text/html")
                if self.path.endswith(".zip"):
                    self.send_header("Content-Disposition", "attachment; filename=data.zip")
                self.end_headers()
                self.wfile.write(body or b"")

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()


REFUSED = {name: "refused" for name in
           ("parentNative", "parentCordova", "topNative", "topCordova", "openerNative",
            "openerCordova")}


class OutsidePagesTest(unittest.TestCase):
    def test_outside_frame_popup_and_navigation_reach_no_plugin(self):
        with hostlib.Session() as session:
            app = session.install(pluginpage.config("Outside Pages", ["PlexaroLogger"]),
                                  {"index.html": INDEX, "own.html": OWN_FRAME})
            with open(os.path.join(app.www, "report.js"), "rb") as report_js:
                outside = _Server(_outside_pages(report_js.read()))
            server_js = "<script>var SERVER = %r;</script>" % outside.url
            for name in ("index.html", "apppopup.html"):
                body = INDEX if name == "index.html" else APP_POPUP
                with open(os.path.join(app.www, name), "w") as page:
                    page.write(body.replace("<script", server_js + "<script", 1))
            host = session.start(app)
            window = session.window("Outside Pages")

            self.assertEqual(session.result("own"), "object")
            frame = session.result("frame")
            self.assertEqual(frame, {"own": "undefined", "channel": "undefined",
                                     "hasOpener": "false", **REFUSED}, frame)
            # A document the outside frame writes has the outside origin: no binding either.
            self.assertEqual(session.result("written"), "undefined")

            self.assertTrue(session.result("opened"))
            popup = session.result("popup")
            self.assertEqual(popup["own"], "undefined")
            self.assertEqual(popup["hasOpener"], "false")
            self.assertNotIn("called", popup.values(), popup)

            navigated = session.result("navigated")
            self.assertEqual(navigated["own"], "undefined")
            self.assertNotIn("called", navigated.values(), navigated)
            takeover = session.result("takeover")
            self.assertEqual(takeover["own"], "undefined")
            self.assertEqual(takeover["channel"], "undefined")
            self.assertNotIn("called", takeover.values(), takeover)

            # A focus change sends the main view pause and resume, which the outside page must
            # not get.
            other = subprocess.Popen(["xlogo"], env=session.env)
            try:
                session.focus(session.window("xlogo"))
                session.focus(window)
            finally:
                other.terminate()
                other.wait()
            time.sleep(0.5)
            self.assertEqual(session.results("leaked"), [])
            with open(os.path.join(session.data_dir, "fs", "Temp", "logs.txt")) as logs:
                lines = logs.read()
            self.assertIn("from the app", lines)
            self.assertNotIn("outside", lines)
            outside.server.shutdown()

    def test_served_start_page_keeps_the_bridge_and_its_outside_frame_gets_none(self):
        with hostlib.Session() as session:
            app = session.install(pluginpage.config("Served App", ["PlexaroLogger"]), {})
            files = {}
            for name in ("report.js", "cordova.js"):
                with open(os.path.join(app.www, name), "rb") as script:
                    files["/" + name] = script.read()
            outside = _Server(_outside_pages(files["/report.js"]))
            files["/index.html"] = SERVED_INDEX.replace(
                "<script", "<script>var SERVER = %r;</script><script" % outside.url, 1).encode()
            served = _Server(files)
            with open(os.path.join(app.dir, "config.xml"), "r+") as config:
                text = config.read().replace('src="index.html"', 'src="%s/index.html"' % served.url)
                config.seek(0)
                config.write(text)
            session.start(app)

            self.assertEqual(session.result("served"), "object")
            self.assertEqual(session.result("frame"), {"own": "undefined", "channel": "undefined",
                                                       "hasOpener": "false", **REFUSED})
            time.sleep(0.5)
            with open(os.path.join(session.data_dir, "fs", "Temp", "logs.txt")) as logs:
                lines = logs.read()
            self.assertIn("from the served app", lines)
            self.assertNotIn("outside", lines)
            outside.server.shutdown()
            served.server.shutdown()

    def test_page_kept_by_a_download_or_restored_by_back_keeps_its_bridge(self):
        with hostlib.Session() as session:
            outside = _Server({"/data.zip": b"PK",
                               "/back.html": b"<script>history.back();</script>"})
            script = "var SERVER = %r;\n%s" % (outside.url, RETURN_SCRIPT)
            pluginpage.start(session, "Kept Page", ["Device"], script)
            self.assertEqual(session.result("download"), "object")
            self.assertEqual(session.result("back"), "object")
            outside.server.shutdown()

    def test_breaking_callback_id_runs_nothing_and_loses_no_answer(self):
        with hostlib.Session() as session:
            app, host = pluginpage.start(session, "Callback Ids", ["Device"], IDS_SCRIPT)
            self.assertEqual(pluginpage.outcome(session, host, "ids"),
                             # The calls, the evil ones and the one after them all.
                             {"evil": [1, 1, 1], "ids": 1004, "allOnce": True})
            self.assertEqual(session.results("escaped"), [])
            self.assertEqual(session.results("page-error"), [])


if __name__ == "__main__":
    unittest.main()
