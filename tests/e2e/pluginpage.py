"""Test web apps that drive the host's plugins through the real cordova.js.

    app, host = pluginpage.start(session, "Files", ["File"], SCRIPT)
    value = pluginpage.outcome(session, host, "files")

The page's script gets `call(service, action, args)`, a promise of the success message (rejected
with the error message), `attempt(...)`, which settles as {ok: message} or {error: message}, and
`run(name, asyncFunction)`, which reports the function's value under `name` once deviceready
has fired, or {failure: text} when it throws. `outcome` waits for that report and fails the test
on a failure, with the host's output in the message.
"""

import os

# Service name -> the plugin package the config names.
PACKAGES = {"SQLitePlugin": "SQLitePlugin", "File": "File", "FileTransfer": "FileTransfer",
            "PlexaroLogger": "PlexaroLogger", "Device": "Device_Linux",
            "Camera": "Camera"}

CONFIG = """<?xml version="1.0" encoding="utf-8"?>
<widget id="test.plugins" version="1.0.0">
    <name>%s</name>
    <content src="index.html"/>
%s</widget>
"""

FEATURE = '    <feature name="%s"><param name="cef-package" value="%s"/></feature>\n'

PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>%s</title>
<script src="report.js"></script>
<script src="cordova.js"></script>
<script>
function call(service, action, args) {
  return new Promise(function (resolve, reject) { cordova.exec(resolve, reject, service, action, args); });
}
function attempt(service, action, args) {
  return call(service, action, args).then(function (m) { return { ok: m }; },
                                          function (m) { return { error: m }; });
}
function run(name, body) {
  document.addEventListener('deviceready', function () {
    body().then(function (value) { report(name, { value: value === undefined ? null : value }); },
                function (e) { report(name, { failure: String(e && e.stack || JSON.stringify(e)) }); });
  });
}
</script>
<script src="test.js"></script>
</head><body><h1>%s</h1></body></html>
"""

DEMO = os.path.join(os.environ.get("PLEXARO_SOURCE_DIR", ""), "examples", "demo-app")


def config(title, services):
    return CONFIG % (title, "".join(FEATURE % (name, PACKAGES[name]) for name in services))


def start(session, title, services, script):
    app = session.install(config(title, services),
                          {"index.html": PAGE % (title, title), "test.js": script})
    return app, session.start(app)


def outcome(session, host, name, timeout=20):
    reported = session.result(name, timeout)
    if "failure" in reported:
        raise AssertionError("the page failed: %s\n%s" % (reported["failure"], host.output()))
    return reported["value"]


def demo_config():
    with open(os.path.join(DEMO, "config.xml")) as config_xml:
        return config_xml.read()


def demo_files(probe):
    """The demo app's www folder with report.js and `probe` (a script) added to its page."""
    files = {}
    www = os.path.join(DEMO, "www")
    for folder, _, names in os.walk(www):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as source:
                files[os.path.relpath(path, www)] = source.read()
    tags = b'<script src="report.js"></script><script src="probe.js"></script>\n</body>'
    files["index.html"] = files["index.html"].replace(b"</body>", tags)
    files["probe.js"] = probe
    return files
