"""Answers as the page meets them: the host's delivery script against the literal call statements
it used to send, compared argument by argument in the page (types, own keys, prototypes, code
units), one answer at a time and all in one batch, through the real queue and web extension."""

import json
import os
import unittest

import hostlib

DEPTH = 1000  # jsoncpp's nesting limit: the deepest arguments a plugin reads

# (name, action, the answer's JSON text as a plugin writes it)
CASES = [
    ("proto key", "ok", '{"__proto__":{"x":1},"y":2}'),
    ("null proto", "ok", '{"__proto__":null,"a":[]}'),
    ("nested proto", "keep", '[{"a":{"__proto__":[1,2]}},{"__proto__":"text"}]'),
    ("proto as a value", "ok", '{"k":"__proto__","__proto__ ":1}'),
    ("line separators", "ok", '"a\u2028b\u2029c"'),
    ("separator keys", "error", '{"\u2028":"\u2029","\\u2028":1}'),
    ("nul", "ok", '["nul\\u0000end","\\u0000"]'),
    ("lone surrogates", "ok", '["\\ud800","x\\udc00y","\\udbff","\\ud83d\\ude00"]'),
    ("surrogate keys", "keep", '{"\\ud800":1,"\\udfff":2}'),
    ("escapes", "ok", '"\\"\\\\\\/\\b\\f\\n\\r\\t\\u007f"'),
    ("numbers", "error", "[-0,0,1e400,-1e400,5e-324,1.7976931348623157e308,9007199254740993]"),
    ("duplicate keys", "ok", '{"a":1,"a":2,"b":{"c":1,"c":[3]}}'),
    ("arrays at the limit", "ok", "[" * (DEPTH - 1) + "]" * (DEPTH - 1)),
    ("objects at the limit", "keep", '{"a":' * (DEPTH - 1) + "null" + "}" * (DEPTH - 1)),
    ("plain text", "ok", '"Grüße – 日本 \U0001F600"'),
]

CONFIG = """<?xml version="1.0" encoding="utf-8"?>
<widget id="test.delivery" version="1.0.0"><name>Delivery</name><content src="index.html"/></widget>
"""

INDEX = """<!DOCTYPE html>
<html><head><title>Delivery</title><script src="report.js"></script><script>
var CASES = %s;
var received = {}, waiting = {};
function describe(value) {
  if (value === null) return 'null';
  if (typeof value === 'string') {
    var units = [];
    for (var i = 0; i < value.length; ++i) units.push(value.charCodeAt(i));
    return ['string', units];
  }
  if (typeof value === 'number') return ['number', Object.is(value, -0) ? '-0' : String(value)];
  if (typeof value !== 'object') return [typeof value, String(value)];
  var prototype = Object.getPrototypeOf(value);
  return ['object',
          prototype === Object.prototype ? 'Object' : prototype === Array.prototype ? 'Array'
            : describe(prototype),
          Object.getOwnPropertyNames(value).map(function (key) {
            return [describe(key), describe(value[key])];
          })];
}
window.cordova = { callbackFromNative: function (id, success, status, args, keep) {
  (received[id] = received[id] || []).push(
    JSON.stringify([typeof success, success, typeof status, status, describe(args), typeof keep, keep]));
  if (waiting[id]) waiting[id]();
  // A callback that throws stops none of the answers after it.
  if (id === 'batch0') throw new Error('the first callback fails');
} };
function flush(id) {
  return new Promise(function (resolve) {
    waiting[id] = resolve;
    _cordovaNative.exec('Probe', 'flush', id, '[]');
  });
}
// The statement the host used to send for this answer, run as a script of its own.
function literal(id, action, text) {
  var success = action !== 'error', status = success ? 1 : 9;
  (0, eval)("cordova.callbackFromNative('" + id + "'," + success + "," + status + ",[" + text +
            "\\n]," + (action === 'keep') + ");");
}
async function main() {
  CASES.forEach(function (c, i) { literal('old' + i, c[1], c[2]); });
  for (var i = 0; i < CASES.length; ++i) {
    _cordovaNative.exec('Probe', CASES[i][1], 'one' + i, CASES[i][2]);
    await flush('flushOne' + i);
  }
  CASES.forEach(function (c, i) { _cordovaNative.exec('Probe', c[1], 'batch' + i, c[2]); });
  await flush('flushBatch');
  report('compared', CASES.map(function (c, i) {
    var old = JSON.stringify(received['old' + i]);
    return { name: c[0], one: JSON.stringify(received['one' + i]) === old,
             batch: JSON.stringify(received['batch' + i]) === old,
             calls: (received['one' + i] || []).length };
  }));
  var proto = Object.getPrototypeOf(received.protoArgs[0]);
  report('proto', { x: proto.x, own: Object.getOwnPropertyNames(received.protoArgs[0]) });
}
var original = window.cordova.callbackFromNative;
window.cordova.callbackFromNative = function (id, success, status, args) {
  if (id === 'one0') received.protoArgs = args;
  return original.apply(this, arguments);
};
main().catch(function (e) { report('compared', String(e)); });
</script></head><body><h1>Delivery</h1></body></html>
"""


class DeliveryTest(unittest.TestCase):
    def test_the_page_gets_the_same_arguments_as_from_the_literal_statements(self):
        cases = json.dumps([list(case) for case in CASES])
        with hostlib.Session() as session:
            app = session.install(CONFIG, {"index.html": INDEX % cases})
            probe = os.path.join(hostlib.BUILD_DIR, "tests", "delivery_probe")
            session.start_command([probe, "file://" + os.path.join(app.www, "index.html")])
            compared = session.result("compared")
            self.assertIsInstance(compared, list, compared)
            self.assertEqual(
                [(c["name"], c["one"], c["batch"], c["calls"]) for c in compared],
                [(name, True, True, 1) for name, _, _ in CASES])
            # A "__proto__" key sets the prototype, as the object literal did.
            self.assertEqual(session.result("proto"), {"x": 1, "own": ["y"]})


if __name__ == "__main__":
    unittest.main()
