"""One HTTPS host of the test service: TLS per connection, the request log, and the
transport faults applied to every answer.

Every request is logged as one JSON line before it is answered: host, method,
target, request line, every header in order, and the body (as text when it is UTF-8,
else base64; large bodies by size and SHA-256 only). A matching control rule can
replace the answer or change how it travels (delays, truncation, a wrong length,
chunked transfer, the Date header).
"""

import hashlib
import http.server
import json
import socket
import socketserver
import time
import urllib.parse

LOGGED_BODY_BYTES = 256 * 1024
MAX_REQUEST_BODY = 256 * 1024 * 1024


class Reply:
    def __init__(self, status, body=b"", content_type="application/json", headers=None):
        self.status = status
        self.body = body if isinstance(body, bytes) else body.encode("utf-8")
        self.content_type = content_type
        self.headers = list(headers or [])


def json_reply(status, value, headers=None):
    return Reply(status, json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8"),
                 "application/json", headers)


class Request:
    def __init__(self, host, method, target, request_line, headers, body, peer_port=0):
        self.host = host
        self.peer_port = peer_port
        self.method = method
        self.target = target
        self.request_line = request_line
        self.headers = headers
        self.body = body
        parts = urllib.parse.urlsplit(target)
        self.path = parts.path
        self.query = parts.query

    def header(self, name):
        """The first value of a header, or None."""
        for k, v in self.headers:
            if k.lower() == name.lower():
                return v
        return None

    def query_pairs(self):
        return urllib.parse.parse_qsl(self.query, keep_blank_values=True)

    def form_pairs(self):
        return urllib.parse.parse_qsl(self.body.decode("utf-8", "replace"), keep_blank_values=True)

    def log_entry(self, seq):
        entry = {"seq": seq, "host": self.host, "method": self.method, "target": self.target, "path": self.path,
                 "query": self.query, "requestLine": self.request_line, "peerPort": self.peer_port,
                 "headers": [[k, v] for k, v in self.headers], "bodySize": len(self.body),
                 "bodySha256": hashlib.sha256(self.body).hexdigest()}
        if len(self.body) <= LOGGED_BODY_BYTES:
            try:
                entry["body"] = self.body.decode("utf-8")
            except UnicodeDecodeError:
                import base64
                entry["bodyBase64"] = base64.b64encode(self.body).decode("ascii")
        return entry


def pattern_bytes(size):
    unit = b"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ+/"
    whole, rest = divmod(size, len(unit))
    return unit * whole + unit[:rest]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # An idle kept-alive connection is closed after this many seconds.
    timeout = 20

    def log_message(self, *args):
        pass

    def setup(self):
        super().setup()
        try:
            self.connection.do_handshake()
        except (OSError, ValueError):
            self.close_connection = True
            raise

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (ConnectionError, OSError, TimeoutError):
            self.close_connection = True

    def _read_body(self):
        length = self.headers.get("Content-Length")
        if length is not None:
            n = int(length)
            if n < 0 or n > MAX_REQUEST_BODY:
                raise ValueError("request body too large")
            return self.rfile.read(n)
        if (self.headers.get("Transfer-Encoding") or "").lower() == "chunked":
            out = bytearray()
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip(), 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return bytes(out)
                out += self.rfile.read(size)
                self.rfile.readline()
                if len(out) > MAX_REQUEST_BODY:
                    raise ValueError("request body too large")
        return b""

    def _serve(self):
        app = self.server.app
        app.touch()
        body = self._read_body()
        request = Request(self.server.host_name, self.command, self.path, self.requestline,
                          list(self.headers.items()), body, self.client_address[1])
        app.log_request(request)
        rule = app.match_rule(request)
        faults = rule or {}
        if faults.get("delayMs"):
            time.sleep(int(faults["delayMs"]) / 1000.0)
        if faults.get("closeWithoutAnswer"):
            self.close_connection = True
            self._drop()
            return
        reply = app.rule_reply(faults) if rule and app.rule_replaces(faults) else None
        if reply is None:
            reply = app.route(request, faults)
        self._write(reply, faults)

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = do_OPTIONS = _serve

    def _trickle(self, body, first, every):
        """Sends `first` body bytes at once, then one byte per `every` seconds, until the
        body ends, the client goes away or the service stops."""
        self.wfile.write(body[:first])
        self.wfile.flush()
        for i in range(first, len(body)):
            time.sleep(every)
            self.server.app.touch()
            self.wfile.write(body[i:i + 1])
            self.wfile.flush()

    def _drop(self):
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def _write(self, reply, faults):
        app = self.server.app
        status = int(faults.get("status", reply.status))
        self.send_response_only(status)
        if not faults.get("noDate"):
            date = faults.get("date")
            if date is None:
                date = app.http_date(int(faults.get("dateOffsetMs", 0)))
            self.send_header("Date", date)
        if reply.content_type is not None and "contentType" not in faults:
            self.send_header("Content-Type", reply.content_type)
        elif faults.get("contentType") is not None:
            self.send_header("Content-Type", faults["contentType"])
        if faults.get("location"):
            self.send_header("Location", faults["location"])
        for name, value in reply.headers + [tuple(h) for h in faults.get("headers", [])]:
            self.send_header(name, value)
        chunked = bool(faults.get("chunked"))
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(faults.get("declaredLength", len(reply.body))))
        truncate = faults.get("truncateAfter")
        if truncate is not None or "declaredLength" in faults:
            self.send_header("Connection", "close")
        self.end_headers()
        if faults.get("bodyDelayMs"):
            self.wfile.flush()
            time.sleep(int(faults["bodyDelayMs"]) / 1000.0)
        body = reply.body if truncate is None else reply.body[:int(truncate)]
        if self.command == "HEAD":
            body = b""
        trickle_every = faults.get("trickleEveryMs")
        if trickle_every and not chunked:
            self._trickle(body, int(faults.get("trickleAfter", 0)), int(trickle_every) / 1000.0)
        elif chunked:
            for i in range(0, len(body), 16384):
                piece = body[i:i + 16384]
                self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
            self.wfile.write(b"0\r\n\r\n")
        else:
            self.wfile.write(body)
        self.wfile.flush()
        if truncate is not None or "declaredLength" in faults:
            self.close_connection = True
            self._drop()


class HttpsHost(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = False

    def __init__(self, host_name, app):
        self.host_name = host_name
        self.app = app
        super().__init__(("127.0.0.1", 0), Handler)

    @property
    def port(self):
        return self.server_address[1]

    def get_request(self):
        sock, addr = self.socket.accept()
        self.app.touch()
        context = self.app.tls_context(self.host_name)
        # The handshake runs in the connection's own thread, on its first read.
        return context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), addr

    def handle_error(self, request, client_address):
        # Refused handshakes and dropped connections are part of the tests.
        pass
