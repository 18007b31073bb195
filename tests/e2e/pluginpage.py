"""Test web apps that drive the host's plugins through the real cordova.js.

    app, host = pluginpage.start(session, "Files", ["File"], SCRIPT)
    value = pluginpage.outcome(session, host, "files")

The page's script gets `call(service, action, args)`, a promise of the success message (rejected
with the error message), `attempt(...)`, which settles as {ok: message} or {error: message}, and
`run(name, asyncFunction)`, which reports the function's value under `name` once deviceready
has fired, or {failure: text} when it throws. `outcome` waits for that report and fails the test
on a failure, with the host's output in the message.

`call` speaks the host's own contract: it goes to `_cordovaNative.exec` directly, past the
runtime's adapters for the standard plugins (`cordova.exec` gives those plugins' contract).

standard_plugin_files() gives the www files that load the real page-side JavaScript of
cordova-plugin-file, cordova-plugin-device and cordova-sqlite-storage (installed from npm into
runtime/node_modules), prepared as the Cordova tools prepare them: each module wrapped in
cordova.define and listed in cordova_plugins.js.
"""

import json
import os
import xml.etree.ElementTree as ElementTree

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
var nextNativeCall = 0;
function call(service, action, args) {
  return new Promise(function (resolve, reject) {
    var callbackId = 'Native' + nextNativeCall++;
    cordova.callbacks[callbackId] = { success: resolve, fail: reject };
    _cordovaNative.exec(service, action, callbackId, JSON.stringify(args || []));
  });
}
function attempt(service, action, args) {
  return call(service, action, args).then(function (m) { return { ok: m }; },
                                          function (m) { return { error: m }; });
}
function run(name, body) {
  document.addEventListener('deviceready', function () {
    body().then(function (value) { report(name, { value: value === undefined ? null : value }); },
                function (e) { report(name, { failure: String(e && (e.message ? e.message + '\\n' : '') + (e.stack || JSON.stringify(e))) }); });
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


def outcome(session, host, name, timeout=120):
    reported = session.result(name, timeout)
    if "failure" in reported:
        raise AssertionError("the page failed: %s\n%s" % (reported["failure"], host.output()))
    return reported["value"]


def demo_config():
    with open(os.path.join(DEMO, "config.xml")) as config_xml:
        return config_xml.read()


def demo_www():
    """The demo app's www folder as it ships: relative path -> content."""
    files = {}
    www = os.path.join(DEMO, "www")
    for folder, _, names in os.walk(www):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as source:
                files[os.path.relpath(path, www)] = source.read()
    return files


def demo_files(probe):
    """The demo app's www folder with report.js and `probe` (a script) added to its page."""
    files = demo_www()
    tags = b'<script src="report.js"></script><script src="probe.js"></script>\n</body>'
    files["index.html"] = files["index.html"].replace(b"</body>", tags)
    files["probe.js"] = probe
    return files


NODE_MODULES = os.path.join(os.environ.get("PLEXARO_SOURCE_DIR", ""), "runtime", "node_modules")

# Package -> modules its platform sections add that fit this host: for the file plugin those of a
# platform with requestAllFileSystems and requestAllPaths, for the in-app browser the one module
# every platform adds. (name, src, merges, runs, clobbers)
PLATFORM_MODULES = {
    "cordova-plugin-file": [("fileSystems-roots", "www/fileSystems-roots.js", [], True, []),
                            ("fileSystemPaths", "www/fileSystemPaths.js", ["cordova"], True, [])],
    "cordova-plugin-inappbrowser": [("inappbrowser", "www/inappbrowser.js", [], False,
                                     ["cordova.InAppBrowser.open"])],
}
STANDARD_PACKAGES = ("cordova-plugin-file", "cordova-plugin-device", "cordova-sqlite-storage")

MODULE = 'cordova.define("%s", function(require, exports, module) {\n%s\n});\n'


def standard_plugin_files(packages=STANDARD_PACKAGES):
    files = {}
    modules = []
    for package in packages:
        folder = os.path.join(NODE_MODULES, package)
        plugin = ElementTree.parse(os.path.join(folder, "plugin.xml")).getroot()
        plugin_id = plugin.get("id")
        found = [(module.get("name"), module.get("src"),
                  [m.get("target") for m in module.findall("{*}merges")],
                  module.find("{*}runs") is not None,
                  [c.get("target") for c in module.findall("{*}clobbers")])
                 for module in plugin.findall("{*}js-module")]
        found += PLATFORM_MODULES.get(package, [])
        for name, src, merges, runs, clobbers in found:
            module_id = "%s.%s" % (plugin_id, name)
            path = "plugins/%s/%s" % (plugin_id, src)
            with open(os.path.join(folder, src)) as source:
                files[path] = MODULE % (module_id, source.read())
            entry = {"id": module_id, "file": path, "pluginId": plugin_id}
            if clobbers:
                entry["clobbers"] = clobbers
            if merges:
                entry["merges"] = merges
            if runs:
                entry["runs"] = True
            modules.append(entry)
    files["cordova_plugins.js"] = (
        "cordova.define('cordova/plugin_list', function(require, exports, module) {\n"
        "module.exports = %s;\n});\n" % json.dumps(modules, indent=1))
    return files
