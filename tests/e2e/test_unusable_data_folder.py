"""A data folder the host cannot write to, read-only or impossible to create: the user sees the
"Application Error" dialog, and the host ends with exit code 1 once it is confirmed."""

import os
import shlex
import unittest

import hostlib

CONFIG = """<?xml version="1.0" encoding="utf-8"?>
<widget id="test.datafolder" version="1.0.0">
    <name>Data Folder Test</name>
    <content src="index.html"/>
</widget>
"""

INDEX = "<!DOCTYPE html><html><head><title>Data</title></head><body>Data</body></html>"


def read_only(session, app, folder):
    """Starts the host with `folder` read-only: a read-only bind mount of a private mount
    namespace for root (whom permissions do not stop), the permissions for anyone else."""
    if os.geteuid() != 0:
        for root, dirs, files in os.walk(folder):
            for name in dirs + files + [""]:
                os.chmod(os.path.join(root, name), 0o555)
        return session.start(app)
    quoted = shlex.quote(folder)
    script = ("mount --bind %s %s && mount -o remount,ro,bind %s %s && exec %s"
              % (quoted, quoted, quoted, quoted, shlex.quote(app.binary)))
    return session.start_command(["unshare", "--mount", "sh", "-c", script])


class UnusableDataFolderTest(unittest.TestCase):
    def confirm_error(self, session, host):
        dialog = session.window("Application Error")
        session.focus(dialog)
        session.xdotool("key", "Return")
        self.assertEqual(host.wait(), 1, host.output())
        self.assertIn("Failed to create AppData directories", host.output())

    def test_read_only_data_folder(self):
        with hostlib.Session() as session:
            app = session.install(CONFIG, {"index.html": INDEX})
            host = session.start(app)
            session.window(app.name)
            session.close_window(app.name)
            self.assertEqual(host.wait(), 0, host.output())

            self.confirm_error(session, read_only(session, app, session.data_dir))

    def test_data_folder_that_cannot_be_created(self):
        with hostlib.Session() as session:
            app = session.install(CONFIG, {"index.html": INDEX})
            blocked = os.path.join(session.root, "not-a-folder")
            with open(blocked, "w") as out:
                out.write("a file where the data folder's parent belongs")
            host = session.start(app, env={"XDG_DATA_HOME": os.path.join(blocked, "share")})
            self.confirm_error(session, host)


if __name__ == "__main__":
    unittest.main()
