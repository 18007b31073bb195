"""Long calls from a page in the real host: a download that stalls on an HTTP server on
127.0.0.1 leaves the other plugins answering at once, and the part it wrote goes when a killed
host is started again; a query that never ends does not keep the host alive once the window is
closed."""

import http.server
import json
import os
import signal
import threading
import time
import unittest

import hostlib
import pluginpage

STALLED_SCRIPT = """
run('stalled', async function () {
  var fs = await call('File', 'requestFileSystem', [1, 0]);
  var progress = await new Promise(function (resolve, reject) {
    cordova.exec(resolve, reject, 'FileTransfer', 'download',
                 [SERVER + '/stalled', fs.root.nativeURL + '/stalled.bin']);
  });
  var waits = [];
  for (var i = 0; i < 5; i++) {
    var asked = performance.now();
    await call('Device', 'getDeviceInfo', []);
    waits.push(performance.now() - asked);
  }
  return { progress: progress, waits: waits };
});
"""

AFTER_KILL_SCRIPT = """
run('restarted', async function () {
  await call('FileTransfer', 'no such action', []).catch(function () {});
  return 'started';
});
"""

ENDLESS_SCRIPT = """
run('querying', async function () {
  await call('SQLitePlugin', 'open', [{ name: 'endless.db' }]);
  cordova.exec(null, null, 'SQLitePlugin', 'executeSqlBatch', [{ dbargs: { dbname: 'endless.db' },
      executes: [{ sql: 'CREATE TABLE started (x)', params: [], qid: 1 },
                 { sql: 'WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) ' +
                        'SELECT count(*) FROM n', params: [], qid: 2 }] }]);
  return 'sent';
});
"""


class _StallingServer(http.server.ThreadingHTTPServer):
    """Sends 70,000 of the 150,000 bytes it announces, then nothing until released."""

    def __init__(self):
        super().__init__(("127.0.0.1", 0), _StallingHandler)
        self.release = threading.Event()
        threading.Thread(target=self.serve_forever, daemon=True).start()

    @property
    def url(self):
        return "http://127.0.0.1:%d" % self.server_address[1]


class _StallingHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Length", "150000")
        self.end_headers()
        self.wfile.write(b"s" * 70000)
        self.wfile.flush()
        self.server.release.wait(60)

    def log_message(self, *args):
        pass


class LongCallsTest(unittest.TestCase):
    def test_a_stalled_download_holds_up_no_other_call_and_its_part_goes_after_a_kill(self):
        server = _StallingServer()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        self.addCleanup(server.release.set)
        with hostlib.Session() as session:
            script = "var SERVER = %s;\n%s" % (json.dumps(server.url), STALLED_SCRIPT)
            app, host = pluginpage.start(session, "Stalled",
                                         ["File", "FileTransfer", "Device"], script)
            got = pluginpage.outcome(session, host, "stalled")
            self.assertEqual(got["progress"]["loaded"], 65536)
            self.assertLess(max(got["waits"]), 1000, got["waits"])  # generous: a busy machine

            persistent = os.path.join(session.data_dir, "fs", "persistent")
            parts = [name for name in os.listdir(persistent) if name.endswith(".part")]
            self.assertEqual(len(parts), 1, os.listdir(persistent))
            host.terminate(signal.SIGKILL)
            host.wait()
            self.assertEqual(os.listdir(persistent), parts)

            with open(os.path.join(app.www, "test.js"), "w") as out:
                out.write(AFTER_KILL_SCRIPT)
            host = session.start(app)
            self.assertEqual(pluginpage.outcome(session, host, "restarted"), "started")
            self.assertEqual(os.listdir(persistent), [])
            session.close_window(app.name)
            self.assertEqual(host.wait(), 0, host.output())

    def test_closing_the_window_during_an_endless_query_ends_the_host_within_2_seconds(self):
        with hostlib.Session() as session:
            app, host = pluginpage.start(session, "Endless", ["SQLitePlugin"], ENDLESS_SCRIPT)
            self.assertEqual(pluginpage.outcome(session, host, "querying"), "sent")
            # The table written just before the query is on disk: the query runs.
            database = os.path.join(session.data_dir, "db", "endless.db")
            self.assertTrue(hostlib.wait_for(lambda: os.path.getsize(database) > 0), host.output())
            session.close_window(app.name)
            closed = time.monotonic()
            self.assertEqual(host.wait(timeout=30), 0, host.output())
            self.assertLess(time.monotonic() - closed, 2)


if __name__ == "__main__":
    unittest.main()
