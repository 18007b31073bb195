"""The File plugin from a page in the real host: the persistent file system, a text written and
read back (also one that is not UTF-8), its metadata, a move and a removal; and every way out of
the data dir refused, with nothing outside it changed."""

import hashlib
import json
import os
import re
import time
import unittest

import hostlib
import pluginpage

TEXT = "Grüße vom Moor\u2028zweite Zeile"

SCRIPT = """
run('files', async function () {
  var fs = await call('File', 'requestFileSystem', [1, 0]);
  var root = fs.root.nativeURL;
  var dir = await call('File', 'getDirectory', [root, 'notes', { create: true }]);
  var file = await call('File', 'getFile', [dir.nativeURL, 'día.txt', { create: true }]);
  var written = await call('File', 'write', [file.nativeURL, TEXT, 0, false]);
  var read = await call('File', 'readAsText', [file.nativeURL, 'UTF-8']);
  var metadata = await call('File', 'getFileMetadata', [file.nativeURL]);
  var moved = await call('File', 'moveTo', [file.nativeURL, root, 'moved.txt']);
  var movedAway = await attempt('File', 'resolveLocalFileSystemURI', [file.nativeURL]);
  var movedText = await call('File', 'readAsText', [moved.nativeURL, 'UTF-8']);
  await call('File', 'remove', [moved.nativeURL]);
  var removed = await attempt('File', 'resolveLocalFileSystemURI', [moved.nativeURL]);
  await call('File', 'write', [root + '/latin1.txt', btoa('Caf\\xe9 au lait'), 0, true]);
  var latin1 = await call('File', 'readAsText', [root + '/latin1.txt', 'UTF-8']);
  await call('File', 'write', [root + '/inside.txt', 'inside', 0, false]);
  var refused = {};
  for (var i = 0; i < ESCAPES.length; i++) {
    refused[ESCAPES[i][0]] = await attempt('File', ESCAPES[i][1], ESCAPES[i][2]);
  }
  return { name: fs.name, root: fs.root, dir: dir, file: file, written: written, read: read,
           metadata: metadata, moved: moved, movedAway: movedAway, movedText: movedText,
           removed: removed, latin1: latin1, refused: refused };
});
"""

NOT_FOUND = {"error": "FileError.NOT_FOUND_ERR"}


def escapes(persistent_url, outside_url):
    """(label, action, args) of calls that try to reach outside the data dir."""
    climb = persistent_url + "/.." * 6 + "/outside"  # fs/persistent below PlexaroDesktop, share, .local, home
    return [
        ("read /etc/passwd", "readAsText", ["file:///etc/passwd", "UTF-8"]),
        ("resolve /etc/passwd", "resolveLocalFileSystemURI", ["file:///etc/passwd"]),
        ("copy /etc/passwd in", "copyTo", ["file:///etc/passwd", persistent_url, "passwd"]),
        ("write through ..", "write", [climb + "/keep.txt", "changed", 0, False]),
        ("write through %2e%2e", "write",
         [persistent_url + "/%2e%2e" * 6 + "/outside/keep.txt", "changed", 0, False]),
        ("getFile ../ name", "getFile",
         [persistent_url, "../../../../../../outside/new.txt", {"create": True}]),
        ("getDirectory outside", "getDirectory", [outside_url, "made", {"create": True}]),
        ("write through a link", "write", [persistent_url + "/link/keep.txt", "changed", 0, False]),
        ("truncate outside", "truncate", [outside_url + "/keep.txt", 0]),
        ("move out", "moveTo", [persistent_url + "/inside.txt", outside_url, "moved.txt"]),
        ("remove outside", "remove", [outside_url + "/keep.txt"]),
    ]


def tree(folder):
    """Every path below `folder` with the digest of its content (None for a folder)."""
    found = {}
    for base, folders, files in os.walk(folder):
        for name in folders:
            found[os.path.relpath(os.path.join(base, name), folder)] = None
        for name in files:
            with open(os.path.join(base, name), "rb") as content:
                found[os.path.relpath(os.path.join(base, name), folder)] = \
                    hashlib.sha256(content.read()).hexdigest()
    return found


class FilesTest(unittest.TestCase):
    def test_text_round_trip_entries_and_sandbox(self):
        with hostlib.Session() as session:
            persistent = os.path.join(session.data_dir, "fs", "persistent")
            outside = os.path.join(session.root, "outside")
            os.makedirs(outside)
            with open(os.path.join(outside, "keep.txt"), "w") as keep:
                keep.write("keep")
            os.makedirs(persistent)
            os.symlink(outside, os.path.join(persistent, "link"))
            before = tree(outside)
            with open("/etc/passwd", "rb") as passwd:
                passwd_before = passwd.read()

            persistent_url = "file://" + persistent
            cases = escapes(persistent_url, "file://" + outside)
            script = "var TEXT = %s;\nvar ESCAPES = %s;\n%s" % (
                json.dumps(TEXT), json.dumps(cases), SCRIPT)
            app, host = pluginpage.start(session, "Files", ["File"], script)
            got = pluginpage.outcome(session, host, "files")

            self.assertEqual(got["name"], "persistent")
            self.assertEqual(got["root"], {"isFile": False, "isDirectory": 1, "name": "/",
                                           "fullPath": persistent_url,
                                           "nativeURL": persistent_url})
            file_url = persistent_url + "/notes/día.txt"
            self.assertEqual(got["file"], {"isFile": True, "isDirectory": 0, "name": "día.txt",
                                           "fullPath": file_url, "nativeURL": file_url})
            self.assertEqual(got["written"], len(TEXT.encode()))
            self.assertEqual(got["read"], TEXT)
            self.assertEqual(got["movedText"], got["read"])

            metadata = got["metadata"]
            self.assertEqual({key: metadata[key] for key in ("name", "fullPath", "type", "size")},
                             {"name": "día.txt", "fullPath": file_url, "type": "text/plain",
                              "size": got["written"]})
            stamp = re.fullmatch(r"new Date\((\d+)\)", metadata["lastModifiedDate"])
            self.assertAlmostEqual(int(stamp.group(1)) / 1000, time.time(), delta=60)

            self.assertEqual(got["moved"]["fullPath"], persistent_url + "/moved.txt")
            self.assertEqual(got["movedAway"], NOT_FOUND)
            self.assertEqual(got["removed"], NOT_FOUND)
            # A text of another encoding is answered, not dropped on its way to the page.
            self.assertEqual(got["latin1"], "Caf\ufffd au lait")
            self.assertEqual(sorted(os.listdir(persistent)),
                             ["inside.txt", "latin1.txt", "link", "notes"])
            self.assertEqual(os.listdir(os.path.join(persistent, "notes")), [])

            self.assertEqual(got["refused"], {label: NOT_FOUND for label, _, _ in cases})
            self.assertEqual(tree(outside), before)
            with open("/etc/passwd", "rb") as passwd:
                self.assertEqual(passwd.read(), passwd_before)
            self.assertEqual(session.results("page-error"), [])

            session.close_window(app.name)
            self.assertEqual(host.wait(), 0, host.output())


if __name__ == "__main__":
    unittest.main()
