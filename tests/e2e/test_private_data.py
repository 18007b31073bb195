"""The diagnostic log holds what ran but none of the values the page bound, and the data folder
is its owner's alone under the usual umask: the folder 0700, its logs, databases, backups and key
file 0600, files left by an earlier version brought to those modes at start."""

import os
import stat
import unittest

import hostlib
import pluginpage

SECRETS = ["first-secret-text", "second-secret-text", "third-secret-text"]

SCRIPT = """
run('stored', async function () {
  await call('SQLitePlugin', 'open', [{ name: 'private.db' }]);
  var db = { dbname: 'private.db' };
  await call('SQLitePlugin', 'executeSqlBatch', [{ dbargs: db, executes: [
    { sql: 'CREATE TABLE notes (body TEXT, n INTEGER, extra)', params: [], qid: 1 },
    { sql: 'INSERT INTO notes VALUES (?, ?, ?)', params: ['%s', 42, null], qid: 2 }] }]);
  await call('SQLitePlugin', 'prepareStatement', [{ dbargs: db, identifier: 'ins',
    statement: 'INSERT INTO notes VALUES (?, ?, ?)' }]);
  await call('SQLitePlugin', 'execStatementsBatch', [{ dbargs: db, statement: 'ins',
    items: [[{ type: 'text', value: '%s' }, { type: 'integer', value: 1 }, { type: 'text', value: null }]] }]);
  var results = await call('SQLitePlugin', 'executeSqlBatch', [{ dbargs: db, executes: [
    { sql: 'SELECT count(*) AS n FROM notes WHERE body <> ?', params: ['%s'], qid: 3 }] }]);
  // Opened again, it has a file to back up: the day's copy.
  await call('SQLitePlugin', 'open', [{ name: 'private.db' }]);
  return results[0].result.rows[0].n;
});
""" % tuple(SECRETS)


def mode(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


def read(path):
    with open(path, encoding="utf-8", errors="replace") as file:
        return file.read()


def files_under(folder):
    for parent, _, names in os.walk(folder):
        for name in names:
            yield os.path.join(parent, name)


class PrivateData(unittest.TestCase):
    def test_log_holds_no_parameter_and_the_data_folder_is_private(self):
        previous = os.umask(0o022)
        try:
            with hostlib.Session() as session:
                # What an earlier version left, readable by everyone.
                old_log = os.path.join(session.data_dir, "logs", "cordova_cef00001.log")
                old_backup = os.path.join(session.data_dir, "db", "DBBackups", "old.db",
                                          "2020-01-01")
                for path in (old_log, old_backup):
                    os.makedirs(os.path.dirname(path))
                    with open(path, "w") as out:
                        out.write("earlier\n")
                    os.chmod(path, 0o644)
                os.chmod(session.data_dir, 0o755)

                app, host = pluginpage.start(session, "Private", ["SQLitePlugin"], SCRIPT)
                self.assertEqual(pluginpage.outcome(session, host, "stored"), 2)
                session.close_window(app.name)
                self.assertEqual(host.wait(), 0)

                data = session.data_dir
                logs = [os.path.join(data, name) for name in os.listdir(data)
                        if name.endswith(".log")] + list(files_under(os.path.join(data, "logs")))
                text = "".join(read(path) for path in logs)
                self.assertIn("INSERT INTO notes VALUES (?, ?, ?) with 3 parameters: "
                              "text, integer, null", text)
                for secret in SECRETS:
                    self.assertNotIn(secret, text)

                self.assertEqual(mode(data), 0o700)
                private = logs + list(files_under(os.path.join(data, "db")))
                names = [os.path.relpath(path, data) for path in private]
                for expected in ("db/private.db", "db/db_access.bin", "db/DBBackups/old.db/2020-01-01",
                                 "logs/cordova_cef00001.log"):
                    self.assertIn(expected, names)
                self.assertTrue(any(name.startswith("db/DBBackups/private.db/") for name in names))
                for path in private:
                    self.assertEqual(mode(path), 0o600, os.path.relpath(path, data))
        finally:
            os.umask(previous)


if __name__ == "__main__":
    unittest.main()
