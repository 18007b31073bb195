"""The FileTransfer plugin from a page in the real host against an HTTP server on 127.0.0.1: a
download with its progress events and final entry, an upload whose multipart body the server
checks byte for byte, a 404 that leaves the file already there intact, and a window closed while
a download hangs on a server that has stopped sending."""

import json
import os
import threading
import unittest

import hostlib
import pluginpage
import testserver

SURVEY = bytes(i % 251 for i in range(150000))
BOUNDARY = "-" * 26

SCRIPT = """
// The host's own contract, as `call` speaks it, but past the progress: resolves once the final
// answer has come, with the progress events that came before it.
function transfer(action, args) {
  return new Promise(function (resolve, reject) {
    var progress = [];
    var callbackId = 'Transfer' + nextNativeCall++;
    cordova.callbacks[callbackId] = { success: function (message) {
      if (message && 'lengthComputable' in message) progress.push(message);
      else resolve({ progress: progress, answer: message });
    }, fail: reject };
    _cordovaNative.exec('FileTransfer', action, callbackId, JSON.stringify(args));
  });
}

function download(source, target) {
  return transfer('download', [source, target]).then(function (done) {
    return { progress: done.progress, entry: done.answer };
  });
}

run('transfer', async function () {
  var fs = await call('File', 'requestFileSystem', [1, 0]);
  var target = fs.root.nativeURL + '/forms/survey.bin';
  var downloaded = await download(SERVER + '/survey.bin', target);
  var uploaded = await transfer('upload', [target, SERVER + '/upload?batch=7',
      'observations', 'survey.bin', 'application/x-survey',
      { site: 'North meadow', count: 5, checked: true, none: null }]);
  var missing = await download(SERVER + '/missing', target).then(
      function (value) { return { ok: value }; }, function (error) { return { error: error }; });
  return { root: fs.root.nativeURL, downloaded: downloaded, uploaded: uploaded, missing: missing };
});
"""

STALLED_SCRIPT = """
document.addEventListener('deviceready', function () {
  call('File', 'requestFileSystem', [1, 0]).then(function (fs) {
    cordova.exec(function (progress) { report('progress', progress); }, null,
                 'FileTransfer', 'download', [SERVER + '/stalled', fs.root.nativeURL + '/stalled.bin']);
  });
});
"""


def expected_upload_body():
    fields = [("checked", "true"), ("count", "5"), ("site", "North meadow")]  # key order, no null
    body = b""
    for key, value in fields:
        body += ("--%s\r\nContent-Disposition: form-data; name=\"%s\"\r\n\r\n%s\r\n"
                 % (BOUNDARY, key, value)).encode()
    body += ("--%s\r\nContent-Disposition: form-data; name=\"observations\"; "
             "filename=\"survey.bin\"\r\nContent-Type: application/x-survey\r\n\r\n"
             % BOUNDARY).encode()
    return body + SURVEY + ("\r\n--%s--\r\n" % BOUNDARY).encode()


OCTETS = [("Content-Type", "application/octet-stream")]


class _Server(testserver.Server):
    def __init__(self):
        self.requests = []
        self.release = threading.Event()
        super().__init__(_Handler)


class _Handler(testserver.Handler):

    def do_GET(self):
        self.server.requests.append((self.command, self.path, dict(self.headers), b""))
        if self.path == "/survey.bin":
            self.answer(200, SURVEY, OCTETS)
        elif self.path == "/stalled":
            self.answer(200, SURVEY[:70000], OCTETS, len(SURVEY))
            self.server.release.wait(30)
        else:
            self.answer(404, b"no such form", OCTETS)

    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        self.server.requests.append((self.command, self.path, dict(self.headers), body))
        self.answer(200, b"stored", OCTETS)


class TransferTest(unittest.TestCase):
    def setUp(self):
        self.server = server = _Server()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        self.addCleanup(server.release.set)

    def test_download_upload_and_a_failed_download(self):
        server = self.server
        with hostlib.Session() as session:
            script = "var SERVER = %s;\n%s" % (json.dumps(server.url), SCRIPT)
            app, host = pluginpage.start(session, "Transfer", ["File", "FileTransfer"], script)
            got = pluginpage.outcome(session, host, "transfer")
            forms = os.path.join(session.data_dir, "fs", "persistent", "forms")
            target_url = got["root"] + "/forms/survey.bin"

            self.assertEqual(got["downloaded"]["progress"],
                             [{"lengthComputable": True, "loaded": loaded, "total": len(SURVEY)}
                              for loaded in (65536, 131072, 150000)])
            self.assertEqual(got["downloaded"]["entry"],
                             {"isFile": True, "isDirectory": 0, "name": "survey.bin",
                              "fullPath": target_url, "nativeURL": target_url})

            self.assertEqual(got["uploaded"]["answer"],
                             {"responseCode": 200, "response": "1", "body": "stored",
                              "bytesSent": len(SURVEY)})
            self.assertEqual(got["uploaded"]["progress"][-1]["loaded"],
                             len(expected_upload_body()))
            method, path, headers, body = server.requests[1]
            self.assertEqual((method, path), ("POST", "/upload?batch=7"))
            self.assertEqual(headers["Content-Type"], "multipart/form-data; boundary=" + BOUNDARY)
            self.assertEqual(body, expected_upload_body())
            self.assertEqual(headers["User-Agent"], "Cordova")

            error = got["missing"]["error"]
            self.assertEqual((error["code"], error["http_status"]), (3, 404))
            self.assertEqual((error["source"], error["target"]),
                             (server.url + "/missing", target_url))
            self.assertEqual(os.listdir(forms), ["survey.bin"])
            with open(os.path.join(forms, "survey.bin"), "rb") as stored:
                self.assertEqual(stored.read(), SURVEY)

            session.close_window(app.name)
            self.assertEqual(host.wait(), 0, host.output())

    def test_closing_the_window_ends_a_stalled_download(self):
        with hostlib.Session() as session:
            script = "var SERVER = %s;\n%s" % (json.dumps(self.server.url), STALLED_SCRIPT)
            app, host = pluginpage.start(session, "Stalled", ["File", "FileTransfer"], script)
            self.assertEqual(session.result("progress")["loaded"], 65536)
            session.close_window(app.name)
            # The server holds the connection open for much longer than this.
            self.assertEqual(host.wait(timeout=10), 0, host.output())
            self.assertEqual(os.listdir(os.path.join(session.data_dir, "fs", "persistent")), [])


if __name__ == "__main__":
    unittest.main()
