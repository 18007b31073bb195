"""The update check of a start: a newer release in the appcast is shown without blocking the
page."""

import http.server
import os
import threading
import unittest

import hostlib

FEED = b"""<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
  <channel>
    <item>
      <link>https://example.org/releases/2.1.0</link>
      <enclosure url="https://example.org/app-2.1.0.tar.gz" sparkle:version="2.1.0"
                 length="1" type="application/octet-stream"/>
    </item>
  </channel>
</rss>
"""

CONFIG = """<?xml version="1.0" encoding="utf-8"?>
<widget id="test.update" version="2.0.3">
    <name>Update Test</name>
    <content src="index.html"/>
    <preference name="auto_update_url" value="http://127.0.0.1:{port}/appcast.xml"/>
    <feature name="SplashScreen"><param name="cef-package" value="SplashScreen"/></feature>
</widget>
"""

INDEX = """<!DOCTYPE html><html><head><script src="report.js"></script>
<script src="cordova.js"></script><script>
document.addEventListener('deviceready', function () {
  setTimeout(function () {
    cordova.exec(function () { report('answered', true); }, null, 'SplashScreen', 'hide', []);
  }, 1000);
});
</script></head><body>Update</body></html>
"""


class Feed(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/rss+xml")
        self.end_headers()
        self.wfile.write(FEED)

    def log_message(self, *args):
        pass


class UpdateTest(unittest.TestCase):
    def test_newer_release_is_offered_in_a_dialog_that_leaves_the_page_running(self):
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Feed)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        try:
            with hostlib.Session() as session:
                app = session.install(CONFIG.format(port=server.server_address[1]),
                                      {"index.html": INDEX})
                host = session.start(app)
                session.window("Software Update")
                self.assertTrue(session.result("answered"))
                if os.environ.get("PLEXARO_SCREENSHOTS"):
                    session.screenshot(os.path.join(os.environ["PLEXARO_SCREENSHOTS"],
                                                    "update.png"))
                host.terminate()
                self.assertEqual(host.wait(), 0)
        finally:
            server.shutdown()


if __name__ == "__main__":
    unittest.main()
