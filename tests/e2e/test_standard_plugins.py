"""The real page-side JavaScript of cordova-plugin-file, cordova-plugin-device and
cordova-sqlite-storage on the host's cordova.js, used through their standard APIs as an app
written for them uses them; beside it, the host's own contract through `_cordovaNative.exec`
still answers as it always has."""

import base64
import json
import os
import unittest

import hostlib
import pluginpage

TEXT = "Grüße, Moor #7"
BYTES = [0, 1, 2, 127, 128, 255]
ODD_NAMES = ["a#b.txt", "100%.txt", "50%25 done.txt", "my notes.txt"]

HELPERS = """
function promise(start) { return new Promise(start); }
function outcome(start) {
  return promise(start).then(function (v) { return { ok: v }; }, function (e) { return { error: e }; });
}
function write(entry, data) {
  return promise(function (ok, fail) {
    entry.createWriter(function (writer) {
      writer.onwriteend = function () { writer.error ? fail(writer.error) : ok(writer.length); };
      writer.write(data);
    }, fail);
  });
}
function fileOf(entry) { return promise(function (ok, fail) { entry.file(ok, fail); }); }
function read(method, blob) {
  return promise(function (ok, fail) {
    var reader = new FileReader();
    reader.onloadend = function () { reader.error ? fail(reader.error) : ok(reader.result); };
    reader[method](blob);
  });
}
function bytes(buffer) { return Array.prototype.slice.call(new Uint8Array(buffer)); }
function names(entries) { return entries.map(function (e) { return e.name + (e.isDirectory ? '/' : ''); }).sort(); }
function resolve(url) { return promise(function (ok, fail) { resolveLocalFileSystemURL(url, ok, fail); }); }
function sql(db, method, statements) {
  return promise(function (ok, fail) {
    var results = [];
    db[method](function (tx) {
      statements.forEach(function (s) {
        tx.executeSql(s[0], s[1], function (tx, rs) {
          var rows = [];
          for (var i = 0; i < rs.rows.length; i++) rows.push(rs.rows.item(i));
          results.push({ rows: rows, rowsAffected: rs.rowsAffected, insertId: rs.insertId === undefined ? null : rs.insertId });
        });
      });
    }, fail, function () { ok(results); });
  });
}
"""

SCRIPT = HELPERS + """
run('standard', async function () {
  var got = {};
  var fs = await promise(function (ok, fail) { requestFileSystem(LocalFileSystem.PERSISTENT, 0, ok, fail); });
  got.fsName = fs.name;
  var dir = await promise(function (ok, fail) { fs.root.getDirectory('notes', { create: true }, ok, fail); });
  var file = await promise(function (ok, fail) { dir.getFile('report.txt', { create: true }, ok, fail); });
  got.written = await write(file, TEXT);
  var report = await fileOf(file);
  got.file = { name: report.name, type: report.type, size: report.size };
  got.text = await read('readAsText', report);
  got.dataUrl = await read('readAsDataURL', report);
  got.binary = await read('readAsBinaryString', report);
  var binFile = await promise(function (ok, fail) { dir.getFile('bytes.bin', { create: true }, ok, fail); });
  await write(binFile, new Blob([new Uint8Array(BYTES)]));
  var bin = await fileOf(binFile);
  got.buffer = bytes(await read('readAsArrayBuffer', bin));
  got.range = bytes(await read('readAsArrayBuffer', bin.slice(2, 5)));
  got.textRange = await read('readAsText', report.slice(7, 11));
  // Larger than the reader's chunks: the whole comes from several reads of a part each.
  var big = [];
  for (var n = 0; n < 90000; n++) big.push(n.toString(36));
  // A character of three bytes cut at the second part's end.
  big = big.join(',') + ',' + '\u20ac'.repeat(100000);
  var bigEntry = await promise(function (ok, fail) { dir.getFile('big.txt', { create: true }, ok, fail); });
  await write(bigEntry, big);
  var bigFile = await fileOf(bigEntry);
  got.big = { size: bigFile.size, length: big.length,
              text: (await read('readAsText', bigFile)) === big,
              dataUrl: (await read('readAsDataURL', bigFile)) ===
                'data:text/plain;base64,' + btoa(unescape(encodeURIComponent(big))),
              buffer: new TextDecoder().decode(await read('readAsArrayBuffer', bigFile)) === big };
  await promise(function (ok, fail) { bigEntry.remove(ok, fail); });
  var metadata = await promise(function (ok, fail) { file.getMetadata(ok, fail); });
  got.metadata = { size: metadata.size, time: metadata.modificationTime.getTime() };

  var sub = await promise(function (ok, fail) { dir.getDirectory('sub', { create: true }, ok, fail); });
  var copy = await promise(function (ok, fail) { file.copyTo(dir, 'copy.txt', ok, fail); });
  var moved = await promise(function (ok, fail) { copy.moveTo(sub, 'moved.txt', ok, fail); });
  got.moved = { name: moved.name, isFile: moved.isFile, text: await read('readAsText', await fileOf(moved)) };
  got.listed = names(await promise(function (ok, fail) { dir.createReader().readEntries(ok, fail); }));
  got.listedSub = names(await promise(function (ok, fail) { sub.createReader().readEntries(ok, fail); }));
  var resolvedFile = await resolve(file.toURL());
  var resolvedDir = await resolve(dir.toURL());
  got.resolved = { file: [resolvedFile.name, resolvedFile.isFile, resolvedFile.filesystem.name],
                   dir: [resolvedDir.name, resolvedDir.isDirectory] };
  var parent = await promise(function (ok, fail) { moved.getParent(ok, fail); });
  got.parent = parent.name;
  await promise(function (ok, fail) { moved.remove(ok, fail); });
  got.removed = await outcome(function (ok, fail) { resolve(moved.toURL()).then(ok, fail); });
  got.missing = await outcome(function (ok, fail) { resolve(dir.toURL() + 'missing.txt').then(ok, fail); });
  got.missingGet = await outcome(function (ok, fail) { dir.getFile('missing.txt', {}, ok, fail); });
  got.notFoundCode = FileError.NOT_FOUND_ERR;
  await promise(function (ok, fail) { sub.removeRecursively(ok, fail); });
  got.afterRemove = names(await promise(function (ok, fail) { dir.createReader().readEntries(ok, fail); }));

  got.odd = {};
  for (var i = 0; i < ODD_NAMES.length; i++) {
    var name = ODD_NAMES[i];
    var odd = await promise(function (ok, fail) { dir.getFile(name, { create: true }, ok, fail); });
    await write(odd, 'text of ' + name);
    var back = await resolve(odd.toURL());
    got.odd[name] = { url: odd.toURL(), name: back.name, text: await read('readAsText', await fileOf(back)) };
  }
  got.paths = { dataDirectory: cordova.file.dataDirectory };
  got.cdvfile = [(await resolve('cdvfile://localhost/persistent/notes/report.txt')).name,
                 (await resolve('cdvfile://localhost/persistent/notes/my%20notes.txt')).name];

  got.device = { platform: device.platform, version: device.version, isVirtual: device.isVirtual,
                 uuid: device.uuid, cordova: device.cordova, model: JSON.parse(device.model).uid !== undefined };

  var db = await promise(function (ok, fail) { sqlitePlugin.openDatabase({ name: 'standard.db', location: 'default' }, ok, fail); });
  got.written_rows = await sql(db, 'transaction', [
    ['CREATE TABLE IF NOT EXISTS obs (id INTEGER PRIMARY KEY, note TEXT)', []],
    ['INSERT INTO obs (note) VALUES (?)', ['first']],
    ['INSERT INTO obs (note) VALUES (?)', [TEXT]]]);
  got.read_rows = await sql(db, 'readTransaction', [['SELECT id, note FROM obs ORDER BY id', []]]);
  got.readOnlyWrite = await outcome(function (ok, fail) {
    sql(db, 'readTransaction', [['DELETE FROM obs', []]]).then(ok, function (e) { fail(e.message); });
  });
  got.echo = await outcome(function (ok, fail) { sqlitePlugin.echoTest(function () { ok('echoed'); }, fail); });
  got.closed = await outcome(function (ok, fail) { db.close(function () { ok('closed'); }, fail); });
  var again = await promise(function (ok, fail) { sqlitePlugin.openDatabase({ name: 'standard.db', location: 'default' }, ok, fail); });
  got.reopened = await sql(again, 'readTransaction', [['SELECT count(*) AS n FROM obs', []]]);

  // The host's own contract, straight through _cordovaNative.exec.
  var root = (await call('File', 'requestFileSystem', [1, 0])).root.nativeURL;
  got.native = {
    entry: await call('File', 'getFile', [root + '/notes', 'report.txt', {}]),
    text: await call('File', 'readAsArrayBuffer', [root + '/notes/report.txt', 'UTF-8']),
    missing: await attempt('File', 'resolveLocalFileSystemURI', [root + '/notes/missing.txt']),
    missingGet: await attempt('File', 'getFile', [root + '/notes', 'missing.txt', {}]),
    metadata: (await call('File', 'getFileMetadata', [root + '/notes/report.txt'])).lastModifiedDate,
    background: await attempt('SQLitePlugin', 'backgroundExecuteSqlBatch',
                              [{ dbargs: { dbname: 'standard.db' }, executes: [{ sql: 'DELETE FROM obs', params: [] }] }]),
    close: await attempt('SQLitePlugin', 'close', [{ path: 'standard.db' }]),
    batch: await call('SQLitePlugin', 'executeSqlBatch',
                      [{ dbargs: { dbname: 'standard.db' }, executes: [{ sql: 'SELECT count(*) AS n FROM obs', qid: 3, params: [] }] }]),
    device: await call('Device', 'getDeviceInfo', [])
  };
  document.getElementById('out').textContent = JSON.stringify(got, null, 1);
  return got;
});
"""

# What an app written for cordova-plugin-file meets where the host's own answers differ, each
# as the plugin's published test specs try it; the host's own contract stays beside it.
FINDINGS_SCRIPT = HELPERS + """
function get(dir, method, path, options) {
  return promise(function (ok, fail) { dir[method](path, options || {}, ok, fail); });
}
function code(start) {
  return outcome(start).then(function (o) { return o.error ? { error: o.error.code } : { ok: o.ok.name }; });
}
function writer(entry) { return promise(function (ok, fail) { entry.createWriter(ok, fail); }); }
function written(w, data) {
  return promise(function (ok, fail) {
    w.onwriteend = function () { w.error ? fail(w.error) : ok(w.length); };
    w.write(data);
  });
}
function binary(buffer) { return String.fromCharCode.apply(null, new Uint8Array(buffer)); }

run('findings', async function () {
  var got = {};
  var fs = await promise(function (ok, fail) { requestFileSystem(LocalFileSystem.PERSISTENT, 0, ok, fail); });
  var root = fs.root;

  var file = await get(root, 'getFile', 'resolve.file.uri', { create: true });
  var path = file.toURL().replace(/^file:\\/\\//, '/');
  got.query = [(await resolve(file.toURL() + '?test/test')).name,
               (await resolve('file://localhost' + path + '?test/test')).name];

  var folder = await get(root, 'getDirectory', 'a folder', { create: true });
  got.typeMismatch = {
    getDirectoryOfFile: await code(function (ok, fail) { root.getDirectory('resolve.file.uri', {}, ok, fail); }),
    getDirectoryOfFileCreate: await code(function (ok, fail) { root.getDirectory('resolve.file.uri', { create: true }, ok, fail); }),
    getFileOfFolder: await code(function (ok, fail) { root.getFile('a folder', {}, ok, fail); }),
    getFileOfFile: await code(function (ok, fail) { root.getFile('resolve.file.uri', {}, ok, fail); })
  };

  await get(folder, 'getFile', 'kept.txt', { create: true });
  got.removeFull = await code(function (ok, fail) { folder.remove(ok, fail); });
  got.keptAfterRemove = (await resolve(folder.toURL() + 'kept.txt')).name;
  var empty = await get(folder, 'getDirectory', 'empty', { create: true });
  got.removeEmpty = await outcome(function (ok, fail) { empty.remove(function () { ok('removed'); }, fail); });
  got.removeRecursively = await outcome(function (ok, fail) { folder.removeRecursively(function () { ok('removed'); }, fail); });

  var num = await get(await get(root, 'getDirectory', 'num 1', { create: true }), 'getDirectory', 'num 2', { create: true });
  var encoded = num.toURL();
  got.blankUrl = { url: encoded, internal: num.toInternalURL(),
                   encoded: (await resolve(encoded)).fullPath,
                   raw: (await resolve(decodeURI(encoded))).fullPath };

  var clamped = await get(root, 'getFile', '../clamped.txt', { create: true });
  var nested = await get(await get(root, 'getDirectory', 'parent', { create: true }), 'getDirectory', 'nested', { create: true });
  got.paths = { clamped: [clamped.name, clamped.fullPath], nested: nested.fullPath, root: root.fullPath,
                parentOfNested: (await promise(function (ok, fail) { nested.getParent(ok, fail); })).fullPath,
                listed: (await promise(function (ok, fail) { root.createReader().readEntries(ok, fail); }))
                  .filter(function (e) { return e.name === 'clamped.txt'; }).map(function (e) { return e.fullPath; }) };

  // From the data folder (an entry of no file system, taken as the temporary one) into the
  // persistent file system: the entries name their own files.
  var data = await resolve(cordova.file.dataDirectory);
  var persistentRoot = await get(data, 'getDirectory', 'fs/persistent');
  got.throughData = (await get(persistentRoot, 'getFile', 'through-data.txt', { create: true })).toURL();

  // The specs' file: text that ends in a zero byte, written as text and read back as bytes.
  var data = FILE_DATA + 'bin:\\x01\\x00';
  var dummy = await get(root, 'getFile', 'dummy.txt', { create: true });
  await write(dummy, data);
  var whole = await fileOf(dummy);
  got.bytes = { size: whole.size,
                binary: await read('readAsBinaryString', whole),
                binarySlice: await read('readAsBinaryString', whole.slice(-10, -5)),
                buffer: binary(await read('readAsArrayBuffer', whole)),
                bufferSlice: binary(await read('readAsArrayBuffer', whole.slice(0, -1))) };
  var large = '';
  for (var i = 0; i < 1000; i++) large += 'Test ' + i + '\\n';
  large += 'bin:\\x01\\x00';
  var largeEntry = await get(root, 'getFile', 'large.txt', { create: true });
  await write(largeEntry, large);
  var chunk = FileReader.READ_CHUNK_SIZE;
  FileReader.READ_CHUNK_SIZE = Math.floor(large.length / 4) + 1;
  got.large = binary(await read('readAsArrayBuffer', (await fileOf(largeEntry)).slice(0, -1))) === large.slice(0, -1);
  FileReader.READ_CHUNK_SIZE = chunk;

  var sentence = await get(root, 'getFile', 'writer.seek.write2', { create: true });
  var w = await writer(sentence);
  await written(w, 'This is our sentence.');
  w.seek(8);
  got.seekWrite = { length: await written(w, 'new.'), position: w.position,
                    text: await read('readAsText', await fileOf(sentence)) };

  // The host's own answers, straight through _cordovaNative.exec.
  var rootUrl = (await call('File', 'requestFileSystem', [1, 0])).root.nativeURL;
  await call('File', 'getDirectory', [rootUrl, 'native', { create: true }]);
  await call('File', 'write', [rootUrl + '/native/kept.txt', 'abcdef', 0, false]);
  await call('File', 'write', [rootUrl + '/native/kept.txt', 'xy', 1, false]);
  got.native = {
    getFileOfFolder: (await call('File', 'getFile', [rootUrl, 'native', {}])).isFile,
    query: await attempt('File', 'resolveLocalFileSystemURI', [rootUrl + '/native?x']),
    text: await call('File', 'readAsText', [rootUrl + '/native/kept.txt', 'UTF-8']),
    removeFull: await attempt('File', 'remove', [rootUrl + '/native'])
  };
  return got;
});
"""


PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Standard plugins</title>
<script src="report.js"></script>
<script src="cordova.js"></script>
<script src="page.js"></script>
<script src="test.js"></script>
</head><body><h1>Standard plugins</h1><pre id="out" style="font-size:9px"></pre></body></html>
"""


def page_helpers():
    """pluginpage's call, attempt and run, taken from its page."""
    start = pluginpage.PAGE.index("var nextNativeCall")
    return pluginpage.PAGE[start:pluginpage.PAGE.index("</script>", start)]


class StandardPluginsTest(unittest.TestCase):
    def test_standard_javascript_runs_unchanged(self):
        with hostlib.Session() as session:
            files = pluginpage.standard_plugin_files()
            files.update({"index.html": PAGE, "page.js": page_helpers(),
                          "test.js": "var TEXT = %s, BYTES = %s, ODD_NAMES = %s;\n%s" % (
                              json.dumps(TEXT), json.dumps(BYTES), json.dumps(ODD_NAMES), SCRIPT)})
            app = session.install(pluginpage.config(
                "Standard plugins", ["File", "Device", "SQLitePlugin"]), files)
            host = session.start(app)
            got = pluginpage.outcome(session, host, "standard")
            session.photograph(app, "standard-plugins.png")

            persistent = os.path.join(session.data_dir, "fs", "persistent")
            persistent_url = "file://" + persistent
            encoded = TEXT.encode()
            self.assertEqual(got["fsName"], "persistent")
            self.assertEqual(got["written"], len(encoded))
            self.assertEqual(got["file"], {"name": "report.txt", "type": "text/plain",
                                           "size": len(encoded)})
            self.assertEqual(got["text"], TEXT)
            self.assertEqual(got["dataUrl"],
                             "data:text/plain;base64," + base64.b64encode(encoded).decode())
            self.assertEqual(got["binary"], encoded.decode("latin-1"))
            self.assertEqual(got["buffer"], BYTES)
            self.assertEqual(got["range"], BYTES[2:5])
            self.assertEqual(got["textRange"], encoded[7:11].decode())
            with open(os.path.join(persistent, "notes", "bytes.bin"), "rb") as written:
                self.assertEqual(list(written.read()), BYTES)
            self.assertGreater(got["big"]["size"], 256 * 1024)
            self.assertEqual(got["big"]["size"], got["big"]["length"] + 2 * 100000)
            self.assertEqual({key: got["big"][key] for key in ("text", "dataUrl", "buffer")},
                             {"text": True, "dataUrl": True, "buffer": True})
            self.assertEqual(got["metadata"]["size"], len(encoded))
            self.assertGreater(got["metadata"]["time"], 1.6e12)

            self.assertEqual(got["moved"], {"name": "moved.txt", "isFile": True, "text": TEXT})
            self.assertEqual(got["listed"], ["bytes.bin", "report.txt", "sub/"])
            self.assertEqual(got["listedSub"], ["moved.txt"])
            self.assertEqual(got["resolved"], {"file": ["report.txt", True, "persistent"],
                                               "dir": ["notes", True]})
            self.assertEqual(got["parent"], "sub")
            not_found = {"error": {"code": 1}}
            self.assertEqual(got["notFoundCode"], 1)
            self.assertEqual(got["removed"], not_found)
            self.assertEqual(got["missing"], not_found)
            self.assertEqual(got["missingGet"], not_found)
            self.assertEqual(got["afterRemove"], ["bytes.bin", "report.txt"])

            for name in ODD_NAMES:
                self.assertEqual(got["odd"][name]["name"], name)
                self.assertEqual(got["odd"][name]["text"], "text of " + name)
                with open(os.path.join(persistent, "notes", name)) as odd:
                    self.assertEqual(odd.read(), "text of " + name)
            self.assertEqual(got["odd"]["a#b.txt"]["url"], persistent_url + "/notes/a%23b.txt")
            self.assertEqual(got["odd"]["my notes.txt"]["url"],
                             persistent_url + "/notes/my%20notes.txt")
            self.assertTrue(got["paths"]["dataDirectory"].startswith("file:///"))
            self.assertEqual(got["cdvfile"], ["report.txt", "my notes.txt"])

            device = got["device"]
            self.assertEqual(device["platform"], "WebKitGTK-linux-desktop")
            self.assertNotEqual(device["version"], "")
            self.assertIsInstance(device["isVirtual"], bool)
            self.assertEqual(device["uuid"], "0")
            self.assertTrue(device["model"])

            self.assertEqual(got["written_rows"], [
                {"rows": [], "rowsAffected": 0, "insertId": None},
                {"rows": [], "rowsAffected": 1, "insertId": 1},
                {"rows": [], "rowsAffected": 1, "insertId": 2}])
            self.assertEqual(got["read_rows"], [{"rows": [{"id": 1, "note": "first"},
                                                          {"id": 2, "note": TEXT}],
                                                 "rowsAffected": 0, "insertId": None}])
            self.assertIn("read-only", got["readOnlyWrite"]["error"])
            self.assertEqual(got["echo"], {"ok": "echoed"})
            self.assertEqual(got["closed"], {"ok": "closed"})
            self.assertEqual(got["reopened"][0]["rows"], [{"n": 2}])

            native = got["native"]
            report_url = persistent_url + "/notes/report.txt"
            self.assertEqual(native["entry"], {"isFile": True, "isDirectory": 0,
                                               "name": "report.txt", "fullPath": report_url,
                                               "nativeURL": report_url})
            self.assertEqual(native["text"], TEXT)
            self.assertEqual(native["missing"], {"error": "FileError.NOT_FOUND_ERR"})
            self.assertEqual(native["missingGet"], {"error": 1})
            self.assertRegex(native["metadata"], r"^new Date\(\d+\)$")
            self.assertEqual(native["background"], {"error": "Invalid action"})
            self.assertEqual(native["close"], {"error": "Invalid action"})
            self.assertEqual(native["batch"], [{"qid": "3", "type": "success",
                                                "result": {"rows": [{"n": 2}]}}])
            self.assertEqual(native["device"]["cordova"], "dev")
            self.assertEqual(native["device"]["version"], device["version"])
            self.assertEqual(native["device"]["isVirtual"], device["isVirtual"])

            self.assertEqual(session.results("page-error"), [])
            session.close_window(app.name)
            self.assertEqual(host.wait(), 0, host.output())

    def test_findings_of_the_plugins_specs(self):
        file_data = "\u20ac\xeb - There is an exception to every rule. Except this one."
        with hostlib.Session() as session:
            files = pluginpage.standard_plugin_files()
            files.update({"index.html": PAGE, "page.js": page_helpers(),
                          "test.js": "var FILE_DATA = %s;\n%s" % (json.dumps(file_data),
                                                                   FINDINGS_SCRIPT)})
            app = session.install(pluginpage.config(
                "Standard plugins", ["File", "Device", "SQLitePlugin"]), files)
            host = session.start(app)
            got = pluginpage.outcome(session, host, "findings", timeout=40)
            persistent = os.path.join(session.data_dir, "fs", "persistent")

            self.assertEqual(got["query"], ["resolve.file.uri", "resolve.file.uri"])
            mismatch = {"error": 11}
            self.assertEqual(got["typeMismatch"], {
                "getDirectoryOfFile": mismatch, "getDirectoryOfFileCreate": mismatch,
                "getFileOfFolder": mismatch, "getFileOfFile": {"ok": "resolve.file.uri"}})
            self.assertEqual(got["removeFull"], {"error": 9})
            self.assertEqual(got["keptAfterRemove"], "kept.txt")
            self.assertEqual(got["removeEmpty"], {"ok": "removed"})
            self.assertEqual(got["removeRecursively"], {"ok": "removed"})
            self.assertFalse(os.path.exists(os.path.join(persistent, "a folder")))

            self.assertTrue(got["blankUrl"]["url"].endswith("/persistent/num%201/num%202/"),
                            got["blankUrl"])
            self.assertEqual(got["blankUrl"]["internal"],
                             "cdvfile://localhost/persistent/num%201/num%202/")
            self.assertEqual(got["blankUrl"]["encoded"], "/num 1/num 2/")
            self.assertEqual(got["blankUrl"]["raw"], "/num 1/num 2/")

            self.assertEqual(got["paths"], {"clamped": ["clamped.txt", "/clamped.txt"],
                                            "nested": "/parent/nested/", "root": "/",
                                            "parentOfNested": "/parent/",
                                            "listed": ["/clamped.txt"]})
            self.assertTrue(os.path.exists(os.path.join(persistent, "clamped.txt")))
            through_data = os.path.join(persistent, "through-data.txt")
            self.assertTrue(os.path.exists(through_data))
            self.assertEqual(got["throughData"], "file://" + through_data)

            as_bytes = (file_data + "bin:\x01\x00").encode().decode("latin-1")
            self.assertEqual(got["bytes"], {"size": len(as_bytes), "binary": as_bytes,
                                            "binarySlice": "one.b", "buffer": as_bytes,
                                            "bufferSlice": as_bytes[:-1]})
            with open(os.path.join(persistent, "dummy.txt"), "rb") as dummy:
                self.assertEqual(dummy.read(), (file_data + "bin:\x01\x00").encode())
            self.assertTrue(got["large"])

            self.assertEqual(got["seekWrite"], {"length": 12, "position": 12,
                                                "text": "This is new."})

            self.assertEqual(got["native"], {"getFileOfFolder": True,
                                             "query": {"error": "FileError.ENCODING_ERR"},
                                             "text": "axydef", "removeFull": {"ok": "OK"}})
            self.assertFalse(os.path.exists(os.path.join(persistent, "native")))
            self.assertEqual(session.results("page-error"), [])
            session.close_window(app.name)
            self.assertEqual(host.wait(), 0, host.output())


if __name__ == "__main__":
    unittest.main()
