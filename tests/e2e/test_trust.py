"""What a page of the real host can reach. An app copied into the data folder: the page's XHR reads
its own files and those of its file systems (a picture there loads in <img>) but neither the
database key, the master key nor /etc/passwd; the camera's image operations take no picture from
outside and no table for a picture; the deployed app and its markers are read-only to File and
FileTransfer; a write through a link that leads out fails, copyTo leaves such a link behind, and
what the page creates only the user reads. Last, a page it downloaded and shows gets no bridge.
A download the user cancels is not logged as saved."""

import base64
import glob
import json
import os
import stat
import subprocess
import unittest

import hostlib
import pluginpage

SCRIPT = """
function read(url) {
  return new Promise(function (resolve) {
    var request = new XMLHttpRequest();
    request.onload = function () { resolve(request.responseText); };
    request.onerror = function () { resolve(null); };
    try { request.open('GET', url); request.send(); } catch (e) { resolve(null); }
  });
}
function picture(url) {
  return new Promise(function (resolve) {
    var image = new Image();
    image.onload = function () { resolve(image.naturalWidth); };
    image.onerror = function () { resolve(0); };
    image.src = url;
  });
}
function failed(outcome) { return 'error' in outcome; }
async function checks() {
  var fs = await call('File', 'requestFileSystem', [1, 0]);
  var root = fs.root.nativeURL.replace(/\\/$/, '');
  await call('SQLitePlugin', 'open', [{ name: 'app.db' }]);
  await call('File', 'write', [root + '/own.txt', 'mine', 0, false]);
  var reads = {
    own: await read(root + '/own.txt'),
    app: await read(location.href),
    picture: await picture(root + '/dot.png'),
    masterKey: await read('file://' + MASTER_KEY),
    dbKey: await read('file://' + DATA + '/db/db_access.bin'),
    passwd: await read('file:///etc/passwd')
  };
  var camera = {
    outside: await attempt('Camera', 'resizeImage', [OUTSIDE + '/private.jpg', ROOT_PATH + '/stolen.jpg', 4, 4]),
    table: await attempt('Camera', 'resizeImage', [ROOT_PATH + '/table.csv', ROOT_PATH + '/table.jpg', 4, 4]),
    inside: await attempt('Camera', 'resizeImage', [ROOT_PATH + '/photo.jpg', ROOT_PATH + '/small.jpg', 4, 4])
  };
  var www = 'file://' + DATA + '/www';
  var readOnly = [
    await attempt('File', 'write', [www + '/index.html', 'taken', 0, false]),
    await attempt('File', 'write', [www + '/version.txt', '99', 0, false]),
    await attempt('File', 'getFile', [www, 'new.js', { create: true }]),
    await attempt('File', 'remove', [www + '/test.js']),
    await attempt('File', 'copyTo', [root + '/own.txt', www, 'own.txt']),
    await attempt('File', 'moveTo', [www + '/test.js', root, 'test.js']),
    await attempt('FileTransfer', 'download', [root + '/own.txt', www + '/version.txt'])
  ];
  var links = {
    write: await attempt('File', 'write', [root + '/dangling', 'escaped', 0, false]),
    copy: await attempt('File', 'copyTo', [root + '/folder', root, 'copied'])
  };
  var created = await attempt('File', 'getDirectory', [root, 'made', { create: true }]);
  return { reads: reads, camera: camera, readOnly: readOnly.map(failed), links: links,
           created: created };
}
// The checks go out as a beacon, which the navigation to the downloaded page lets leave.
document.addEventListener('deviceready', async function () {
  var outcome;
  try { outcome = { value: await checks() }; } catch (e) { outcome = { failure: String(e) }; }
  report.beacon('trust', outcome);
  var fs = await call('File', 'requestFileSystem', [1, 0]);
  var target = fs.root.nativeURL.replace(/\\/$/, '') + '/dl.html';
  // Progress results come on the same callback: leave only once the entry itself is answered.
  await new Promise(function (resolve, reject) {
    cordova.exec(function (m) { if (m && m.isFile) resolve(); }, reject, 'FileTransfer', 'download',
                 [SERVER + 'dl.html', target]);
  });
  location.href = target;
});
"""

# A page of the app's own file system, downloaded: it shows whether it got the bridge.
DOWNLOADED = """<!DOCTYPE html><html><head><script>%s</script><script>
report('downloaded', { bridge: typeof window._cordovaNative });
</script></head><body>downloaded</body></html>"""

DOT_PNG = ("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU"
           "5ErkJggg==")


def read_log(session):
    text = ""
    for path in glob.glob(os.path.join(session.data_dir, "**", "*.log"), recursive=True):
        with open(path, errors="replace") as log:
            text += log.read()
    return text


class TrustTest(unittest.TestCase):
    def test_a_cancelled_download_is_not_logged_as_saved(self):
        with hostlib.Session() as session:
            server = session.serve({"data.bin": "bytes"})
            script = ("document.addEventListener('deviceready', function () {"
                      " var link = document.createElement('a'); link.href = %s;"
                      " link.download = 'data.bin'; document.body.appendChild(link); link.click();"
                      " });") % json.dumps(server + "data.bin")
            app, host = pluginpage.start(session, "Download", ["Device"], script)
            session.close_window("Save File")
            self.assertTrue(hostlib.wait_for(
                lambda: "Download failed or cancelled" in read_log(session)), read_log(session))
            self.assertNotIn("Download saved", read_log(session))
            session.close_window(app.name)
            self.assertEqual(host.wait(), 0, host.output())

    def test_a_page_reaches_its_own_files_only(self):
        with hostlib.Session() as session:
            outside = os.path.join(session.root, "outside")
            os.makedirs(outside)
            subprocess.run(["vips", "black", os.path.join(outside, "private.jpg"), "8", "8"],
                           check=True)
            persistent = os.path.join(session.data_dir, "fs", "persistent")
            os.makedirs(os.path.join(persistent, "folder"))
            subprocess.run(["vips", "black", os.path.join(persistent, "photo.jpg"), "8", "8"],
                           check=True)
            with open(os.path.join(persistent, "table.csv"), "w") as table:
                table.write("1,2\n3,4\n")
            with open(os.path.join(persistent, "dot.png"), "wb") as dot:
                dot.write(base64.b64decode(DOT_PNG))
            escaped = os.path.join(outside, "escaped.txt")
            os.symlink(escaped, os.path.join(persistent, "dangling"))
            os.symlink("/etc/passwd", os.path.join(persistent, "folder", "out"))
            os.symlink("../dot.png", os.path.join(persistent, "folder", "in"))
            with open(os.path.join(persistent, "folder", "plain.txt"), "w") as plain:
                plain.write("plain")

            server = session.serve({"dl.html": DOWNLOADED % session.report_script()})
            master_key = os.path.join(session.env["XDG_CONFIG_HOME"], "PlexaroDesktop",
                                      "database-master.key")
            script = ("var DATA = %s, MASTER_KEY = %s, OUTSIDE = %s, ROOT_PATH = %s, "
                      "SERVER = %s;\n") % tuple(
                json.dumps(value) for value in
                (session.data_dir, master_key, outside, persistent, server)) + SCRIPT
            config = pluginpage.config("Trust", ["File", "FileTransfer", "Camera",
                                                 "SQLitePlugin"]).replace(
                "</widget>", '<preference name="copyWebApp" value="true"/></widget>')
            app = session.install(config, {"index.html": pluginpage.PAGE % ("Trust", "Trust"),
                                           "test.js": script, "version.txt": "1.0.0"})
            host = session.start(app)
            got = pluginpage.outcome(session, host, "trust")

            reads = got["reads"]
            self.assertEqual(reads["own"], "mine")
            self.assertIn("deviceready", reads["app"])
            self.assertEqual(reads["picture"], 1)
            self.assertTrue(os.path.isfile(master_key), "the key the page went for exists")
            for secret in ("masterKey", "dbKey", "passwd"):
                self.assertIsNone(reads[secret], secret)

            camera = got["camera"]
            self.assertIn("error", camera["outside"])
            self.assertFalse(os.path.exists(os.path.join(persistent, "stolen.jpg")))
            self.assertIn("error", camera["table"])
            self.assertIn("ok", camera["inside"], camera)

            self.assertEqual(got["readOnly"], [True] * 7)
            www = os.path.join(session.data_dir, "www")
            with open(os.path.join(www, "version.txt")) as version:
                self.assertEqual(version.read(), "1.0.0")
            self.assertTrue(os.path.isfile(os.path.join(www, "test.js")))
            self.assertEqual(sorted(os.listdir(www)),
                             sorted(["cordova.js", "index.html", "report.js", "test.js",
                                     "version.txt"]))

            self.assertIn("error", got["links"]["write"])
            self.assertFalse(os.path.exists(escaped))
            self.assertIn("ok", got["links"]["copy"], got["links"])
            copied = os.path.join(persistent, "copied")
            self.assertEqual(sorted(os.listdir(copied)), ["in", "plain.txt"])
            self.assertEqual(os.readlink(os.path.join(copied, "in")), "../dot.png")

            self.assertIn("ok", got["created"])
            for path, mode in ((os.path.join(persistent, "own.txt"), 0o600),
                               (os.path.join(persistent, "made"), 0o700),
                               (os.path.join(copied, "plain.txt"), 0o600)):
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), mode, path)

            self.assertEqual(session.result("downloaded"), {"bridge": "undefined"})
            session.close_window(app.name)
            self.assertEqual(host.wait(), 0, host.output())


if __name__ == "__main__":
    unittest.main()
