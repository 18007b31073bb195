"""SQL calls from a page in the real host: a statement that never ends holds up only its own
database, while Device and another database answer within a second; and whatever the order of
open, close, delete and batches, every call is answered exactly once, and the calls of one
database in the order they were made."""

import json
import unittest

import hostlib
import pluginpage

ENDLESS = ("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
           "SELECT count(*) FROM n")

ENDLESS_SCRIPT = """
function batch(dbname, sql) {
  return call('SQLitePlugin', 'executeSqlBatch',
              [{ dbargs: { dbname: dbname }, executes: [{ sql: sql, params: [], qid: 1 }] }]);
}
async function timed(promise) {
  var asked = performance.now();
  await promise;
  return performance.now() - asked;
}
run('endless', async function () {
  await call('SQLitePlugin', 'open', [{ name: 'endless.db' }]);
  await call('SQLitePlugin', 'open', [{ name: 'other.db' }]);
  // Device's start (its first call) is not what is measured.
  await call('Device', 'getDeviceInfo', []);
  var endlessAnswered = false;
  batch('endless.db', ENDLESS).then(function () { endlessAnswered = true; },
                                    function () { endlessAnswered = true; });
  var device = [], other = [];
  for (var i = 0; i < 5; i++) {
    device.push(await timed(call('Device', 'getDeviceInfo', [])));
    other.push(await timed(batch('other.db', 'SELECT ' + i + ' AS x')));
  }
  return { device: device, other: other, endlessAnswered: endlessAnswered };
});
"""

# A seeded random sequence of calls on two databases, sent without waiting. The page counts every
# answer by callback id, and the order in which each database's calls are answered.
INTERLEAVING_SCRIPT = """
function random(seed) {
  return function () {
    seed = (seed + 0x6D2B79F5) | 0;
    var t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
var answers = {}, answeredInOrder = {}, databaseOf = {};
var callbackFromNative = cordova.callbackFromNative;
cordova.callbackFromNative = function (callbackId) {
  answers[callbackId] = (answers[callbackId] || 0) + 1;
  if (databaseOf[callbackId]) answeredInOrder[databaseOf[callbackId]].push(callbackId);
  return callbackFromNative.apply(this, arguments);
};
var nextId = 0;
// A direct call; `dbname` when its answer must come in that database's order.
function send(action, args, dbname) {
  return new Promise(function (resolve) {
    var callbackId = 'Mixed' + nextId++;
    if (dbname) databaseOf[callbackId] = dbname;
    cordova.callbacks[callbackId] = { success: resolve, fail: resolve };
    _cordovaNative.exec('SQLitePlugin', action, callbackId, JSON.stringify(args));
  });
}
function executes(sql) {
  return [{ sql: sql, params: [], qid: 1 }];
}
var KINDS = [
  function (db) { return send('open', [{ name: db }], db); },
  function (db) { return send('close', [{ path: db }]); },
  // The standard client's close, as the runtime carries it out.
  function (db) { return new Promise(function (resolve) {
    cordova.exec(resolve, resolve, 'SQLitePlugin', 'close', [{ path: db }]); }); },
  function (db) { return send('delete', [{ path: db }], db); },
  function (db) { return send('executeSqlBatch', [{ dbargs: { dbname: db },
    executes: executes('CREATE TABLE IF NOT EXISTS t (v)') }], db); },
  function (db) { return send('executeSqlBatch', [{ dbargs: { dbname: db },
    executes: executes('INSERT INTO t VALUES (1)').concat(
      executes('SELECT count(*) AS n FROM t')) }], db); },
  function (db) { return send('executeBatchTransaction', [{ dbargs: { dbname: db },
    executes: executes('BEGIN').concat(executes('DELETE FROM t'), executes('COMMIT')) }], db); }
];
var DATABASES = ['a.db', 'b.db'];
run('interleaved', async function () {
  var seeds = {};
  for (var seed = 1; seed <= 3; seed++) {
    var next = random(seed), sent = {}, pending = [];
    DATABASES.forEach(function (db) { sent[db] = []; answeredInOrder[db] = []; });
    for (var i = 0; i < 150; i++) {
      var db = DATABASES[Math.floor(next() * DATABASES.length)];
      var first = nextId;
      pending.push(KINDS[Math.floor(next() * KINDS.length)](db));
      if (nextId > first && databaseOf['Mixed' + first]) sent[db].push('Mixed' + first);
    }
    // The standard client: open, and close at once.
    pending.push(new Promise(function (resolve) {
      var db = sqlitePlugin.openDatabase({ name: 'client.db', location: 'default' },
        function () { resolve('opened'); }, function (e) { resolve('open failed: ' + e.message); });
      db.close(function () {}, function () {});
    }));
    var settled = await Promise.all(pending);
    // Whatever is still to come for a database comes before an answer sent after it.
    for (var d = 0; d < DATABASES.length; d++)
      await send('executeSqlBatch',
                 [{ dbargs: { dbname: DATABASES[d] }, executes: executes('SELECT 1') }]);
    var counts = {};
    Object.keys(answers).forEach(function (id) {
      counts[answers[id]] = (counts[answers[id]] || 0) + 1;
    });
    seeds[seed] = { counts: counts, clientOpen: settled[settled.length - 1],
                    inOrder: DATABASES.every(function (db) {
                      return JSON.stringify(sent[db]) === JSON.stringify(answeredInOrder[db]); }) };
  }
  return seeds;
});
"""


class DatabaseCallsTest(unittest.TestCase):
    def test_an_endless_statement_holds_up_neither_device_nor_another_database(self):
        with hostlib.Session() as session:
            script = "var ENDLESS = %s;\n%s" % (json.dumps(ENDLESS), ENDLESS_SCRIPT)
            app, host = pluginpage.start(session, "Endless beside", ["SQLitePlugin", "Device"],
                                         script)
            got = pluginpage.outcome(session, host, "endless")
            self.assertFalse(got["endlessAnswered"], got)
            self.assertLess(max(got["device"]), 1000, got)
            self.assertLess(max(got["other"]), 1000, got)
            session.close_window(app.name)
            self.assertEqual(host.wait(timeout=60), 0, host.output())

    def test_every_call_is_answered_once_whatever_the_order_of_open_close_delete_and_batches(self):
        with hostlib.Session() as session:
            files = pluginpage.standard_plugin_files()
            files.update({"index.html": pluginpage.PAGE % ("Interleaved", "Interleaved"),
                          "test.js": INTERLEAVING_SCRIPT})
            app = session.install(pluginpage.config(
                "Interleaved", ["File", "Device", "SQLitePlugin"]), files)
            host = session.start(app)
            # Each open of a closed or deleted database derives its key afresh (PBKDF2, 256,000
            # rounds): on a crowded machine the sequences take minutes.
            got = pluginpage.outcome(session, host, "interleaved", timeout=480)
            # The page got here: every call was answered. None twice, and each database's
            # in the order they were made.
            for seed, outcome in got.items():
                with self.subTest(seed=seed):
                    self.assertEqual(list(outcome["counts"]), ["1"], outcome)
                    self.assertTrue(outcome["inOrder"], outcome)
                    self.assertEqual(outcome["clientOpen"], "opened", outcome)
            session.close_window(app.name)
            self.assertEqual(host.wait(timeout=60), 0, host.output())


if __name__ == "__main__":
    unittest.main()
