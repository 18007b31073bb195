"""Every text the page stores comes back unchanged: texts holding U+0000, the line separators
and the directional marks are bound, written and answered byte for byte, in a small answer and
in one large enough to travel apart from its message. A write statement that begins with blanks
or a comment is answered as a write. A failed statement reaches the standard SQL client with
its SQLError code. The first open of a new database logs no failed backup, a real failure does."""

import glob
import json
import os
import shutil
import unittest

import hostlib
import pluginpage

# Each text with what SQLite's HEX() gives for its UTF-8 bytes.
TEXTS = [
    ("a\u0000cd", "61006364"),
    ("x\u2028y", "78E280A879"),
    ("x\u2029y", "78E280A979"),
    ("\u202aembedded\u202c", "E280AA656D626564646564E280AC"),
    ("\u202bמים\u202c", "E280ABD79ED799D79DE280AC"),
    ("\u202dforced\u202e", "E280AD666F72636564E280AE"),
    ("\u0627\u200f\u2029\u0000", "D8A7E2808FE280A900"),
]

# The statements as the page may write them, each with the answer it must get.
STATEMENTS = [
    ("INSERT INTO t(v) VALUES ('plain')", {"insertId": 1, "rowsAffected": 1}),
    (" INSERT INTO t(v) VALUES ('blank')", {"insertId": 2, "rowsAffected": 1}),
    ("\nUPDATE t SET v = v || '!' WHERE id = 1", {"rowsAffected": 1}),
    ("/* c */ INSERT INTO t(v) VALUES ('comment')", {"insertId": 3, "rowsAffected": 1}),
    ("-- c\nDELETE FROM t WHERE id = 3", {"rowsAffected": 1}),
    ("\t/* a */ -- b\n  update t SET v = 'x' WHERE id > 1", {"rowsAffected": 1}),
    ("/* INSERT */ SELECT count(*) AS n FROM t", {"rows": [{"n": 2}]}),
    # No statement to run: SQLite's "not an error" for running nothing.
    ("-- only a comment", {"error": {"message": "not an error", "sqliteCode": 0}}),
]

SCRIPT = """
var TEXTS = %s, STATEMENTS = %s;
function codes(text) { return Array.from(text).map(function (c) { return c.codePointAt(0); }); }
function batch(executes) {
  return call('SQLitePlugin', 'executeSqlBatch', [{ dbargs: { dbname: 'bytes.db' }, executes: executes }]);
}
run('bytes', async function () {
  await call('SQLitePlugin', 'open', [{ name: 'bytes.db' }]);
  await batch([{ sql: 'CREATE TABLE s (id INTEGER PRIMARY KEY, v TEXT)', params: [] },
               { sql: 'CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)', params: [] }]);
  var got = { texts: [], statements: [] };
  for (var i = 0; i < TEXTS.length; i++) {
    var text = TEXTS[i][0];
    var r = await batch([
      { sql: 'SELECT HEX(?) AS bound', params: [text] },
      { sql: 'INSERT INTO s(v) VALUES (?)', params: [text] },
      { sql: 'SELECT HEX(v) AS stored, v FROM s WHERE id = ?', params: [r2id(i)] },
      { sql: 'SELECT v || hex(zeroblob(40000)) AS v FROM s WHERE id = ?', params: [r2id(i)] }]);
    var large = r[3].result.rows[0].v;
    got.texts.push({ bound: r[0].result.rows[0].bound, stored: r[2].result.rows[0].stored,
                     answered: codes(r[2].result.rows[0].v),
                     large: [codes(large.slice(0, large.length - 80000)), large.length - text.length] });
  }
  for (var j = 0; j < STATEMENTS.length; j++) {
    var entry = (await batch([{ sql: STATEMENTS[j], params: [], qid: j }]))[0];
    got.statements.push([entry.type, entry.result]);
  }
  var root = (await call('File', 'requestFileSystem', [1, 0])).root.nativeURL;
  var file = await call('File', 'getFile', [root, 'bytes.txt', { create: true }]);
  var joined = TEXTS.map(function (t) { return t[0].replace(/\\u0000/g, ''); }).join('|');
  got.written = await call('File', 'write', [file.nativeURL, joined, 0, false]);
  got.read = codes(await call('File', 'readAsText', [file.nativeURL, 'UTF-8', 0, 1000]));
  got.joined = codes(joined);
  return got;
});
function r2id(i) { return i + 1; }
"""


# The standard client's own JavaScript, through cordova.js: a statement that fails gets the
# standard SQLError code, and stored texts come back whole.
STANDARD_SCRIPT = """
var TEXTS = %s;
function executeSql(db, sql, params) {
  return new Promise(function (resolve) {
    db.transaction(function (tx) {
      tx.executeSql(sql, params, function (tx, rs) {
        var rows = [];
        for (var i = 0; i < rs.rows.length; i++) rows.push(rs.rows.item(i));
        resolve({ rows: rows, rowsAffected: rs.rowsAffected });
      }, function (tx, error) {
        resolve({ code: error.code, message: error.message });
        return false;
      });
    });
  });
}
run('standard', async function () {
  var db = await new Promise(function (ok, fail) {
    sqlitePlugin.openDatabase({ name: 'client.db', location: 'default' }, ok, fail);
  });
  var got = {};
  await executeSql(db, 'CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT UNIQUE NOT NULL)', []);
  got.syntax = await executeSql(db, 'SELEKT 1', []);
  got.missing = await executeSql(db, 'SELECT * FROM nowhere', []);
  await executeSql(db, 'INSERT INTO t(v) VALUES (?)', ['once']);
  got.unique = await executeSql(db, 'INSERT INTO t(v) VALUES (?)', ['once']);
  got.notNull = await executeSql(db, 'INSERT INTO t(v) VALUES (NULL)', []);
  got.blankInsert = await executeSql(db, ' INSERT INTO t(v) VALUES (?)', ['twice']);
  for (var i = 0; i < TEXTS.length; i++)
    await executeSql(db, 'INSERT INTO t(v) VALUES (?)', [TEXTS[i][0]]);
  got.texts = (await executeSql(db, 'SELECT v FROM t WHERE id > 2 ORDER BY id', [])).rows
    .map(function (row) { return Array.from(row.v).map(function (c) { return c.codePointAt(0); }); });
  return got;
});
"""


def code_points(text):
    return [ord(c) for c in text]


def diagnostic_log(session):
    text = ""
    for name in glob.glob(os.path.join(session.data_dir, "**", "cordova_cef*.log"),
                          recursive=True):
        with open(name, errors="replace") as log:
            text += log.read()
    return text


class StoredBytesTest(unittest.TestCase):
    def test_texts_are_bound_written_and_answered_unchanged(self):
        with hostlib.Session() as session:
            script = SCRIPT % (json.dumps(TEXTS), json.dumps([s for s, _ in STATEMENTS]))
            app, host = pluginpage.start(session, "Bytes", ["SQLitePlugin", "File"], script)
            got = pluginpage.outcome(session, host, "bytes", timeout=40)
            session.close_window(app.name)
            self.assertEqual(host.wait(), 0, host.output())
            with open(os.path.join(session.data_dir, "fs", "persistent", "bytes.txt"), "rb") as f:
                on_disk = f.read()

        for (text, hexed), answer in zip(TEXTS, got["texts"]):
            with self.subTest(text=text):
                self.assertEqual(answer, {"bound": hexed, "stored": hexed,
                                          "answered": code_points(text),
                                          "large": [code_points(text), 80000]})
        for (sql, expected), (kind, result) in zip(STATEMENTS, got["statements"]):
            with self.subTest(sql=sql):
                self.assertEqual([kind, result], ["error", expected["error"]] if "error" in expected
                                 else ["success", expected])

        joined = "|".join(text.replace("\u0000", "") for text, _ in TEXTS)
        self.assertEqual(got["joined"], code_points(joined))
        self.assertEqual(got["written"], len(joined.encode()))
        self.assertEqual(got["read"], code_points(joined))
        self.assertEqual(on_disk, joined.encode())

    def test_the_standard_client_gets_sql_error_codes_and_its_texts_whole(self):
        with hostlib.Session() as session:
            files = pluginpage.standard_plugin_files()
            files.update({"index.html": pluginpage.PAGE % ("Client", "Client"),
                          "test.js": STANDARD_SCRIPT % json.dumps(TEXTS)})
            app = session.install(pluginpage.config("Client", ["File", "Device", "SQLitePlugin"]),
                                  files)
            host = session.start(app)
            got = pluginpage.outcome(session, host, "standard", timeout=40)
            session.close_window(app.name)
            self.assertEqual(host.wait(), 0, host.output())

        failures = {"syntax": (5, "syntax error"), "missing": (5, "no such table: nowhere"),
                    "unique": (6, "UNIQUE constraint failed: t.v"),
                    "notNull": (6, "NOT NULL constraint failed: t.v")}
        for name, (code, message) in failures.items():
            with self.subTest(failure=name):
                self.assertEqual(got[name]["code"], code, got[name])
                self.assertIn(message, got[name]["message"])
        self.assertEqual(got["blankInsert"], {"rows": [], "rowsAffected": 1})
        self.assertEqual(got["texts"], [code_points(text) for text, _ in TEXTS])

    def test_a_new_database_logs_no_failed_backup_and_a_failed_one_does(self):
        script = """run('opened', async function () {
          return await attempt('SQLitePlugin', 'open', [{ name: 'survey.db' }]);
        });"""
        with hostlib.Session() as session:
            app, host = pluginpage.start(session, "Backups", ["SQLitePlugin"], script)
            self.assertEqual(pluginpage.outcome(session, host, "opened"), {"ok": "OK"})
            session.close_window(app.name)
            self.assertEqual(host.wait(), 0, host.output())
            first_start = diagnostic_log(session)

            # Where the day's copies belong now lies a plain file: the next open cannot copy.
            backups = os.path.join(session.data_dir, "db", "DBBackups", "survey.db")
            shutil.rmtree(backups)
            with open(backups, "w") as blocker:
                blocker.write("not a folder")
            host = session.start(app)
            self.assertTrue(hostlib.wait_for(lambda: len(session.results("opened")) == 2, 45),
                            host.output())
            self.assertEqual(session.results("opened")[1], {"value": {"ok": "OK"}})
            session.close_window(app.name)
            self.assertEqual(host.wait(), 0, host.output())
            both_starts = diagnostic_log(session)

        self.assertNotIn("Failed to copy file", first_start)
        self.assertNotIn("[error]", first_start)
        self.assertEqual(both_starts.count("Failed to copy file"), 1, both_starts)


if __name__ == "__main__":
    unittest.main()
