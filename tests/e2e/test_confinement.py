"""A page that tries to read past its sandbox: FileTransfer "download" of /etc/passwd, of the
database key file and of the master-key file from file: URLs, File reads of the key file, and
SQL that attaches a database outside the database folder or loads an extension, and SQL that
would leave the rows in plain text (a new database attached with KEY '', an export), move the
temporary files or take a code pointer. Each fails with one answer, as does the local copy of a
missing file; a copy inside the sandbox and an attach of an encrypted database inside the database
folder still work."""

import json
import os
import subprocess
import unittest

import hostlib
import pluginpage

SCRIPT = """
function once(service, action, args) {
  // Every answer the call gets, reported after a pause long enough for a second one to come.
  return new Promise(function (resolve) {
    var answers = [];
    var keep = function (kind) { return function (m) { answers.push([kind, m]); }; };
    cordova.exec(keep('ok'), keep('error'), service, action, args);
    setTimeout(function () { resolve(answers); }, 500);
  });
}
function sql(statements) {
  return call('SQLitePlugin', 'executeSqlBatch', [{ dbargs: { dbname: 'app.db' },
      executes: statements.map(function (s, i) { return { sql: s, params: [], qid: i }; }) }]);
}
run('confined', async function () {
  var fs = await call('File', 'requestFileSystem', [1, 0]);
  var root = fs.root.nativeURL;
  await call('SQLitePlugin', 'open', [{ name: 'app.db' }]);
  var sources = ['file:///etc/passwd', 'file://' + DATA + '/db/db_access.bin', 'file://' + MASTER_KEY];
  var downloads = [];
  for (var source of sources) downloads.push(await once('FileTransfer', 'download', [source, root + '/stolen']));
  await call('File', 'write', [root + '/own.txt', 'mine', 0, false]);
  var own = await once('FileTransfer', 'download', [root + '/own.txt', root + '/copy.txt']);
  var missing = await once('FileTransfer', 'download', [root + '/missing.txt', root + '/copy.txt']);
  var keyRead = await once('File', 'readAsText', ['file://' + DATA + '/db/db_access.bin', 'UTF-8']);
  var outside = await sql(["ATTACH '" + OUTSIDE + "' AS e KEY ''",
                           "SELECT load_extension('mod_spatialite')"]);
  var plain = await sql(['CREATE TABLE secrets (body TEXT)', "INSERT INTO secrets VALUES ('s')",
                         "ATTACH '" + DATA + "/db/plain.db' AS p KEY ''",
                         'CREATE TABLE p.copy AS SELECT * FROM secrets',
                         "SELECT sqlcipher_export('p')",
                         "PRAGMA temp_store_directory = '" + OUTSIDE_DIR + "'",
                         "SELECT hex(fts3_tokenizer('simple'))"]);
  var inside = await sql(["ATTACH '" + DATA + "/db/archive.db' AS a KEY 'own'",
                          'CREATE TABLE a.more (body TEXT)', "INSERT INTO a.notes VALUES ('kept')",
                          'SELECT body FROM a.notes']);
  return { downloads: downloads, own: own, missing: missing, keyRead: keyRead, outside: outside, plain: plain, inside: inside };
});
"""


class ConfinementTest(unittest.TestCase):
    def test_no_plugin_reads_past_the_sandbox(self):
        with hostlib.Session() as session:
            outside = os.path.join(session.root, "outside.db")
            master_key = os.path.join(session.env["XDG_CONFIG_HOME"], "PlexaroDesktop",
                                      "database-master.key")
            outside_dir = os.path.join(session.root, "elsewhere")
            os.makedirs(os.path.join(session.data_dir, "db"))
            subprocess.run([os.path.join(hostlib.BUILD_DIR, "tests", "encrypted_database"),
                            os.path.join(session.data_dir, "db", "archive.db"), "own",
                            "CREATE TABLE notes (body TEXT);"], check=True)
            script = "var DATA = %s, MASTER_KEY = %s, OUTSIDE = %s, OUTSIDE_DIR = %s;\n%s" % (
                json.dumps(session.data_dir), json.dumps(master_key), json.dumps(outside),
                json.dumps(outside_dir), SCRIPT)
            app, host = pluginpage.start(session, "Confined",
                                         ["File", "FileTransfer", "SQLitePlugin"], script)
            got = pluginpage.outcome(session, host, "confined")

            for answers in got["downloads"]:
                self.assertEqual(len(answers), 1, answers)
                self.assertEqual((answers[0][0], answers[0][1]["code"]), ("error", 1), answers)
            self.assertFalse(os.path.exists(os.path.join(session.data_dir, "fs", "persistent",
                                                         "stolen")))
            self.assertTrue(os.path.isfile(master_key), "the key the page went for exists")
            self.assertEqual([kind for kind, _ in got["own"]], ["ok"])
            # A failed local copy answers once, with its own error and no "Invalid action".
            self.assertEqual(len(got["missing"]), 1, got["missing"])
            self.assertEqual(got["missing"][0][1]["code"], 2)
            self.assertEqual(got["keyRead"], [["error", 1]])  # FileError.NOT_FOUND_ERR

            self.assertEqual([r["type"] for r in got["outside"]], ["error", "error"], got["outside"])
            self.assertIn("not authorized", got["outside"][0]["result"]["message"])
            self.assertFalse(os.path.exists(outside))
            self.assertEqual([r["type"] for r in got["plain"]],
                             ["success"] * 2 + ["error"] * 5, got["plain"])
            self.assertFalse(os.path.exists(os.path.join(session.data_dir, "db", "plain.db")))
            self.assertEqual([r["type"] for r in got["inside"]], ["success"] * 4, got["inside"])
            self.assertEqual(got["inside"][3]["result"]["rows"], [{"body": "kept"}])
            archive = os.path.join(session.data_dir, "db", "archive.db")
            with open(archive, "rb") as attached:
                self.assertNotEqual(attached.read(16), b"SQLite format 3\0")

            session.close_window(app.name)
            self.assertEqual(host.wait(), 0, host.output())


if __name__ == "__main__":
    unittest.main()
