"""The update check of a start: a newer release in an https appcast is shown without blocking the
page; an appcast at a plain http address is not asked."""

import glob
import http.server
import os
import ssl
import sys
import tempfile
import threading
import unittest

import hostlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"))
from transfer_server import make_certificates  # noqa: E402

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
    <preference name="auto_update_url" value="{scheme}://127.0.0.1:{port}/appcast.xml"/>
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
    asked = 0

    def do_GET(self):
        Feed.asked += 1
        self.send_response(200)
        self.send_header("Content-Type", "application/rss+xml")
        self.end_headers()
        self.wfile.write(FEED)

    def log_message(self, *args):
        pass


def read_log(session):
    text = ""
    for path in glob.glob(os.path.join(session.data_dir, "**", "*.log"), recursive=True):
        with open(path, errors="replace") as log:
            text += log.read()
    return text


def feed_server(folder, secure):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Feed)
    if secure:
        ca, cert, key = make_certificates(folder)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class UpdateTest(unittest.TestCase):
    def test_newer_release_is_offered_in_a_dialog_that_leaves_the_page_running(self):
        with tempfile.TemporaryDirectory() as folder:
            server = feed_server(folder, True)
            try:
                with hostlib.Session() as session:
                    app = session.install(CONFIG.format(scheme="https",
                                                        port=server.server_address[1]),
                                          {"index.html": INDEX})
                    host = session.start(app, env={"CURL_CA_BUNDLE":
                                                   os.path.join(folder, "ca.pem")})
                    try:
                        session.window("Software Update")
                    except TimeoutError as error:
                        # The check's own lines say how far it came.
                        raise AssertionError("%s\n--- app log:\n%s"
                                             % (error, read_log(session)[-3000:])) from error
                    self.assertTrue(session.result("answered"))
                    if os.environ.get("PLEXARO_SCREENSHOTS"):
                        session.screenshot(os.path.join(os.environ["PLEXARO_SCREENSHOTS"],
                                                        "update.png"))
                    host.terminate()
                    self.assertEqual(host.wait(), 0)
            finally:
                server.shutdown()

    def test_a_plain_http_appcast_is_not_asked(self):
        with tempfile.TemporaryDirectory() as folder:
            server = feed_server(folder, False)
            try:
                with hostlib.Session() as session:
                    app = session.install(CONFIG.format(scheme="http",
                                                        port=server.server_address[1]),
                                          {"index.html": INDEX})
                    host = session.start(app)
                    self.assertTrue(session.result("answered"))
                    self.assertTrue(hostlib.wait_for(
                        lambda: "is not an https address" in read_log(session)))
                    host.terminate()
                    self.assertEqual(host.wait(), 0)
                    self.assertEqual(Feed.asked, 0)
            finally:
                server.shutdown()


if __name__ == "__main__":
    unittest.main()
