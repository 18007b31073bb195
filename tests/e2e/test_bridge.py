"""The page's bridge in the real host: dispatch errors, the binding's shape and reach (frames whose
document the page wrote get one, sandboxed ones none), pop-ups that reach no plugin, and the end
of the process when the last window has closed."""

import os
import time
import unittest

import hostlib

CONFIG = """<?xml version="1.0" encoding="utf-8"?>
<widget id="test.bridge" version="1.0.0">
    <name>Bridge Test</name>
    <content src="index.html"/>
    <feature name="SplashScreen"><param name="cef-package" value="SplashScreen"/></feature>
    <feature name="PlexaroLogger"><param name="cef-package" value="PlexaroLogger"/></feature>
</widget>
"""

INDEX = """<!DOCTYPE html>
<html><head><title>Bridge</title>
<script src="report.js"></script>
<script src="cordova.js"></script>
<script>
var deliveries = [];
function binding() {
  var original = window._cordovaNative, exec = original.exec;
  window._cordovaNative = { exec: function () {} };
  try { original.exec = function () {}; } catch (e) {}
  delete window._cordovaNative;
  return { replaced: window._cordovaNative !== original, execReplaced: original.exec !== exec,
           frozen: Object.isFrozen(original),
           rawChannel: typeof (window.webkit && window.webkit.messageHandlers.cordovaNative) };
}
document.addEventListener('deviceready', function () {
  report('binding', binding());
  var original = cordova.callbackFromNative;
  cordova.callbackFromNative = function (id, success, status, args, keep) {
    deliveries.push([id, status, args[0]]);
    if (id.indexOf('Popup') === 0) report('stray', id);
    return original.apply(this, arguments);
  };
  var failures = { missing: [], unknown: [] };
  cordova.exec(null, function (m) { failures.missing.push(m); }, 'NoSuchService', 'act', []);
  cordova.exec(null, function (m) { failures.unknown.push(m); }, 'SplashScreen', 'nope', []);
  _cordovaNative.exec('SplashScreen', 'show', 'Three1');
  _cordovaNative.exec('ignored', 'SplashScreen', 'show', 'Five1', '[]');
  _cordovaNative.exec('SplashScreen', 'show', 'NotText1', 4);
  _cordovaNative.exec('SplashScreen', 'show', { toString: function () { return 'Object1'; } }, '[]');
  cordova.exec(null, null, 'PlexaroLogger', 'info', ['line from the main page']);
  cordova.exec(function () {
    // Calls run in order: every answer above has arrived, and a stray repeat of one of them
    // would come before the answer to one more call.
    cordova.exec(function () {
      report('dispatch', { failures: failures, deliveries: deliveries });
      window.open('popup.html', '_blank', 'width=320,height=200');
      window.open('popup.html?noopener', '_blank', 'noopener,width=320,height=200');
    }, null, 'SplashScreen', 'hide', []);
  }, null, 'SplashScreen', 'hide', []);
});
</script></head>
<body><h1>Bridge</h1><iframe src="frame.html"></iframe></body></html>
"""

FRAME = """<!DOCTYPE html><html><head><script src="report.js"></script></head><body><script>
report('frame', typeof window._cordovaNative);
</script></body></html>
"""

# Every channel a pop-up might find is tried with calls that would answer a callback of the
# main page or write a line to the web app's log.
POPUP = """<!DOCTYPE html><html><head><title>Popup</title><script src="report.js"></script></head>
<body><script>
var kind = location.search ? 'noopener' : 'normal', tried = [];
var calls = [['SplashScreen', 'show', 'Popup1', '[]'],
             ['PlexaroLogger', 'info', 'Popup2', '["line from a pop-up"]']];
var handlers = window.webkit && window.webkit.messageHandlers;
['cordovaNative', 'cordovaEditableFocus', '_cordovaNative', 'exec', 'cordova', 'bridge']
  .forEach(function (name) {
    var channel = handlers && handlers[name];
    if (!channel) return;
    tried.push(name);
    calls.forEach(function (call) {
      try { channel.postMessage(call); } catch (e) {}
      try { channel.postMessage(call.concat(['extra'])); } catch (e) {}
    });
  });
report('popup', { kind: kind, binding: typeof window._cordovaNative, tried: tried });
</script></body></html>
"""


# Calls fired at once, answered each once and in order; a callback that throws stops none of the
# answers after it.
FIRED = """<!DOCTYPE html>
<html><head><title>Fired</title>
<script src="report.js"></script>
<script src="cordova.js"></script>
<script>
var CALLS = 400, answered = [];
document.addEventListener('deviceready', function () {
  for (var i = 0; i < CALLS; ++i) {
    (function (n) {
      cordova.exec(function () {
        answered.push(n);
        if (n % 50 === 7) throw new Error('callback ' + n + ' fails');
        // A repeat of any call would come before the answer to one more.
        if (answered.length === CALLS)
          cordova.exec(function () { report('fired', answered); },
                       null, 'SplashScreen', 'show', []);
      }, null, 'SplashScreen', 'show', []);
    })(i);
  }
});
</script></head><body><h1>Fired</h1></body></html>
"""

# Frames whose documents the page writes: each tells whether it found a binding of its own and,
# if so, makes a call through it, whose answer comes to this page's runtime.
WRITTEN_FRAMES = """<!DOCTYPE html>
<html><head><title>Frames</title>
<script src="report.js"></script>
<script src="cordova.js"></script>
<script>
function probe(name) {
  return '<script>var binding = typeof window._cordovaNative;' +
    'if (window._cordovaNative) _cordovaNative.exec("SplashScreen", "show", "Frame' + name + '", "[]");' +
    'parent.postMessage({ name: "' + name + '", binding: binding }, "*");<' + '/script>';
}
function frame(sandbox) {
  var element = document.createElement('iframe');
  if (sandbox) element.setAttribute('sandbox', sandbox);
  return element;
}
document.addEventListener('deviceready', function () {
  var original = cordova.callbackFromNative;
  cordova.callbackFromNative = function (id, success) {
    if (id.indexOf('Frame') === 0) report('answered ' + id, success);
    return original.apply(this, arguments);
  };
  window.addEventListener('message', function (event) { report(event.data.name, event.data.binding); });
  var srcdoc = frame();
  srcdoc.srcdoc = probe('srcdoc');
  document.body.appendChild(srcdoc);
  var sandboxed = frame('allow-scripts');
  sandboxed.srcdoc = probe('sandboxed');
  document.body.appendChild(sandboxed);
  var open = frame('allow-scripts allow-same-origin');
  open.srcdoc = probe('sameOriginSandboxed');
  document.body.appendChild(open);
  var blank = frame();
  document.body.appendChild(blank);
  blank.contentDocument.open();
  blank.contentDocument.write(probe('blank'));
  blank.contentDocument.close();
});
</script></head><body><h1>Frames</h1></body></html>
"""


class BridgeTest(unittest.TestCase):
    def test_fired_calls_are_answered_once_each_in_order_past_a_throwing_callback(self):
        with hostlib.Session() as session:
            app = session.install(CONFIG, {"index.html": FIRED})
            session.start(app)
            self.assertEqual(session.result("fired"), list(range(400)))


    def test_frames_the_page_writes_get_a_binding_and_sandboxed_ones_none(self):
        with hostlib.Session() as session:
            app = session.install(CONFIG, {"index.html": WRITTEN_FRAMES})
            session.start(app)
            for name in ("srcdoc", "blank"):
                self.assertEqual(session.result(name), "object", name)
                self.assertTrue(session.result("answered Frame" + name), name)
            for name in ("sandboxed", "sameOriginSandboxed"):
                self.assertEqual(session.result(name), "undefined", name)
            self.assertEqual(session.results("answered Framesandboxed"), [])

    def test_bridge_binding_and_close_sequence(self):
        with hostlib.Session() as session:
            app = session.install(CONFIG, {"index.html": INDEX, "frame.html": FRAME,
                                           "popup.html": POPUP})
            host = session.start(app)

            self.assertEqual(session.result("binding"),
                             {"replaced": False, "execReplaced": False, "frozen": True,
                              "rawChannel": "undefined"})
            self.assertEqual(session.result("frame"), "object")

            dispatch = session.result("dispatch")
            self.assertEqual(dispatch["failures"],
                             {"missing": ["Class not found"], "unknown": ["Invalid action"]})
            statuses = {id: status for id, status, _ in dispatch["deliveries"]}
            self.assertEqual(sorted(statuses.values()).count(2), 1)
            self.assertEqual(sorted(statuses.values()).count(7), 1)
            self.assertEqual(statuses.get("Five1"), 1)
            for dropped in ("Three1", "NotText1", "Object1"):
                self.assertNotIn(dropped, statuses)
            self.assertEqual(len(dispatch["deliveries"]), 5)  # with the two "hide" calls

            session.result("popup")
            session.window("Popup")
            deadline = time.monotonic() + 60
            while len(session.results("popup")) < 2 and time.monotonic() < deadline:
                time.sleep(0.05)
            popups = {report["kind"]: report for report in session.results("popup")}
            self.assertEqual(sorted(popups), ["noopener", "normal"])
            for report in popups.values():
                self.assertEqual(report["binding"], "undefined")
            # The opener's user content offers a pop-up no channel at all.
            self.assertEqual(popups["normal"]["tried"], [])

            session.close_window(app.name)
            with self.assertRaises(Exception):
                host.wait(timeout=1.5)
            self.assertTrue(host.alive(), "the process ended while a pop-up was open")

            session.close_windows("Popup")
            self.assertEqual(host.wait(timeout=10), 0, host.output())

            self.assertEqual(session.results("stray"), [])
            with open(os.path.join(session.data_dir, "fs", "Temp", "logs.txt")) as logs:
                lines = logs.read()
            self.assertIn("line from the main page", lines)
            self.assertNotIn("pop-up", lines)


if __name__ == "__main__":
    unittest.main()
