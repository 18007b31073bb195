"""scripts/new-app and scripts/package as a new user meets them: the starter app packaged and run
beside the demo, apps the command refuses, the Debian package installed, and a link of the
app's scheme opened through the desktop's handler."""

import os
import shutil
import struct
import subprocess
import time
import unittest
import zlib

import hostlib
import pluginpage

SCRIPTS = os.path.join(hostlib.SOURCE_DIR, "scripts")

CONFIG = """<?xml version="1.0" encoding="utf-8"?>
<widget id="test.forms" version="2.1.0">
    <name>Field Forms</name>
    <description>Forms for the field.</description>
    <author email="ana@example.org">Ana Field</author>
    <content src="index.html"/>
    <icon src="res/forms.png"/>
    <preference name="URL_SCHEME" value="fieldforms"/>
    <feature name="LaunchMyApp"><param name="cef-package" value="LaunchMyApp"/></feature>
    <feature name="Device"><param name="cef-package" value="Device_Linux"/></feature>
</widget>
"""

PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Forms</title>
<script src="report.js"></script>
<script src="cordova.js"></script>
<script>
window.handleOpenURL = function (url) { report('openURL', url); };
document.addEventListener('deviceready', function () {
  cordova.exec(function (url) { report('started', url); }, function () { report('started', null); },
               'LaunchMyApp', 'urlStartParam', []);
});
</script></head><body><h1>Field Forms</h1></body></html>
"""

BROKEN = {
    "no config.xml": (None, "config.xml: not found"),
    "malformed": ("<widget><name>A</name><content src='index.html'>", "not well-formed XML"),
    "no start page": (CONFIG.replace("index.html", "start.html"),
                      'the start page <content src="start.html"> is not in www/'),
    "undeclared service": (
        CONFIG.replace("</widget>", '<feature name="Geolocation"><param name="cef-package" '
                                    'value="Geolocation"/></feature></widget>'),
        '<feature name="Geolocation"> asks for a service this host does not have'),
}


# Apps that try to reach outside their folder, or into the .desktop file's or the control file's
# other lines: (what is done to the forms app, the path the problem names, the problem).
ESCAPES = {
    "icon above the app": (
        lambda folder: replace_config(folder, 'src="res/forms.png"',
                                      'src="res/x/../../../outside.png"'),
        "config.xml", '<icon src="res/x/../../../outside.png"> leaves the app folder'),
    "start page above www": (
        lambda folder: replace_config(folder, 'src="index.html"', 'src="../outside.html"'),
        "config.xml", '<content src="../outside.html"> leaves www/'),
    "link out of the app": (
        lambda folder: os.symlink(os.path.join(os.path.dirname(folder), "outside.png"),
                                  os.path.join(folder, "www", "shadow")),
        "www/shadow", "outside the app folder or missing"),
    "link to its own folder": (
        lambda folder: os.symlink("..", os.path.join(folder, "www", "loop")),
        "www/loop", "which holds the link itself"),
    "author breaking the control file": (
        lambda folder: replace_config(folder, "Ana Field", "Ana &lt;x@y&gt;"),
        "config.xml", "cannot be a package's Maintainer"),
}


def replace_config(folder, old, new):
    path = os.path.join(folder, "config.xml")
    with open(path) as text:
        config = text.read()
    with open(path, "w") as out:
        out.write(config.replace(old, new))


def desktop_keys(path):
    """Each key of the file's lines, as a desktop file reader sees them."""
    with open(path) as text:
        return [line.split("=", 1)[0] for line in text.read().splitlines() if "=" in line]


def run_script(session, name, *args):
    return subprocess.run([os.path.join(SCRIPTS, name), *args], cwd=session.root,
                          env={**session.env, "PLEXARO_BUILD_DIR": hostlib.BUILD_DIR},
                          capture_output=True, text=True)


def forms_app(session, config=CONFIG):
    """The folder of a small app that reports its launch links."""
    folder = os.path.join(session.root, "forms")
    os.makedirs(os.path.join(folder, "www"))
    os.makedirs(os.path.join(folder, "res"))
    files = {"config.xml": config, "www/index.html": PAGE,
             "www/report.js": session.report_script(),
             "res/forms.png": PNG_1x1}
    for relative, content in files.items():
        with open(os.path.join(folder, relative), "wb") as out:
            out.write(content.encode() if isinstance(content, str) else content)
    return folder


def chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data
            + struct.pack(">I", zlib.crc32(kind + data)))


# One blue pixel.
PNG_1x1 = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 6, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(b"\0\x2a\x5d\xb0\xff")) + chunk(b"IEND", b""))


def png_size(path):
    with open(path, "rb") as image:
        return struct.unpack(">II", image.read(24)[16:24])


def package(session, folder, *args):
    result = run_script(session, "package", folder, "--out", "dist", *args)
    if result.returncode != 0:
        raise AssertionError(result.stderr)
    return result.stdout.split()


def wait_for_file(path, timeout=20):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.isfile(path) and os.path.getsize(path) > 0:
            return path
        time.sleep(0.1)
    raise TimeoutError(path)


class PackageTest(unittest.TestCase):
    def test_starter_app_runs_beside_the_demo_with_its_own_data(self):
        with hostlib.Session(window_manager=True, keyring=True) as session:
            created = run_script(session, "new-app", "myapp")
            self.assertEqual(created.returncode, 0, created.stderr)
            bundle, = package(session, "myapp", "--no-deb")
            self.assertEqual(bundle, os.path.join(session.root, "dist", "myapp"))
            for part in ("myapp", "webextensions", "www/cordova.js", "res/icon.png",
                         "myapp.desktop"):
                self.assertTrue(os.path.exists(os.path.join(bundle, part)), part)
            subprocess.run(["desktop-file-validate", os.path.join(bundle, "myapp.desktop")],
                           check=True)

            demo = session.install(pluginpage.demo_config(), pluginpage.demo_files(""))
            demo_host = session.start(demo)
            host = session.start_command([os.path.join(bundle, "myapp")])
            data = os.path.join(session.env["XDG_DATA_HOME"], "myapp")
            note = wait_for_file(os.path.join(data, "fs", "persistent", "note.txt"))
            with open(note) as text:
                self.assertTrue(text.read().startswith("Last opened"))
            window = session.window("myapp")
            wm_class = subprocess.run(["xprop", "-id", window, "WM_CLASS", "_NET_WM_ICON"],
                                      env=session.env, capture_output=True, text=True).stdout
            self.assertIn('"myapp"', wm_class.splitlines()[0])
            self.assertIn("Icon (64 x 64)", wm_class)
            session.window("Field Survey")
            # The starter in front, with its title and icon in the window manager's frame.
            session.xdotool("windowactivate", "--sync", window)
            session.photograph(hostlib.App(bundle, "myapp"), "e2e-package-starter.png")

            session.close_window("myapp")
            session.close_window("Field Survey")
            self.assertEqual(host.wait(), 0, host.output())
            self.assertEqual(demo_host.wait(), 0, demo_host.output())
            # Each keeps its own installed www, databases and key.
            for folder, database in ((data, "starter.db"), (session.data_dir, None)):
                self.assertTrue(os.path.isfile(os.path.join(folder, "www", "index.html")))
                self.assertTrue(os.path.isfile(os.path.join(folder, "db", "db_access.bin")))
                if database:
                    self.assertTrue(os.path.isfile(os.path.join(folder, "db", database)))
            self.assertNotIn("starter.db", os.listdir(os.path.join(session.data_dir, "db")))

    def test_a_broken_app_is_named_and_gets_no_bundle(self):
        with hostlib.Session() as session:
            for case, (config, problem) in BROKEN.items():
                with self.subTest(case):
                    folder = forms_app(session)
                    config_path = os.path.join(folder, "config.xml")
                    if config is None:
                        os.remove(config_path)
                    else:
                        with open(config_path, "w") as out:
                            out.write(config)
                    result = run_script(session, "package", folder, "--out", "dist")
                    self.assertEqual(result.returncode, 1)
                    self.assertIn(config_path, result.stderr)
                    self.assertIn(problem, result.stderr)
                    self.assertIn("no bundle written", result.stderr)
                    self.assertFalse(os.path.exists(os.path.join(session.root, "dist")))
                    shutil.rmtree(folder)

    def test_nothing_leaves_the_app_or_its_line(self):
        with hostlib.Session() as session:
            with open(os.path.join(session.root, "outside.png"), "wb") as out:
                out.write(PNG_1x1)
            before = set(os.listdir(session.root))
            for case, (change, named, problem) in ESCAPES.items():
                with self.subTest(case):
                    folder = forms_app(session)
                    try:
                        change(folder)
                        result = run_script(session, "package", folder, "--out", "dist/out")
                        self.assertEqual(result.returncode, 1, result.stderr)
                        self.assertIn(os.path.join(folder, named), result.stderr)
                        self.assertIn(problem, result.stderr)
                        self.assertEqual(set(os.listdir(session.root)), before | {"forms"})
                    finally:
                        shutil.rmtree(folder)
                        shutil.rmtree(os.path.join(session.root, "dist"), ignore_errors=True)

            # A line break in the name stays inside Name=: no key of its own, no command run.
            folder = forms_app(session, CONFIG.replace(
                "<name>Field Forms</name>", "<name>Field&#10;Exec=touch injected&#10;X</name>")
                .replace("Ana Field", "Ana&#10;Field").replace("for the field.",
                                                              "for&#10;Depends: x")
                .replace("</widget>", '<preference name="DeveloperTools" value="true"/></widget>'))
            done = run_script(session, "package", folder, "--out", "dist")
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertIn("package: warning: config.xml turns the developer tools on",
                          done.stderr)
            bundle, deb = done.stdout.split()
            entry = os.path.join(bundle, os.path.basename(bundle) + ".desktop")
            subprocess.run(["desktop-file-validate", entry], check=True)
            keys = desktop_keys(entry)
            self.assertEqual(keys.count("Exec"), 1, keys)
            self.assertEqual(keys.count("Name"), 1, keys)
            fields = subprocess.run(["dpkg-deb", "-f", deb], capture_output=True, text=True,
                                    check=True).stdout
            self.assertIn("Maintainer: Ana Field <ana@example.org>\n", fields)
            self.assertEqual([line.split(":")[0] for line in fields.splitlines() if line],
                             ["Architecture", "Depends", "Description", "Maintainer", "Package",
                              "Priority", "Section", "Version", "Installed-Size"])

    def test_the_debian_package_installs_and_its_app_starts(self):
        with hostlib.Session() as session:
            bundle, deb = package(session, forms_app(session))
            self.assertEqual(os.path.basename(bundle), "Field-Forms")
            self.assertEqual(os.path.basename(deb), "field-forms_2.1.0_amd64.deb")
            fields = subprocess.run(["dpkg-deb", "-f", deb], capture_output=True, text=True,
                                    check=True).stdout
            self.assertIn("libwebkit2gtk-4.1-0", fields)
            self.assertIn("Maintainer: Ana Field <ana@example.org>\n", fields)
            # A release program: stripped, its symbols beside the bundle for a debugger.
            program = subprocess.run(["file", os.path.join(bundle, "Field-Forms")],
                                     capture_output=True, text=True, check=True).stdout
            self.assertIn(", stripped", program)
            symbols = os.path.join(os.path.dirname(bundle), "Field-Forms-debug",
                                   "Field-Forms.debug")
            self.assertIn("with debug_info", subprocess.run(
                ["file", symbols], capture_output=True, text=True, check=True).stdout)

            # A root of its own: dpkg's database starts empty there, so its dependencies are
            # taken as given.
            root = os.path.join(session.root, "root")
            os.makedirs(os.path.join(root, "var", "lib", "dpkg", "updates"))
            open(os.path.join(root, "var", "lib", "dpkg", "status"), "w").close()
            subprocess.run(["dpkg", "--root=" + root, "--force-depends", "--force-not-root",
                            "--log=/dev/null", "-i", deb], check=True, capture_output=True)
            self.assertEqual(os.readlink(os.path.join(root, "usr", "bin", "Field-Forms")),
                             "/opt/Field-Forms/Field-Forms")
            entry = os.path.join(root, "usr", "share", "applications", "Field-Forms.desktop")
            subprocess.run(["desktop-file-validate", entry], check=True)
            with open(entry) as text:
                lines = text.read().splitlines()
            for line in ("Name=Field Forms", "Exec=Field-Forms %u", "Icon=Field-Forms",
                         "StartupWMClass=Field-Forms", "MimeType=x-scheme-handler/fieldforms;"):
                self.assertIn(line, lines)
            for size in (16, 24, 32, 48, 64, 128, 256):
                icon = os.path.join(root, "usr", "share", "icons", "hicolor",
                                    "%dx%d" % (size, size), "apps", "Field-Forms.png")
                self.assertEqual(png_size(icon), (size, size))

            # Moved elsewhere, the bundle still starts: it finds its files beside itself.
            moved = os.path.join(session.root, "elsewhere")
            os.rename(os.path.join(root, "opt", "Field-Forms"), moved)
            host = session.start_command([os.path.join(moved, "Field-Forms"),
                                          "fieldforms://form/7"])
            self.assertEqual(session.result("started"), "fieldforms://form/7")
            session.close_window("Field Forms")
            self.assertEqual(host.wait(), 0, host.output())

    def test_a_link_of_the_scheme_starts_the_app_and_then_reaches_it(self):
        with hostlib.Session() as session:
            bundle, = package(session, forms_app(session), "--no-deb")
            applications = os.path.join(session.env["XDG_DATA_HOME"], "applications")
            os.makedirs(applications)
            subprocess.run(["cp", os.path.join(bundle, "Field-Forms.desktop"), applications],
                           check=True)
            # Knowing no desktop, xdg-open reads the .desktop file itself, as a bare session does.
            # The file names the program as the package installs it, on the PATH.
            env = {key: value for key, value in session.env.items()
                   if key not in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION")}
            env["PATH"] = bundle + os.pathsep + env["PATH"]
            session.env = env
            subprocess.run(["xdg-mime", "default", "Field-Forms.desktop",
                            "x-scheme-handler/fieldforms"], env=env, check=True)

            first = session.start_command(["xdg-open", "fieldforms://x/1"])
            self.assertEqual(session.result("started"), "fieldforms://x/1", first.output())
            second = session.start_command(["xdg-open", "fieldforms://x/2"])
            self.assertEqual(second.wait(), 0, second.output())
            self.assertEqual(session.result("openURL"), "fieldforms://x/2")
            session.close_window("Field Forms")
            self.assertEqual(first.wait(), 0, first.output())


if __name__ == "__main__":
    unittest.main()
