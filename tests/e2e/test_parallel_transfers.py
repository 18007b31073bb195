"""Many FileTransfer calls at once from a page in the real host, against servers on 127.0.0.1:
parallel downloads, round after round, each with its progress in order and its file intact;
parallel uploads that fail; and thousands of downloads from a server that never answers, which
cost few threads, leave Device answering, and end when the window closes.

stalled_downloads(count) is also the benchmark's (bench/stalled_transfers.py)."""

import json
import os
import resource
import selectors
import socket
import threading
import unittest

import hostlib
import pluginpage
import testserver

PAYLOAD = bytes(i % 253 for i in range(1 << 20))
BLOCK = 65536

SCRIPT = """
// Every answer of one download, in the order they came, once the last one has.
function download(source, target) {
  return new Promise(function (resolve) {
    var answers = [];
    cordova.exec(function (message) {
      answers.push(message);
      if (!(message && 'lengthComputable' in message)) resolve({ answers: answers });
    }, function (error) { answers.push(error); resolve({ answers: answers, failed: true }); },
    'FileTransfer', 'download', [source, target]);
  });
}

// Settles with the final answer, past the progress.
function upload(args) {
  return new Promise(function (resolve) {
    cordova.exec(function (message) { if (!(message && 'lengthComputable' in message)) resolve({ ok: message }); },
                 function (error) { resolve({ error: error }); }, 'FileTransfer', 'upload', args);
  });
}

function downloads(root, count, size, name) {
  var all = [];
  for (var i = 0; i < count; ++i)
    all.push(download(SERVER + '/payload/' + size, root + '/' + name + '/' + i + '.bin'));
  return Promise.all(all);
}

run('transfers', async function () {
  var fs = await call('File', 'requestFileSystem', [1, 0]);
  var root = fs.root.nativeURL;
  var pairs = [];
  for (var round = 0; round < 20; ++round)
    pairs.push(await downloads(root, 2, 1048576, 'round' + round));
  var crowd = await downloads(root, 200, 262144, 'crowd');
  await call('File', 'write', [root + '/upload.bin', 'observations', 0, false]);
  var uploads = [];
  for (var u = 0; u < 40; ++u) {
    var server = u % 2 ? REFUSING : SERVER + '/refuse';
    uploads.push(upload([root + '/upload.bin', server, 'f', 'n', 'text/plain', {}]));
  }
  return { root: root, pairs: pairs, crowd: crowd, uploads: await Promise.all(uploads) };
});
"""

STALLED_SCRIPT = """
run('stalled', async function () {
  var fs = await call('File', 'requestFileSystem', [1, 0]);
  var ended = [];
  for (var i = 0; i < COUNT; ++i) {
    cordova.exec(null, function (error) { ended.push(error.code); }, 'FileTransfer', 'download',
                 [STALLED + '/form/' + i, fs.root.nativeURL + '/stalled/' + i + '.bin']);
  }
  // Until the test has seen every download reach the server.
  await fetch(SERVER + '/go');
  var asked = performance.now();
  await call('Device', 'getDeviceInfo', []);
  return { deviceMs: performance.now() - asked, ended: ended.length };
});
"""


CORS = [("Access-Control-Allow-Origin", "*")]


class _Server(testserver.Server):
    # Room for every connection of the crowd at once: past a full backlog the kernel resets.
    request_queue_size = 1024

    def __init__(self):
        self.go = threading.Event()
        super().__init__(_Handler)


class _Handler(testserver.Handler):

    def do_GET(self):
        if self.path.startswith("/payload/"):
            self.answer(200, PAYLOAD[:int(self.path.split("/")[2])], CORS)
        elif self.path == "/go":
            self.server.go.wait(120)
            self.answer(200, b"go", CORS)
        else:
            self.answer(404, b"", CORS)

    def do_POST(self):
        self.rfile.read(int(self.headers["Content-Length"]))
        self.answer(500, b"refused", CORS)


class StalledServer:
    """Takes every connection and its request, and never answers."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4096)
        self.url = "http://127.0.0.1:%d" % self.listener.getsockname()[1]
        self.connections = []
        self._lock = threading.Lock()
        self._stop = False
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def count(self):
        with self._lock:
            return len(self.connections)

    def _serve(self):
        selector = selectors.DefaultSelector()
        selector.register(self.listener, selectors.EVENT_READ)
        while not self._stop:
            for key, _ in selector.select(0.5):
                if key.fileobj is self.listener:
                    connection, _ = self.listener.accept()
                    selector.register(connection, selectors.EVENT_READ)
                    with self._lock:
                        self.connections.append(connection)
                elif not key.fileobj.recv(65536):
                    selector.unregister(key.fileobj)
        selector.close()

    def close(self):
        self._stop = True
        self._thread.join()
        for connection in self.connections:
            connection.close()
        self.listener.close()


def refused_url():
    """An address on 127.0.0.1 where nothing listens."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return "http://127.0.0.1:%d/upload" % probe.getsockname()[1]


def process_status(pid):
    """Threads and VmRSS (kB) of a process, from /proc/<pid>/status."""
    with open("/proc/%d/status" % pid) as status:
        fields = dict(line.split(":", 1) for line in status)
    return int(fields["Threads"]), int(fields["VmRSS"].split()[0])


def stalled_downloads(count):
    """Starts `count` downloads from a server that never answers; once all have reached it,
    returns the host's threads, its RSS in kB, how long Device took to answer, how many downloads
    had ended by then, and whether closing the window ended the host with exit code 0 and left
    no file behind."""
    # A socket each on both sides: the host inherits the limit.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    wanted = 2 * count + 1024
    if soft != resource.RLIM_INFINITY and soft < wanted:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(wanted, hard), hard))
    server = _Server()
    stalled = StalledServer()
    try:
        with hostlib.Session() as session:
            script = "var SERVER = %s, STALLED = %s, COUNT = %d;\n%s" % (
                json.dumps(server.url), json.dumps(stalled.url), count, STALLED_SCRIPT)
            app, host = pluginpage.start(session, "Stalled", ["File", "FileTransfer", "Device"],
                                         script)
            if not hostlib.wait_for(lambda: stalled.count() >= count, 120):
                raise AssertionError("%d of %d downloads reached the server\n%s"
                                     % (stalled.count(), count, host.output()))
            threads, rss = process_status(host.process.pid)
            server.go.set()
            got = pluginpage.outcome(session, host, "stalled", timeout=60)
            session.close_window(app.name)
            code = host.wait(timeout=60)
            left = os.listdir(os.path.join(session.data_dir, "fs", "persistent"))
            return {"threads": threads, "rss_kb": rss, "device_ms": got["deviceMs"],
                    "ended_early": got["ended"], "exit_code": code, "left": left,
                    "output": host.output()}
    finally:
        server.go.set()
        server.shutdown()
        server.server_close()
        stalled.close()


class ParallelTransferTest(unittest.TestCase):
    def test_parallel_downloads_keep_their_order_and_failing_uploads_all_answer(self):
        server = _Server()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        with hostlib.Session() as session:
            script = "var SERVER = %s, REFUSING = %s;\n%s" % (
                json.dumps(server.url), json.dumps(refused_url()), SCRIPT)
            app, host = pluginpage.start(session, "Parallel", ["File", "FileTransfer"], script)
            got = pluginpage.outcome(session, host, "transfers", timeout=240)
            persistent = os.path.join(session.data_dir, "fs", "persistent")

            for round_number, pair in enumerate(got["pairs"]):
                self._check(pair, 1 << 20, persistent, "round%d" % round_number)
            self._check(got["crowd"], 1 << 18, persistent, "crowd")

            for number, upload in enumerate(got["uploads"]):
                error = upload["error"]
                expected = (3, 0) if number % 2 else (3, 500)
                self.assertEqual((error["code"], error["http_status"]), expected, upload)

            session.close_window(app.name)
            self.assertEqual(host.wait(), 0, host.output())

    def _check(self, downloads, size, persistent, folder):
        """Each download: its progress block by block, then its entry, and its file whole."""
        steps = list(range(BLOCK, size, BLOCK)) + [size]
        for number, download in enumerate(downloads):
            answers = download["answers"]
            self.assertNotIn("failed", download, answers[-1])
            self.assertEqual([a["loaded"] for a in answers[:-1]], steps)
            self.assertEqual(answers[-1]["name"], "%d.bin" % number)
            with open(os.path.join(persistent, folder, "%d.bin" % number), "rb") as stored:
                self.assertEqual(stored.read(), PAYLOAD[:size], (folder, number))

    def test_two_thousand_stalled_downloads_hold_few_threads(self):
        got = stalled_downloads(2000)
        self.assertLess(got["threads"], 200, got["output"])
        self.assertLess(got["device_ms"], 1000)
        self.assertEqual(got["ended_early"], 0)
        self.assertEqual(got["exit_code"], 0, got["output"])
        self.assertEqual(got["left"], [])


if __name__ == "__main__":
    unittest.main()
