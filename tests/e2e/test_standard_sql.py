"""cordova-sqlite-storage's own JavaScript on the host's cordova.js, run as its published specs run
it: infinite parameters, more parameters than placeholders, texts without a statement, and the
insertId and rowsAffected of writes. Beside it, the host's own contract through
`_cordovaNative.exec` answers the same statements."""

import json
import unittest

import hostlib
import pluginpage
import test_standard_plugins

SETUP = [
    "CREATE TABLE data (value)",
    "CREATE TABLE pair (id INTEGER PRIMARY KEY, a, b)",
    "CREATE TABLE tt1 (data)",
    "CREATE TABLE tt2 (data)",
    "INSERT INTO tt2 VALUES ('extra1')",
    "INSERT INTO tt2 VALUES ('extra2')",
    "CREATE TRIGGER t1 AFTER INSERT ON tt1 BEGIN INSERT INTO tt2 VALUES (datetime('now')); END",
    "CREATE TABLE tt (data1 NUMERIC UNIQUE, data2 TEXT)",
]

# name -> (statement, parameters, what the standard client answers). Parameters and values that
# JSON cannot carry are written as their JavaScript text: "Infinity", "-Infinity", "NaN".
RANGE = {"error": {"code": 0, "message": "column index out of range"}}
NO_STATEMENT = {"error": {"code": 0, "message": "not an error"}}
CASES = [
    ("typeofInfinity", "SELECT TYPEOF(?) AS t, ? AS v, UPPER(?) AS u, LOWER(-?) AS l",
     ["Infinity"] * 4, {"rows": [{"t": "real", "v": "Infinity", "u": "INF", "l": "-inf"}]}),
    ("typeofMinusInfinity", "SELECT TYPEOF(?) AS t, ? AS v, ABS(?) AS a", ["-Infinity"] * 3,
     {"rows": [{"t": "real", "v": "-Infinity", "a": "Infinity"}]}),
    ("storeInfinity", "INSERT INTO data VALUES (?)", ["Infinity"], {"insertId": 1, "rowsAffected": 1}),
    ("storeMinusInfinity", "INSERT INTO data VALUES (?)", ["-Infinity"],
     {"insertId": 2, "rowsAffected": 1}),
    ("storeNaN", "INSERT INTO data VALUES (?)", ["NaN"], {"insertId": 3, "rowsAffected": 1}),
    ("stored", "SELECT value AS v, TYPEOF(value) AS t FROM data ORDER BY rowid", [],
     {"rows": [{"v": "Infinity", "t": "real"}, {"v": "-Infinity", "t": "real"},
               {"v": None, "t": "null"}]}),
    ("nineE999", "SELECT ABS(?) AS a, -ABS(?) AS m", ["9e999", "9e999"],
     {"rows": [{"a": "Infinity", "m": "-Infinity"}]}),
    ("extraText", "INSERT INTO pair (a, b) VALUES (?,?)", ["first", "second", "third"], RANGE),
    ("extraReal", "INSERT INTO pair (a, b) VALUES (?,?)", ["first", "second", 3.5], RANGE),
    ("extraNull", "INSERT INTO pair (a, b) VALUES (?,?)", ["first", "second", None], RANGE),
    ("extraInSelect", "SELECT ? AS one", [1, 2], RANGE),
    ("fewerParameters", "INSERT INTO pair (a, b) VALUES (?,?)", ["only"],
     {"insertId": 1, "rowsAffected": 1}),
    ("pairs", "SELECT a, b FROM pair", [], {"rows": [{"a": "only", "b": None}]}),
    ("emptyText", "", [], NO_STATEMENT),
    ("semicolon", ";", [], NO_STATEMENT),
    ("commentOnly", "-- nothing to run", [], NO_STATEMENT),
    # SQLite's changes(): the row the trigger inserts is not counted (the plugin's own native
    # sides count it, and answer 2).
    ("triggered", "INSERT INTO tt1 VALUES (?)", ["test-value"], {"insertId": 1, "rowsAffected": 1}),
    ("ignoreFirst", "INSERT OR IGNORE INTO tt VALUES (?,?)", [101, "Alice"],
     {"insertId": 1, "rowsAffected": 1}),
    ("ignoreSecond", "INSERT OR IGNORE INTO tt VALUES (?,?)", [102, "Betty"],
     {"insertId": 2, "rowsAffected": 1}),
    ("ignored", "INSERT OR IGNORE INTO tt VALUES (?,?)", [102, "Carol"],
     {"insertId": None, "rowsAffected": 0}),
    ("nothingInserted", "INSERT INTO tt SELECT * FROM tt WHERE 0", [],
     {"insertId": None, "rowsAffected": 0}),
]

# What the host itself answers where the standard client leaves "insertId" out.
NATIVE_INSERTS = {"ignored": {"insertId": 2, "rowsAffected": 0},
                  "nothingInserted": {"insertId": 2, "rowsAffected": 0}}

SCRIPT = """
// Values JSON cannot carry, as their JavaScript text and back.
var SPECIAL = { 'Infinity': Infinity, '-Infinity': -Infinity, 'NaN': NaN };
function decoded(v) { return typeof v === 'string' && v in SPECIAL ? SPECIAL[v] : v; }
function encoded(v) { return typeof v === 'number' && !isFinite(v) ? String(v) : v; }
function rowsOf(rs) {
  var rows = [];
  for (var i = 0; i < rs.rows.length; i++) {
    var row = {}, item = rs.rows.item(i);
    for (var k in item) row[k] = encoded(item[k]);
    rows.push(row);
  }
  return rows;
}
function standard(db, c) {
  return new Promise(function (ok) {
    db.executeSql(c[1], c[2].map(decoded), function (rs) {
      ok(rs.rows.length ? { rows: rowsOf(rs) }
                        : { insertId: rs.insertId === undefined ? null : rs.insertId, rowsAffected: rs.rowsAffected });
    }, function (e) { ok({ error: { code: e.code, message: e.message } }); });
  });
}
run('sql', async function () {
  var db = await new Promise(function (ok, fail) {
    sqlitePlugin.openDatabase({ name: 'standard.db', location: 'default' }, ok, fail);
  });
  await new Promise(function (ok, fail) { db.sqlBatch(SETUP, ok, fail); });
  var got = { standard: {}, native: {} };
  for (var i = 0; i < CASES.length; i++) got.standard[CASES[i][0]] = await standard(db, CASES[i]);

  // The host's own contract, on a database of its own.
  await call('SQLitePlugin', 'open', [{ name: 'native.db' }]);
  var executes = SETUP.map(function (s) { return { sql: s, params: [] }; }).concat(CASES.map(function (c) {
    return { sql: c[1], params: c[2].map(function (v) {
      return v === 'Infinity' || v === '-Infinity' ? { real: v } : v === 'NaN' ? null : v;
    }) };
  }));
  var entries = await call('SQLitePlugin', 'executeSqlBatch', [{ dbargs: { dbname: 'native.db' }, executes: executes }]);
  entries.slice(SETUP.length).forEach(function (entry, i) {
    var result = entry.result;
    if (result.rows) result = { rows: result.rows.map(function (row) {
      var r = {};
      for (var k in row) r[k] = encoded(row[k]);
      return r;
    }) };
    got.native[CASES[i][0]] = entry.type === 'error' ? { error: result.message } : result;
  });
  return got;
});
"""


class StandardSqlTest(unittest.TestCase):
    def test_the_standard_client_gets_its_own_answers(self):
        with hostlib.Session() as session:
            files = pluginpage.standard_plugin_files(("cordova-sqlite-storage",))
            files.update({"index.html": test_standard_plugins.PAGE,
                          "page.js": test_standard_plugins.page_helpers(),
                          "test.js": "var SETUP = %s, CASES = %s;\n%s" % (
                              json.dumps(SETUP), json.dumps(CASES), SCRIPT)})
            app = session.install(pluginpage.config("Standard SQL", ["SQLitePlugin"]), files)
            host = session.start(app)
            got = pluginpage.outcome(session, host, "sql")

            for name, statement, params, expected in CASES:
                with self.subTest(name, statement=statement, params=params):
                    answer = got["standard"][name]
                    if "error" in expected:
                        self.assertEqual(answer["error"]["code"], expected["error"]["code"])
                        self.assertIn(expected["error"]["message"], answer["error"]["message"])
                    else:
                        self.assertEqual(answer, expected)

            # Direct callers: the same errors as the connection's error text, an INSERT's
            # "insertId" whether it inserted or not, an infinity sent as {"real": "Infinity"}.
            native = got["native"]
            for name, _, _, expected in CASES:
                with self.subTest("native " + name):
                    if name in NATIVE_INSERTS:
                        self.assertEqual(native[name], NATIVE_INSERTS[name])
                    elif "error" in expected:
                        self.assertEqual(native[name], {"error": expected["error"]["message"]})
                    else:
                        self.assertEqual(native[name], expected)

            self.assertEqual(session.results("page-error"), [])
            session.close_window(app.name)
            self.assertEqual(host.wait(), 0, host.output())


if __name__ == "__main__":
    unittest.main()
