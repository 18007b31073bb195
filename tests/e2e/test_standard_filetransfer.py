"""The real page-side JavaScript of cordova-plugin-file-transfer (with cordova-plugin-file) on the
host's cordova.js against an HTTP server on 127.0.0.1, used through `new FileTransfer()` as an
app written for it uses it: downloads into file:// and cdvfile:// targets, a data: source, the
plugin's error codes and the server's answer in `body`, credentials written in the URL, upload
progress and the server's answer as `response`, and an abort. Beside it, the host's own contract
through `_cordovaNative.exec` keeps its answers."""

import base64
import json
import os
import threading
import unittest

import hostlib
import pluginpage
import testserver

SURVEY = bytes(i % 251 for i in range(150000))
CREDENTIALS = "field:s3cret"

SCRIPT = """
function promise(start) { return new Promise(start); }
function outcome(start) {
  return promise(start).then(function (v) { return { ok: v }; }, function (e) { return { error: e }; });
}
function failure(e) {
  return { code: e.code, http_status: e.http_status, body: e.body, source: e.source, target: e.target };
}
// The transfer's final answer, with the progress events that came before it.
function download(source, target) {
  var transfer = new FileTransfer();
  var progress = [];
  transfer.onprogress = function (event) { progress.push([event.loaded, event.total]); };
  return promise(function (ok) {
    transfer.download(source, target, function (entry) { ok({ entry: entry, progress: progress }); },
                      function (error) { ok({ error: failure(error), progress: progress }); });
  });
}
function upload(file, server, options) {
  var transfer = new FileTransfer();
  var progress = [];
  transfer.onprogress = function (event) { progress.push([event.loaded, event.total]); };
  return promise(function (ok) {
    transfer.upload(file, server, function (result) { ok({ result: result, progress: progress }); },
                    function (error) { ok({ error: failure(error), progress: progress }); }, options);
  });
}
function text(entry) {
  return promise(function (ok, fail) {
    entry.file(function (file) {
      var reader = new FileReader();
      reader.onloadend = function () { reader.error ? fail(reader.error) : ok(reader.result); };
      reader.readAsText(file);
    }, fail);
  });
}
function described(entry) {
  return { name: entry.name, isFile: entry.isFile, fullPath: entry.fullPath,
           filesystem: entry.filesystem.name, url: entry.toURL() };
}

run('filetransfer', async function () {
  var got = {};
  var fs = await promise(function (ok, fail) { requestFileSystem(LocalFileSystem.PERSISTENT, 0, ok, fail); });
  var root = fs.root.toURL();

  var survey = await download(SERVER + '/survey.bin', root + 'forms/survey.bin');
  got.survey = { entry: described(survey.entry), progress: survey.progress };
  var internal = await download(SERVER + '/survey.bin', fs.root.toInternalURL() + 'internal.bin');
  got.internal = described(internal.entry);
  var data = await download('data:text/plain;base64,SGVsbG8sIFdvcmxkIQ==', root + 'hello.txt');
  got.data = { entry: described(data.entry), text: await text(data.entry) };
  var note = await download('data:,A%20brief%20note', root + 'note.txt');
  got.note = await text(note.entry);
  var withCredentials = SERVER.replace('http://', 'http://' + CREDENTIALS + '@');
  var auth = await download(withCredentials + '/auth', root + 'auth.txt');
  got.auth = auth.error || await text(auth.entry);
  got.authMissing = (await download(withCredentials + '/missing', root + 'auth.txt')).error;

  got.missing = (await download(SERVER + '/missing', root + 'forms/survey.bin')).error;
  got.unchanged = (await download(SERVER + '/unchanged', root + 'unchanged.bin')).error;
  got.malformed = (await download('httpssss://exa mple.com', root + 'malformed.bin')).error;
  got.codes = [FileTransferError.FILE_NOT_FOUND_ERR, FileTransferError.INVALID_URL_ERR,
               FileTransferError.ABORT_ERR, FileTransferError.NOT_MODIFIED_ERR];

  var options = new FileUploadOptions();
  options.fileKey = 'observations';
  options.fileName = 'survey.bin';
  options.mimeType = 'application/x-survey';
  options.params = { site: 'North meadow' };
  var sent = await upload(root + 'forms/survey.bin', SERVER + '/upload', options);
  got.upload = { result: sent.result, progress: sent.progress };
  got.refused = (await upload(root + 'forms/survey.bin', SERVER + '/refuse', options)).error;

  // Aborted at its first progress, while the server holds the rest back.
  var stalled = new FileTransfer();
  got.aborted = await promise(function (ok) {
    var answers = [];
    stalled.onprogress = function () { if (answers.length === 0) { answers.push('progress'); stalled.abort(); } };
    stalled.download(SERVER + '/stalled', root + 'stalled.bin',
                     function () { ok(answers.concat('entry')); },
                     function (error) { ok(answers.concat(error.code)); });
  });
  // Again, once it has ended: nothing to abort.
  stalled.abort();

  // The host's own contract, straight through _cordovaNative.exec.
  var rootUrl = (await call('File', 'requestFileSystem', [1, 0])).root.nativeURL;
  got.native = {
    missing: await attempt('FileTransfer', 'download', [SERVER + '/missing', rootUrl + '/native.bin']),
    unknownAbort: await attempt('FileTransfer', 'abort', [12345])
  };
  return got;
});
"""


class _Server(testserver.Server):
    def __init__(self):
        self.uploads = []
        self.release = threading.Event()
        super().__init__(_Handler)


class _Handler(testserver.Handler):

    def do_GET(self):
        if self.path == "/survey.bin":
            self.answer(200, SURVEY)
        elif self.path == "/unchanged":
            self.send_response(304)
            self.end_headers()
        elif self.path == "/auth":
            expected = "Basic " + base64.b64encode(CREDENTIALS.encode()).decode()
            if self.headers.get("Authorization") == expected:
                self.answer(200, b"welcome")
            else:
                self.answer(401, b"who are you", [("WWW-Authenticate", 'Basic realm="forms"')])
        elif self.path == "/stalled":
            self.answer(200, SURVEY[:70000], length=len(SURVEY))
            self.server.release.wait(60)
        else:
            self.answer(404, b"no such form")

    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        if self.path == "/upload":
            self.server.uploads.append(body)
            self.answer(200, b"stored")
        else:
            self.answer(500, b"refused")


PACKAGES = ("cordova-plugin-file", "cordova-plugin-file-transfer")


class StandardFileTransferTest(unittest.TestCase):
    def test_the_plugins_javascript_against_a_server(self):
        server = _Server()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        self.addCleanup(server.release.set)
        with hostlib.Session() as session:
            files = pluginpage.standard_plugin_files(PACKAGES)
            files["test.js"] = "var SERVER = %s, CREDENTIALS = %s;\n%s" % (
                json.dumps(server.url), json.dumps(CREDENTIALS), SCRIPT)
            files["index.html"] = pluginpage.PAGE % ("FileTransfer", "FileTransfer")
            app = session.install(pluginpage.config("FileTransfer", ["File", "FileTransfer"]),
                                  files)
            host = session.start(app)
            got = pluginpage.outcome(session, host, "filetransfer")
            persistent = os.path.join(session.data_dir, "fs", "persistent")

            self.assertEqual(got["survey"]["entry"], {
                "name": "survey.bin", "isFile": True, "fullPath": "/forms/survey.bin",
                "filesystem": "persistent",
                "url": "file://" + persistent + "/forms/survey.bin"})
            self.assertEqual(got["survey"]["progress"],
                             [[loaded, len(SURVEY)] for loaded in (65536, 131072, 150000)])
            self.assertEqual(got["internal"]["fullPath"], "/internal.bin")
            with open(os.path.join(persistent, "internal.bin"), "rb") as stored:
                self.assertEqual(stored.read(), SURVEY)
            self.assertEqual(got["data"]["entry"]["fullPath"], "/hello.txt")
            self.assertEqual(got["data"]["text"], "Hello, World!")
            self.assertEqual(got["note"], "A brief note")
            self.assertEqual(got["auth"], "welcome")
            # The plugin's error names the URL it was given, without the credentials.
            self.assertEqual((got["authMissing"]["code"], got["authMissing"]["source"]),
                             (1, server.url + "/missing"))

            self.assertEqual(got["codes"], [1, 2, 4, 5])
            self.assertEqual(got["missing"], {
                "code": 1, "http_status": 404, "body": "no such form",
                "source": server.url + "/missing", "target": got["survey"]["entry"]["url"]})
            self.assertEqual((got["unchanged"]["code"], got["unchanged"]["http_status"]),
                             (5, 304))
            self.assertEqual(got["malformed"]["code"], 2)
            with open(os.path.join(persistent, "forms", "survey.bin"), "rb") as kept:
                self.assertEqual(kept.read(), SURVEY)

            result = got["upload"]["result"]
            self.assertEqual((result["responseCode"], result["response"], result["bytesSent"]),
                             (200, "stored", len(SURVEY)))
            self.assertEqual(len(server.uploads), 1)
            body_size = len(server.uploads[0])
            progress = got["upload"]["progress"]
            self.assertTrue(progress, got["upload"])
            self.assertEqual(progress[-1], [body_size, body_size])
            self.assertEqual([p[0] for p in progress], sorted(p[0] for p in progress))
            self.assertEqual((got["refused"]["code"], got["refused"]["http_status"],
                              got["refused"]["body"]), (3, 500, "refused"))

            self.assertEqual(got["aborted"], ["progress", 4])
            self.assertEqual(sorted(os.listdir(persistent)),
                             ["auth.txt", "forms", "hello.txt", "internal.bin", "note.txt"])

            native = got["native"]["missing"]["error"]
            self.assertEqual((native["code"], native["http_status"], native["body"]),
                             (3, 404, "no such form"))
            self.assertEqual(got["native"]["unknownAbort"], {"ok": "OK"})

            self.assertEqual(session.results("page-error"), [])
            session.close_window(app.name)
            self.assertEqual(host.wait(), 0, host.output())


if __name__ == "__main__":
    unittest.main()
