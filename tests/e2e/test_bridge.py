"""The page's bridge in the real host: dispatch errors, the binding's shape and reach, and the
end of the process when the last window has closed."""

import unittest

import hostlib

CONFIG = """<?xml version="1.0" encoding="utf-8"?>
<widget id="test.bridge" version="1.0.0">
    <name>Bridge Test</name>
    <content src="index.html"/>
    <feature name="SplashScreen"><param name="cef-package" value="SplashScreen"/></feature>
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
           frozen: Object.isFrozen(original) };
}
document.addEventListener('deviceready', function () {
  report('binding', binding());
  var original = cordova.callbackFromNative;
  cordova.callbackFromNative = function (id, success, status, args, keep) {
    deliveries.push([id, status, args[0]]);
    return original.apply(this, arguments);
  };
  var failures = { missing: [], unknown: [] };
  cordova.exec(null, function (m) { failures.missing.push(m); }, 'NoSuchService', 'act', []);
  cordova.exec(null, function (m) { failures.unknown.push(m); }, 'SplashScreen', 'nope', []);
  _cordovaNative.exec('SplashScreen', 'show', 'Three1');
  _cordovaNative.exec('ignored', 'SplashScreen', 'show', 'Five1', '[]');
  var channel = window.webkit.messageHandlers.cordovaNative;
  channel.postMessage('junk');
  channel.postMessage([1, 2, 3, 4]);
  channel.postMessage(['SplashScreen', 'show', 'Raw3']);
  channel.postMessage(['SplashScreen', 'show', 'Raw5', '[]', 'extra']);
  channel.postMessage(['SplashScreen', 'show', 'Raw4', '[]']);
  cordova.exec(function () {
    // Calls run in order: every answer above has arrived; wait for stray repeats.
    setTimeout(function () {
      report('dispatch', { failures: failures, deliveries: deliveries });
      window.open('popup.html', '_blank', 'width=320,height=200');
    }, 300);
  }, null, 'SplashScreen', 'hide', []);
});
</script></head>
<body><h1>Bridge</h1><iframe src="frame.html"></iframe></body></html>
"""

FRAME = """<!DOCTYPE html><html><head><script src="report.js"></script></head><body><script>
report('frame', typeof window._cordovaNative);
</script></body></html>
"""

POPUP = """<!DOCTYPE html><html><head><title>Popup</title><script src="report.js"></script></head>
<body><script>
report('popup', typeof window._cordovaNative);
</script></body></html>
"""


class BridgeTest(unittest.TestCase):
    def test_bridge_binding_and_close_sequence(self):
        with hostlib.Session() as session:
            app = session.install(CONFIG, {"index.html": INDEX, "frame.html": FRAME,
                                           "popup.html": POPUP})
            host = session.start(app)

            self.assertEqual(session.result("binding"),
                             {"replaced": False, "execReplaced": False, "frozen": True})
            self.assertEqual(session.result("frame"), "object")

            dispatch = session.result("dispatch")
            self.assertEqual(dispatch["failures"],
                             {"missing": ["Class not found"], "unknown": ["Invalid action"]})
            statuses = {id: status for id, status, _ in dispatch["deliveries"]}
            self.assertEqual(sorted(statuses.values()).count(2), 1)
            self.assertEqual(sorted(statuses.values()).count(7), 1)
            self.assertEqual(statuses.get("Five1"), 1)
            self.assertEqual(statuses.get("Raw4"), 1)
            for dropped in ("Three1", "Raw3", "Raw5"):
                self.assertNotIn(dropped, statuses)
            self.assertEqual(len(dispatch["deliveries"]), 5)

            self.assertEqual(session.result("popup"), "undefined")
            popup = session.window("Popup")
            session.close_window(app.name)
            with self.assertRaises(Exception):
                host.wait(timeout=1.5)
            self.assertTrue(host.alive(), "the process ended while a pop-up was open")

            session.close_window("Popup")
            self.assertEqual(host.wait(timeout=10), 0, host.output())
            self.assertTrue(popup)


if __name__ == "__main__":
    unittest.main()
