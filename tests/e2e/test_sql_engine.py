"""The SQL a page can use: today's SQLite (its version), JSON, FTS5, a window function, UPSERT, a
math function, REGEXP and R*Tree answer as SQLite documents them, in an encrypted database. What
the engine keeps from the page: double-quoted text is a name, and no function reads files."""

import unittest

import hostlib
import pluginpage

SCRIPT = """
function sql(statements) {
  return call('SQLitePlugin', 'executeSqlBatch', [{ dbargs: { dbname: 'engine.db' },
      executes: statements.map(function (s, i) { return { sql: s, params: [], qid: i }; }) }]);
}
run('engine', async function () {
  await call('SQLitePlugin', 'open', [{ name: 'engine.db' }]);
  var results = await sql([
    'SELECT sqlite_version() AS version',
    `SELECT json_extract('{"a": [1, {"b": "x"}]}', '$.a[1].b') AS b, '{"n": 5}' ->> '$.n' AS n`,
    'CREATE VIRTUAL TABLE docs USING fts5(body)',
    "INSERT INTO docs VALUES ('the quick brown fox'), ('a lazy dog'), ('quick quick thinking')",
    "SELECT body FROM docs WHERE docs MATCH 'quick' ORDER BY rank",
    'SELECT column1 AS x, sum(column1) OVER (ORDER BY column1) AS running FROM (VALUES (1), (2), (3))',
    'CREATE TABLE counts(word TEXT PRIMARY KEY, n INTEGER)',
    "INSERT INTO counts VALUES ('fox', 1) ON CONFLICT(word) DO UPDATE SET n = n + 1",
    "INSERT INTO counts VALUES ('fox', 1) ON CONFLICT(word) DO UPDATE SET n = n + 1",
    'SELECT word, n FROM counts',
    'SELECT sqrt(16) AS root, pow(2, 10) AS power, round(pi(), 4) AS pi',
    "SELECT 'abc123' REGEXP '^[a-z]+[0-9]+$' AS yes, 'abc' REGEXP '[0-9]' AS no",
    'CREATE VIRTUAL TABLE boxes USING rtree(id, minX, maxX)',
    'INSERT INTO boxes VALUES (1, 0, 10), (2, 20, 30)',
    'SELECT id FROM boxes WHERE minX <= 5 AND maxX >= 5',
    'SELECT "no such thing"',
    "SELECT readfile('/etc/passwd')",
  ]);
  return results;
});
"""


class SqlEngineTest(unittest.TestCase):
    def test_the_page_uses_todays_sql(self):
        with hostlib.Session() as session:
            app, host = pluginpage.start(session, "Engine", ["SQLitePlugin"], SCRIPT)
            got = pluginpage.outcome(session, host, "engine")
            rows = [r["result"].get("rows") for r in got]

            version = rows[0][0]["version"]
            self.assertGreaterEqual(tuple(int(p) for p in version.split(".")), (3, 53, 0), version)
            self.assertEqual(rows[1], [{"b": "x", "n": 5}])
            self.assertEqual(rows[4], [{"body": "quick quick thinking"},
                                       {"body": "the quick brown fox"}])
            self.assertEqual(rows[5], [{"x": 1, "running": 1}, {"x": 2, "running": 3},
                                       {"x": 3, "running": 6}])
            self.assertEqual(rows[9], [{"word": "fox", "n": 2}])
            self.assertEqual(rows[10], [{"root": 4.0, "power": 1024.0, "pi": 3.1416}])
            self.assertEqual(rows[11], [{"yes": 1, "no": 0}])
            self.assertEqual(rows[14], [{"id": 1}])
            self.assertEqual([r["type"] for r in got[:15]], ["success"] * 15, got)

            self.assertEqual(got[15]["type"], "error")
            self.assertIn("no such column", got[15]["result"]["message"])
            self.assertEqual(got[16]["type"], "error")
            self.assertIn("no such function: readfile", got[16]["result"]["message"])

            session.close_window(app.name)
            self.assertEqual(host.wait(), 0, host.output())


if __name__ == "__main__":
    unittest.main()
