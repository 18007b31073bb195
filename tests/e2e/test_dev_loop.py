"""The app developer's loop as the docs give it: scripts/new-app, scripts/dev with an edit that
shows without a restart, then scripts/package and the Debian package installed over an older
version, which starts with the edit."""

import glob
import os
import subprocess
import unittest

import hostlib

SCRIPTS = os.path.join(hostlib.SOURCE_DIR, "scripts")

# The starter page, telling the test its heading once the bridge is up.
REPORT_HEADING = """<script src="report.js"></script>
  <script>
    document.addEventListener('deviceready', function () {
      report('heading', document.querySelector('h1').textContent);
    });
  </script>
</body>"""


def run_script(session, name, *args):
    return subprocess.run([os.path.join(SCRIPTS, name), *args], cwd=session.root,
                          env={**session.env, "PLEXARO_BUILD_DIR": hostlib.BUILD_DIR},
                          capture_output=True, text=True)


def replace_in(path, old, new):
    with open(path) as text:
        content = text.read()
    assert old in content, (path, old)
    with open(path, "w") as out:
        out.write(content.replace(old, new))


class DevLoopTest(unittest.TestCase):
    def setUp(self):
        self.session = hostlib.Session(keyring=True).__enter__()
        self.addCleanup(self.session.__exit__, None, None, None)
        self.app = os.path.join(self.session.root, "myapp")
        self.assertEqual(run_script(self.session, "new-app", self.app).returncode, 0)
        self.page = os.path.join(self.app, "www", "index.html")
        replace_in(self.page, "</body>", REPORT_HEADING)
        with open(os.path.join(self.app, "www", "report.js"), "w") as out:
            out.write(self.session.report_script())
        self.root = os.path.join(self.session.root, "root")
        os.makedirs(os.path.join(self.root, "var", "lib", "dpkg", "updates"))
        open(os.path.join(self.root, "var", "lib", "dpkg", "status"), "w").close()

    def package_and_install(self):
        done = run_script(self.session, "package", self.app, "--out", "dist")
        self.assertEqual(done.returncode, 0, done.stderr)
        bundle, deb = done.stdout.split()
        subprocess.run(["dpkg", "--root=" + self.root, "--force-depends", "--force-not-root",
                        "--log=/dev/null", "-i", deb], check=True, capture_output=True)
        return bundle, done.stderr

    def next_heading(self, host):
        """The heading the page reports next; it must come from `host`."""
        seen = len(self.session.results("heading"))
        arrived = hostlib.wait_for(lambda: len(self.session.results("heading")) > seen, 45)
        self.assertTrue(arrived, host.output())
        return self.session.results("heading")[-1]

    def start_installed(self):
        host = self.session.start_command([os.path.join(self.root, "opt", "myapp", "myapp")])
        heading = self.next_heading(host)
        self.session.close_window("myapp")
        self.assertEqual(host.wait(), 0, host.output())
        return heading

    def test_an_edit_shows_at_once_and_ships_with_a_new_version(self):
        # An older version installed and started: its www is copied into the user's data folder.
        self.package_and_install()
        self.assertEqual(self.start_installed(), "myapp")

        dev = self.session.start_command([os.path.join(SCRIPTS, "dev"), self.app],
                                         env={"PLEXARO_BUILD_DIR": hostlib.BUILD_DIR})
        self.assertEqual(self.next_heading(dev), "myapp")
        replace_in(self.page, "<h1>myapp</h1>", "<h1>Edited heading</h1>")
        self.assertEqual(self.next_heading(dev), "Edited heading")
        self.assertTrue(dev.alive())
        self.session.close_window("myapp")
        self.assertEqual(dev.wait(), 0, dev.output())
        data = self.session.env["XDG_DATA_HOME"]
        self.assertTrue(os.path.isdir(os.path.join(data, "myapp-dev", "db")))
        self.assertFalse(os.path.exists(os.path.join(data, "myapp-dev", "www")))

        # The same version again: installed copies would keep their www, and the package says so.
        _, warnings = self.package_and_install()
        self.assertIn("www/ changed since the last package of version 1.0.0", warnings)
        self.assertIn('<widget version="1.0.1">', warnings)
        self.assertEqual(self.start_installed(), "myapp")

        replace_in(os.path.join(self.app, "config.xml"), 'version="1.0.0"', 'version="1.0.1"')
        bundle, warnings = self.package_and_install()
        self.assertNotIn("www/ changed", warnings)
        with open(os.path.join(bundle, "www", "cordova.js")) as runtime:
            self.assertTrue(runtime.readline().startswith("// Platform:"))
        self.assertEqual(self.start_installed(), "Edited heading")
        with open(os.path.join(data, "myapp", "www", "version.txt")) as version:
            self.assertEqual(version.read(), "1.0.1\n")
        log = "".join(open(path, errors="replace").read()
                      for path in glob.glob(os.path.join(data, "myapp", "**", "*.log"),
                                           recursive=True))
        for line in ("copying the installed www",
                     "keeping the copy in the data folder, version 1.0.0, because the installed "
                     "www's version 1.0.0 is not newer",
                     "replacing the copy in the data folder, version 1.0.0, with the installed "
                     "www's version 1.0.1"):
            self.assertIn(line, log)


if __name__ == "__main__":
    unittest.main()
