"""The demo app (examples/demo-app) comes up in the real host: deviceready fires, its service
calls are answered and shown, and a screenshot of it is saved in the build dir."""

import os
import unittest

import hostlib
import pluginpage

# Reports what the page shows once its start-up checks are done.
PROBE = """document.addEventListener('deviceready', function () {
  report('deviceready', true);
  (function wait() {
    if (document.body.getAttribute('data-checks-done') !== 'true') return setTimeout(wait, 50);
    var services = {};
    document.querySelectorAll('#services li').forEach(function (li) {
      services[li.getAttribute('data-service')] = li.textContent;
    });
    // Two frames later the page has been painted, so a screenshot shows it.
    requestAnimationFrame(function () { requestAnimationFrame(function () {
      report('checks', { status: document.getElementById('runtime-status').textContent, services: services });
    }); });
  })();
});
"""


class DemoAppTest(unittest.TestCase):
    def test_demo_app_comes_up_and_answers(self):
        with hostlib.Session(screen="1280x800x24", keyring=True) as session:
            app = session.install(pluginpage.demo_config(), pluginpage.demo_files(PROBE))
            host = session.start(app)
            self.assertTrue(session.result("deviceready"), host.output())
            checks = session.result("checks")
            self.assertEqual(checks["status"], "Ready")
            # LaunchMyApp is answered even without a launch link; every other service is
            # listed either as working or with the reason it is not there.
            self.assertEqual(checks["services"]["LaunchMyApp"], "LaunchMyApp: started without a link")
            for service in ("SQLitePlugin", "Device"):
                self.assertIn(service, checks["services"])
            self.assertEqual(session.results("page-error"), [])
            session.photograph(app, "e2e-demo-app.png")
            session.close_window(app.name)
            self.assertEqual(host.wait(), 0, host.output())


if __name__ == "__main__":
    unittest.main()
