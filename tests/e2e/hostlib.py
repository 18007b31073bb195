"""Runs the real host binary under Xvfb against a test web app (standard library only).

    import hostlib

    with hostlib.Session() as session:
        app = session.install(CONFIG_XML, {"index.html": PAGE})
        host = session.start(app, "myscheme://x")
        assert session.result("ready") == True
        session.screenshot("shot.png")
        session.close_window(app.name)
        assert host.wait() == 0

Session(window_manager=False, keyring=False, display="x11", scale=1, accessibility=False) gives
every test its own world: a temporary HOME
with XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME and XDG_RUNTIME_DIR inside it, an Xvfb on a
free display, a private D-Bus session bus that starts no service by itself, when asked an
unlocked desktop keyring (gnome-keyring-daemon) on that bus, and when asked a window manager
(openbox; full screen needs one). Everything it started is ended when the `with` block ends.
display="wayland" puts weston in front of the Xvfb (its X11 backend, which gives it a seat: the
keys and the pointer xdotool sends reach its focused window) with an output of `scale` device
pixels per pixel (the screen's size is in device pixels); the host then speaks Wayland only (no DISPLAY), and the X window tools
(window, close_window, focus...) have nothing to find: pages report instead, and
session.key(*keys) types on either display. accessibility=True starts an AT-SPI bus for the
session bus (at-spi-bus-launcher), and the host's toolkit then speaks to it.

session.install(config_xml, files, name="app") makes an install dir: a copy of the host binary
($PLEXARO_HOST) named PlexaroDesktop and of its web process extension (<build dir>/webextensions),
the config.xml, and a www folder holding `files` (relative
path -> text or bytes), the built cordova.js (<build dir>/runtime/cordova.js) and report.js.
Returns an App with .dir, .www and .name (the widget name read from config_xml).

Pages report results through report.js: `report(name, value)` sends the JSON value to the
session; session.result(name, timeout) waits for the first value reported under that name and
session.results(name) lists all of them so far. A page loads it with
<script src="report.js"></script>; it works in pop-ups and frames as well, and
`report.beacon(name, value)` reports from a page that is unloading. session.report_script() is
its text, for an app made some other way.

session.start(app, *args, env=None) starts the host (session.start_command(argv, env) any
other program in the same world) and returns a Host: .wait(timeout) -> exit
code, .alive(), .terminate(sig), .output() (stdout + stderr so far).
session.data_dir is the host's data directory (XDG_DATA_HOME/PlexaroDesktop).
session.serve(pages) serves `pages` (path -> HTML text) and report.js from a web server on
127.0.0.1 and returns its base URL ("http://127.0.0.1:PORT/"), for pages from outside the app.
session.window(name, timeout) -> X window id of the first visible window titled exactly `name`;
session.close_window(name) asks it to close (WM_DELETE_WINDOW, as a window manager's close button
does), session.close_windows(name) every visible window of that name; session.focus(window_id) gives it the keyboard focus;
session.set_window_state(window_id, add, *states) asks the window manager to add or remove
_NET_WM_STATE_<state> ("FULLSCREEN", "MAXIMIZED_VERT", ...), as its own keys would; session.xdotool(*args) and
session.screenshot(path) drive and look at the display; session.photograph(app, file_name)
saves what the app's window shows once painted into the build dir. wait_for(predicate, timeout)
polls a condition.
"""

import ctypes
import ctypes.util
import http.server
import json
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

HOST = os.environ.get("PLEXARO_HOST", "")
BUILD_DIR = os.environ.get("PLEXARO_BUILD_DIR", "")
SOURCE_DIR = os.environ.get("PLEXARO_SOURCE_DIR", "")

REPORT_JS = """(function () {
  var address = 'http://127.0.0.1:%d/report';
  window.report = function (name, value) {
    var request = new XMLHttpRequest();
    request.open('POST', address, true);
    request.setRequestHeader('Content-Type', 'text/plain');
    request.send(JSON.stringify({ name: name, value: value === undefined ? null : value }));
  };
  // The same as a beacon, which still leaves while the page unloads.
  window.report.beacon = function (name, value) {
    navigator.sendBeacon(address, JSON.stringify({ name: name, value: value === undefined ? null : value }));
  };
  window.addEventListener('error', function (event) {
    window.report('page-error', String(event.message) + ' at ' + event.filename + ':' + event.lineno);
  });
})();
"""


# A session bus that starts no service by itself; %s is the folder for its socket.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class App:
    def __init__(self, directory, name):
        self.dir = directory
        self.www = os.path.join(directory, "www")
        self.name = name
        self.binary = os.path.join(directory, "PlexaroDesktop")


class Host:
    def __init__(self, process, log_path):
        self.process = process
        self._log_path = log_path

    def wait(self, timeout=60):
        return self.process.wait(timeout)

    def alive(self):
        return self.process.poll() is None

    def terminate(self, sig=signal.SIGTERM):
        if self.alive():
            self.process.send_signal(sig)

    def output(self):
        with open(self._log_path, errors="replace") as log:
            return log.read()


class _Reports:
    def __init__(self):
        self.values = []
        self.changed = threading.Condition()

    def add(self, name, value):
        with self.changed:
            self.values.append((name, value))
            self.changed.notify_all()


def _page_server(pages):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            page = pages.get(self.path.split("?")[0].lstrip("/"))
            if page is None:
                self.send_error(404)
                return
            body = page.encode()
            self.send_response(200)
            kind = "text/javascript" if self.path.endswith(".js") else "text/html"
            self.send_header("Content-Type", kind + "; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def _report_server(reports):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
            message = json.loads(body)
            reports.add(message["name"], message["value"])
            self.send_response(204)
            self.send_header("Access-Control-Allow-Origin", "*")
            self.end_headers()

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class Session:
    def __init__(self, screen="1280x1024x24", window_manager=False, keyring=False,
                 display="x11", scale=1, accessibility=False):
        self.wayland = display == "wayland"
        self.accessibility = accessibility
        self.scale = scale
        self.keyring = keyring
        self.screen = screen
        self.window_manager = window_manager
        self._processes = []
        self._hosts = []
        self._page_servers = []

    def __enter__(self):
        self.root = tempfile.mkdtemp(prefix="plexaro-e2e-")
        home = os.path.join(self.root, "home")
        self.env = dict(os.environ)
        self.env.update({
            "HOME": home,
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_RUNTIME_DIR": os.path.join(self.root, "runtime"),
            "NO_AT_BRIDGE": "1",
            "GDK_BACKEND": "x11",
            # For a host built with the sanitizers: the engine's own leaks are not ours.
            "LSAN_OPTIONS": "suppressions=" + os.path.join(SOURCE_DIR, "tests", "sanitizers",
                                                           "lsan.supp"),
        })
        for key in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"):
            os.makedirs(self.env[key])
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)
        self.data_dir = os.path.join(self.env["XDG_DATA_HOME"], "PlexaroDesktop")
        self._server = None
        try:
            self._start_world()
        except BaseException:
            # Nothing the session started may outlive it: a left-over Xvfb keeps the test's
            # output open, and CTest then waits for it until its timeout.
            self.__exit__(None, None, None)
            raise
        return self

    def _start_world(self):
        self._start_display()
        if self.wayland:
            self._start_weston()
        self._start_bus()
        if self.keyring:
            self._start_keyring()
        if self.accessibility:
            self._start_accessibility_bus()
        if self.window_manager:
            self._start_window_manager()
        self._reports = _Reports()
        self._server = _report_server(self._reports)

    def __exit__(self, *exc):
        for host in self._hosts:
            if host.alive():
                host.process.kill()
                host.process.wait()
        for process in reversed(self._processes):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
        for server in self._page_servers + [self._server]:
            if server:
                server.shutdown()
                server.server_close()
        shutil.rmtree(self.root, ignore_errors=True)
        return False

    # A display number of its own, drawn at random: -displayfd alone takes the lowest free one,
    # which sessions starting and stopping side by side keep reusing, and a server on a number
    # just given up has been seen unreachable.
    def _start_display(self):
        for _ in range(20):
            read_end, write_end = os.pipe()
            with open(os.path.join(self.root, "xvfb.log"), "ab") as log:
                xvfb = subprocess.Popen(
                    ["Xvfb", ":%d" % random.randrange(100, 30000), "-displayfd", str(write_end),
                     "-screen", "0", self.screen, "-nolisten", "tcp"],
                    pass_fds=[write_end], stdout=log, stderr=log)
            os.close(write_end)
            with os.fdopen(read_end) as display:
                number = display.readline().strip()
            if number:
                self._processes.append(xvfb)
                self.env["DISPLAY"] = ":" + number
                return
            xvfb.wait()
        raise RuntimeError("Xvfb did not start")

    def _start_weston(self):
        # The screen's device pixels, as weston's output has them.
        width, height = (int(size) // self.scale for size in self.screen.split("x")[:2])
        socket_name = "wayland-plexaro"
        with open(os.path.join(self.root, "weston.log"), "ab") as log:
            weston = subprocess.Popen(
                ["weston", "--backend=x11-backend.so", "--use-pixman", "--no-config",
                 "--idle-time=0", "--socket=" + socket_name, "--width=%d" % width,
                 "--height=%d" % height, "--scale=%d" % self.scale],
                env=self.env, stdout=log, stderr=log)
        self._processes.append(weston)
        socket_path = os.path.join(self.env["XDG_RUNTIME_DIR"], socket_name)
        if not wait_for(lambda: os.path.exists(socket_path) or weston.poll() is not None, 30) \
                or weston.poll() is not None:
            with open(os.path.join(self.root, "weston.log"), errors="replace") as log:
                raise RuntimeError("weston did not start: " + log.read()[-2000:])
        self.env.update({"WAYLAND_DISPLAY": socket_name, "GDK_BACKEND": "wayland"})
        # The X server gives the keys to the window under the pointer: weston's.
        self.xdotool("mousemove", 1, 1)

    def _start_window_manager(self):
        # A loaded machine has once left openbox without claiming the screen for a whole
        # minute: a fresh one gets another chance, and a last failure says what openbox said.
        log_path = os.path.join(self.root, "openbox.log")
        for _ in range(3):
            with open(log_path, "ab") as log:
                openbox = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                           stdout=log, stderr=log)
            self._processes.append(openbox)
            if self._window_manager_claims_screen(openbox, 20):
                return
            openbox.kill()
            openbox.wait()
            self._processes.remove(openbox)
        with open(log_path, errors="replace") as log:
            raise RuntimeError("the window manager did not start (exit %s): %s"
                               % (openbox.returncode, log.read()[-2000:]))

    def _window_manager_claims_screen(self, openbox, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and openbox.poll() is None:
            try:
                probe = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"],
                                       env=self.env, capture_output=True, text=True, timeout=10)
            except subprocess.TimeoutExpired:
                continue
            if "window id" in probe.stdout:
                return True
            time.sleep(0.1)
        return False

    def _start_bus(self):
        # Without service activation nothing (a keyring asking for a new password, say) starts
        # behind the test's back.
        config = os.path.join(self.root, "bus.conf")
        with open(config, "w") as out:
            out.write(BUS_CONFIG % self.root)
        bus = subprocess.Popen(["dbus-daemon", "--config-file=" + config, "--nofork",
                                "--print-address=1"],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                               env=self.env)
        self._processes.append(bus)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        bus.stdout.close()

    def _start_accessibility_bus(self):
        del self.env["NO_AT_BRIDGE"]
        launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    env=self.env)
        self._processes.append(launcher)
        if not self._wait_for_bus_name("org.a11y.Bus"):
            raise RuntimeError("the accessibility bus did not start")

    def _wait_for_bus_name(self, name):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            probe = subprocess.run(
                ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                 "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
                 name], env=self.env, capture_output=True, text=True)
            if "true" in probe.stdout:
                return True
            time.sleep(0.05)
        return False

    def _start_keyring(self):
        keyring = subprocess.Popen(
            ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=self.env)
        keyring.stdin.write(b"e2e-password")
        keyring.stdin.close()
        self._processes.append(keyring)
        if not self._wait_for_bus_name("org.freedesktop.secrets"):
            raise RuntimeError("the keyring did not start")

    def install(self, config_xml, files, name="app"):
        directory = os.path.join(self.root, name)
        www = os.path.join(directory, "www")
        os.makedirs(www)
        shutil.copy2(HOST, os.path.join(directory, "PlexaroDesktop"))
        shutil.copytree(os.path.join(BUILD_DIR, "webextensions"),
                        os.path.join(directory, "webextensions"))
        with open(os.path.join(directory, "config.xml"), "w") as config:
            config.write(config_xml)
        cordova_js = os.path.join(BUILD_DIR, "runtime", "cordova.js")
        shutil.copy2(cordova_js, os.path.join(www, "cordova.js"))
        files = dict(files)
        files.setdefault("report.js", REPORT_JS % self._server.server_address[1])
        for relative, content in files.items():
            path = os.path.join(www, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as out:
                out.write(content.encode() if isinstance(content, str) else content)
        match = re.search(r"<name>(.*?)</name>", config_xml, re.S)
        return App(directory, match.group(1) if match else "")

    def report_script(self):
        """report.js for a web app made outside session.install."""
        return REPORT_JS % self._server.server_address[1]

    def serve(self, pages):
        pages = dict(pages)
        pages.setdefault("report.js", REPORT_JS % self._server.server_address[1])
        server = _page_server(pages)
        self._page_servers.append(server)
        return "http://127.0.0.1:%d/" % server.server_address[1]

    def start(self, app, *args, env=None):
        return self.start_command([app.binary, *args], env)

    def start_command(self, command, env=None):
        log_path = os.path.join(self.root, "host-%d.log" % len(self._hosts))
        environment = {**self.env, **(env or {})}
        if self.wayland:
            del environment["DISPLAY"]
        with open(log_path, "ab") as log:
            process = subprocess.Popen(command, env=environment,
                                       stdout=log, stderr=subprocess.STDOUT)
        host = Host(process, log_path)
        self._hosts.append(host)
        return host

    # The waits are generous: they end as soon as what they wait for comes, and a machine running
    # every test at once on two cores can take more than a minute to start a page.
    def result(self, name, timeout=120):
        deadline = time.monotonic() + timeout
        with self._reports.changed:
            while True:
                for reported, value in self._reports.values:
                    if reported == name:
                        return value
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError("no report %r; got %r" % (name, self._reports.values))
                self._reports.changed.wait(left)

    def results(self, name):
        with self._reports.changed:
            return [value for reported, value in self._reports.values if reported == name]

    def xdotool(self, *args):
        # A --sync command waits for an event that a loaded X server may never send; one retry
        # gets it, and a second miss fails the test instead of hanging it.
        for attempt in (1, 2):
            try:
                return subprocess.run(["xdotool", *map(str, args)], env=self.env,
                                      capture_output=True, text=True, timeout=10).stdout.strip()
            except subprocess.TimeoutExpired:
                if attempt == 2:
                    raise

    def key(self, *keys):
        """Presses keys (xdotool's names) on the focused window."""
        self.xdotool("key", *keys)

    def window(self, name, timeout=120):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.xdotool("search", "--onlyvisible", "--name", "^%s$" % re.escape(name))
            if found:
                return found.split()[0]
            time.sleep(0.1)
        raise TimeoutError("no window named %r; %s" % (name, self._hosts_said()))

    def _hosts_said(self):
        with open(os.path.join(self.root, "xvfb.log"), errors="replace") as log:
            said = "\n--- Xvfb on %s:\n%s" % (self.env["DISPLAY"], log.read()[-2000:])
        return said + "".join("\n--- host %d (exit %s):\n%s"
                              % (i, host.process.poll(), host.output()[-3000:])
                              for i, host in enumerate(self._hosts))

    def close_window(self, name):
        _send_delete_window(self.env["DISPLAY"], int(self.window(name)))

    def close_windows(self, name):
        """Asks every visible window titled exactly `name` to close."""
        self.window(name)
        pattern = "^%s$" % re.escape(name)
        for window in self.xdotool("search", "--onlyvisible", "--name", pattern).split():
            _send_delete_window(self.env["DISPLAY"], int(window))

    def set_window_state(self, window_id, add, *states):
        """Asks the window manager to add or remove _NET_WM_STATE_<state> (FULLSCREEN,
        MAXIMIZED_VERT...) of a window, as its own keys and menus would."""
        atoms = ["_NET_WM_STATE_" + state for state in states]
        _send_client_message(self.env["DISPLAY"], int(window_id), "_NET_WM_STATE",
                             [1 if add else 0, *atoms, *[0] * (2 - len(atoms)), 2], to_root=True)

    def focus(self, window_id):
        self.xdotool("windowfocus", "--sync", window_id)

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True)
        return path

    def photograph(self, app, file_name):
        """Waits for the app's window and its last painted frame, saves the screen as
        <build dir>/file_name and prints the path."""
        self.window(app.name)
        time.sleep(1)  # the compositor's last frame reaches the X server
        shot = self.screenshot(os.path.join(BUILD_DIR, file_name))
        print("screenshot:", shot)
        return shot


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]


def _send_client_message(display_name, window, message_type, atoms, to_root=False):
    """A 32-bit client message about `window` through libX11: to the window itself, or to the
    root window for the window manager (as EWMH asks). `atoms` are names or numbers."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.c_void_p]
    x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(display_name.encode())
    if not display:
        raise RuntimeError("cannot open display " + display_name)
    event = _ClientMessage(type=33, window=window, format=32,
                           message_type=x11.XInternAtom(display, message_type.encode(), 0))
    for index, atom in enumerate(atoms):
        event.data[index] = x11.XInternAtom(display, atom.encode(), 0) if isinstance(atom, str) \
            else atom
    substructure_redirect_and_notify = (1 << 19) | (1 << 20)
    target, mask = ((x11.XDefaultRootWindow(display), substructure_redirect_and_notify)
                    if to_root else (window, 0))
    x11.XSendEvent(display, target, 0, mask, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def _send_delete_window(display_name, window):
    _send_client_message(display_name, window, "WM_PROTOCOLS", ["WM_DELETE_WINDOW"])


def wait_for(predicate, timeout=60):
    """Polls `predicate` until it holds (True) or `timeout` seconds have passed (False)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return False


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]
