"""PlexaroLogger and Device from a page in the real host: 1,000 log lines sent in quick succession
are all in logs.txt, in order, once the window has been closed; the device description has its
six members and the same model text on every call."""

import json
import os
import re
import unittest

import hostlib
import pluginpage

LINES = 1000

SCRIPT = """
run('device', async function () {
  return [await call('Device', 'getDeviceInfo', []), await call('Device', 'getDeviceInfo', [])];
});
run('logged', async function () {
  for (var i = 0; i < %d; i++) {
    cordova.exec(null, function (error) { report('log-error', error); },
                 'PlexaroLogger', 'debug', ['observation ' + i]);
  }
});
""" % LINES

MODEL = ('{"uid": "%(uid)s", "is64bit": %(is64bit)d, "winVersion" : "%(winVersion)s" , '
         '"maxTouches": %(maxTouches)d, "screenWidth" : %(screenWidth)d, '
         '"screenHeight" : %(screenHeight)d, "monitorsCount" : %(monitorsCount)d}')


def kernel_version():
    major, minor, patch = re.match(r"(\d+)\.(\d+)(?:\.(\d+))?", os.uname().release).groups()
    return "%s.%s (%s)" % (major, minor, patch or 0)


class LogDeviceTest(unittest.TestCase):
    def test_log_lines_kept_at_exit_and_device_info(self):
        with hostlib.Session(screen="1280x1024x24") as session:
            app, host = pluginpage.start(session, "Log and device", ["PlexaroLogger", "Device"],
                                         SCRIPT)
            first, second = pluginpage.outcome(session, host, "device")
            pluginpage.outcome(session, host, "logged")
            session.close_window(app.name)
            self.assertEqual(host.wait(), 0, host.output())
            self.assertEqual(session.results("log-error"), [])

            with open(os.path.join(session.data_dir, "fs", "Temp", "logs.txt")) as logs:
                lines = logs.read().splitlines()
            self.assertEqual(len(lines), LINES, lines[-3:])
            for number, line in enumerate(lines):
                self.assertRegex(line, r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d DEBUG : observation %d$"
                                 % number)

            self.assertEqual(first, second)
            self.assertEqual(sorted(first),
                             ["cordova", "isVirtual", "model", "platform", "uuid", "version"])
            self.assertEqual((first["uuid"], first["cordova"]), ("0", "dev"))
            self.assertNotEqual(first["version"], "")
            self.assertIsInstance(first["isVirtual"], bool)
            self.assertEqual(first["platform"], "WebKitGTK-linux-desktop")
            model = json.loads(first["model"])
            self.assertRegex(model["uid"], r"^\{[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}\}$")
            self.assertEqual(
                (model["is64bit"], model["winVersion"], model["maxTouches"],
                 model["screenWidth"], model["screenHeight"], model["monitorsCount"]),
                (0, kernel_version(), 0, 1280, 1024, 1))
            self.assertEqual(first["model"], MODEL % model)


if __name__ == "__main__":
    unittest.main()
