#!/usr/bin/env python3
"""A small HTTPS server on 127.0.0.1 for tests and demos of the launcher.

It only ever listens on the loopback address. Start it with a certificate made by
scripts/make_test_ca.sh:

    scripts/loopback_https_server.py --cert DIR/server.pem --key DIR/server.key \
        [--root FILES] [--port-file FILE] [--log FILE] [--port N]

Once it is listening it writes the chosen port (a free one unless --port is given)
to --port-file, or prints it as one line on standard output. SIGTERM or SIGINT
stop it cleanly.

What it answers (GET and HEAD):

  /status/N                  status N with a short text body
  /redirect?to=URL[&code=C]  a redirect (default 302) to URL, absolute or not
  /bytes/N[?chunked=1]       a body of N bytes; byte i is i % 251. With chunked=1
                             the body is sent in chunked encoding, so the client
                             cannot know its size in advance
  /close-mid-body[?length=N&send=M]
                             announces a Content-Length of N (default 1000) bytes,
                             sends M (default N / 2) of them, then closes
  /lying-length?claim=N&send=M
                             announces a Content-Length of N bytes and sends M
                             pattern bytes (more or fewer), then closes
  /silence[?length=N]        sends the headers of an N-byte body (default 1000),
                             then nothing for two minutes
  anything else              the file of that path below --root, or 404

Files are served as static hosts serve them: with an ETag (from the file's size
and modification time) and a Last-Modified, and a request "Range: bytes=N-" is
answered 206 with the rest of the file from byte N (416 when N is at or past the
end); an If-Range that is not the file's ETag or Last-Modified gets the whole file
(200). A file's query may change that:

  etag=TEXT          the ETag is "TEXT" (so a test can replace a file and keep
                     its validator), etag=none sends neither validator
  ranges=ignore      ranges are ignored: always 200 and the whole file
  ranges=refuse      every ranged request is answered 416
  break_after=N      each answer closes the connection after N body bytes
  then_break_after=M the first answer to this address breaks after N bytes, every
                     later one after M

Every route also takes delay_ms=MS to wait before answering, and the body routes
(/bytes, files) take rate=BYTES to send at most that many body bytes per second. With --log, each
request is appended to that file as one line: the method, a space, the path with
its query, and for a ranged request a space and its Range header.
"""

import argparse
import email.utils
import os
import signal
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOOPBACK = "127.0.0.1"
PATTERN_PERIOD = 251  # prime, so the pattern never lines up with power-of-two blocks
CHUNK = 64 * 1024
PATTERN = bytes(i % PATTERN_PERIOD for i in range(CHUNK + PATTERN_PERIOD))
REDIRECT_CODES = {301, 302, 303, 307, 308}


def pattern_bytes(offset, count):
    start = offset % PATTERN_PERIOD
    return PATTERN[start:start + count]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VostrelLoopback/1"

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        pass  # requests are logged by log_request_line; errors are not interesting

    def do_HEAD(self):
        self.answer(send_body=False)

    def do_GET(self):
        self.answer(send_body=True)

    def answer(self, send_body):
        self.close_connection = True
        ranged = self.headers.get("Range")
        self.server.log_request_line(self.command, self.path + (" " + ranged if ranged else ""))
        address = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(address.query)
        delay = first_int(query, "delay_ms", 0)
        if delay > 0:
            time.sleep(delay / 1000)
        route = address.path
        self.rate = first_int(query, "rate", 0)
        try:
            if route.startswith("/status/"):
                self.status(int(route[len("/status/"):]), send_body)
            elif route == "/redirect":
                self.redirect(query, send_body)
            elif route.startswith("/bytes/"):
                count = int(route[len("/bytes/"):])
                self.pattern(count, first_int(query, "chunked", 0) != 0, send_body)
            elif route == "/lying-length":
                self.lying_length(first_int(query, "claim", 0), first_int(query, "send", 0))
            elif route == "/silence":
                self.silence(first_int(query, "length", 1000))
            elif route == "/close-mid-body":
                length = first_int(query, "length", 1000)
                self.close_mid_body(length, first_int(query, "send", length // 2))
            else:
                self.file(urllib.parse.unquote(route), query, send_body)
        except ValueError:
            self.status(400, send_body)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, socket.timeout):
            pass  # the client gave up (for example on a size limit); nothing to do

    def head(self, code, length, content_type="application/octet-stream", extra=()):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        if length is None:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(length))
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Connection", "close")
        self.end_headers()

    def status(self, code, send_body):
        if not 200 <= code <= 599:
            raise ValueError(code)
        body = ("status %d\n" % code).encode()
        self.head(code, len(body), "text/plain")
        if send_body:
            self.wfile.write(body)

    def redirect(self, query, send_body):
        target = query.get("to", [""])[0]
        code = first_int(query, "code", 302)
        if not target or code not in REDIRECT_CODES:
            raise ValueError(target)
        body = b"moved\n"
        self.head(code, len(body), "text/plain", [("Location", target)])
        if send_body:
            self.wfile.write(body)

    def pattern(self, count, chunked, send_body):
        if count < 0:
            raise ValueError(count)
        self.head(200, None if chunked else count)
        if not send_body:
            return
        sent = 0
        while sent < count:
            piece = pattern_bytes(sent, min(self.piece_size(), count - sent))
            if chunked:
                self.send_piece(b"%x\r\n" % len(piece) + piece + b"\r\n", len(piece))
            else:
                self.send_piece(piece, len(piece))
            sent += len(piece)
        if chunked:
            self.wfile.write(b"0\r\n\r\n")

    def piece_size(self):
        # A throttled body goes out in tenths of a second's worth.
        return CHUNK if self.rate <= 0 else max(1, min(CHUNK, self.rate // 10))

    def send_piece(self, data, body_bytes):
        self.wfile.write(data)
        if self.rate > 0:
            self.wfile.flush()
            time.sleep(body_bytes / self.rate)

    def lying_length(self, claim, send):
        if claim < 0 or send < 0:
            raise ValueError(claim)
        self.head(200, claim)
        self.wfile.write(pattern_bytes(0, send) if send <= CHUNK else bytes(
            i % PATTERN_PERIOD for i in range(send)))
        self.wfile.flush()

    def silence(self, length):
        self.head(200, length)
        self.wfile.flush()
        time.sleep(120)

    def close_mid_body(self, length, send):
        if not 0 <= send < length:
            raise ValueError(send)
        self.head(200, length)
        self.wfile.write(pattern_bytes(0, send))
        self.wfile.flush()
        # Returning closes the connection with the body still owed.

    def file(self, route, query, send_body):
        root = self.server.root
        if root is None:
            self.status(404, send_body)
            return
        target = os.path.realpath(os.path.join(root, route.lstrip("/")))
        if os.path.commonpath([root, target]) != root or not os.path.isfile(target):
            self.status(404, send_body)
            return
        with open(target, "rb") as source:
            facts = os.fstat(source.fileno())
            size = facts.st_size
            etag = query.get("etag", ['%x-%x' % (size, facts.st_mtime_ns)])[0]
            validators = []
            if etag != "none":
                validators = [("ETag", '"%s"' % etag),
                              ("Last-Modified", email.utils.formatdate(facts.st_mtime, usegmt=True))]
            start = self.range_start(query, dict(validators))
            if start is not None and start >= size:
                self.head(416, 0, extra=[("Content-Range", "bytes */%d" % size)])
                return
            if start is None:
                self.head(200, size, extra=validators + [("Accept-Ranges", "bytes")])
            else:
                self.head(206, size - start, extra=validators + [
                    ("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size))])
                source.seek(start)
            budget = first_int(query, "break_after", -1)
            if "then_break_after" in query and not self.server.first_answer(self.path):
                budget = first_int(query, "then_break_after", -1)
            while send_body and budget != 0:
                piece = source.read(self.piece_size() if budget < 0 else min(budget, self.piece_size()))
                if not piece:
                    break
                self.send_piece(piece, len(piece))
                budget -= len(piece) if budget > 0 else 0
            # Returning closes the connection, with the rest of the body still owed
            # when break_after ran out.

    def range_start(self, query, validators):
        """The first byte a ranged request asks for, or None to send the whole file;
        a range the file refuses outright is answered as past its end."""
        asked = self.headers.get("Range")
        mode = query.get("ranges", ["serve"])[0]
        if asked is None or mode == "ignore":
            return None
        if mode == "refuse":
            return float("inf")
        if not asked.startswith("bytes=") or not asked.endswith("-"):
            return None
        condition = self.headers.get("If-Range")
        if condition is not None and condition not in validators.values():
            return None  # the file changed: the whole of the new one
        return int(asked[len("bytes="):-1])


def first_int(query, name, default):
    values = query.get(name)
    return int(values[0]) if values else default


class LoopbackServer(ThreadingHTTPServer):
    daemon_threads = True  # a slow request never holds up the stop
    allow_reuse_address = False

    def __init__(self, port, context, root, log_path):
        self.context = context
        self.root = os.path.realpath(root) if root else None
        self.log_path = log_path
        self.log_lock = threading.Lock()
        self.answered = set()
        super().__init__((LOOPBACK, port), Handler)

    def finish_request(self, request, client_address):
        # The TLS handshake runs here, on the request's own thread, so a client
        # that connects and never speaks cannot stall the accepting loop.
        request.settimeout(60)
        try:
            secure = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return  # e.g. a client that refused our certificate
        try:
            self.RequestHandlerClass(secure, client_address, self)
        finally:
            secure.close()

    def first_answer(self, path):
        """True the first time this server answers `path` (with its query)."""
        with self.log_lock:
            first = path not in self.answered
            self.answered.add(path)
            return first

    def log_request_line(self, method, path):
        if self.log_path is None:
            return
        with self.log_lock, open(self.log_path, "a", encoding="utf-8") as log:
            log.write("%s %s\n" % (method, path))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cert", required=True, help="server certificate (PEM)")
    parser.add_argument("--key", required=True, help="server key (PEM)")
    parser.add_argument("--root", help="directory whose files are served")
    parser.add_argument("--port", type=int, default=0, help="port (default: a free one)")
    parser.add_argument("--port-file", help="write the port here instead of stdout")
    parser.add_argument("--log", help="append one line per request to this file")
    options = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(options.cert, options.key)
    server = LoopbackServer(options.port, context, options.root, options.log)

    def stop(signum, frame):
        # shutdown() waits for serve_forever to return, so it cannot run on the
        # thread that is inside serve_forever.
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    port = str(server.server_address[1])
    if options.port_file:
        # Written whole and then renamed, so a reader never sees half a number.
        pending = options.port_file + ".pending"
        with open(pending, "w", encoding="ascii") as out:
            out.write(port + "\n")
        os.replace(pending, options.port_file)
    else:
        print(port, flush=True)

    try:
        server.serve_forever(poll_interval=0.1)
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
