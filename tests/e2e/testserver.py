"""An HTTP server on 127.0.0.1 for a test's transfers: a free port, served from a thread of its
own, and a handler that answers a whole body in one call and logs nothing."""

import http.server
import threading


class Server(http.server.ThreadingHTTPServer):
    """Set what the handler reads before calling this: serving starts here."""

    def __init__(self, handler):
        super().__init__(("127.0.0.1", 0), handler)
        threading.Thread(target=self.serve_forever, daemon=True).start()

    @property
    def url(self):
        return "http://127.0.0.1:%d" % self.server_address[1]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def answer(self, status, body, headers=(), length=None):
        """`length` announces more bytes than `body` holds, for a transfer that stalls."""
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass
