"""Scriptable stand-ins for the Vantre ID identity service (HTTPS) and the Vantre Cloud
backup service (plain HTTP), for the tests and the benchmark. Both record every request.

An answer is an `Answer`: status, body, content type, a delay before answering, and ways
of failing on purpose: `cut` (headers promise more body than is sent, then the connection
closes), `drop` (the connection closes before any answer), `length` (a body of that many
bytes, the body repeated, streamed), `endless` (a chunked body that never ends), `raw` (the
answer's bytes as given; with `repeat`, followed by those bytes again and again without end;
with `trickle`, one byte every that many seconds) and `stall` ("headers": never answer; "body":
headers and part of the body, then silence).

Beside the two services: `SilentPeer`, a listener that never answers (or never even accepts),
and `RecordingProxy`, which records every connection made to it.
"""

import hashlib
import http.server
import json
import socket
import ssl
import threading
import time
import urllib.parse


class Answer:
    def __init__(self, body=b"", status=200, content_type="application/json", delay=0.0,
                 cut=False, drop=False, length=None, endless=False, stall=None, raw=None, repeat=None,
                 trickle=None):
        if isinstance(body, (dict, list)):
            body = json.dumps(body)
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.body = body
        self.status = status
        self.content_type = content_type
        self.delay = delay
        self.cut = cut
        self.drop = drop
        self.length = length
        self.endless = endless
        self.stall = stall
        self.raw = raw  # the whole answer, status line and headers included, sent as it is
        self.repeat = repeat  # sent after `raw` for ever
        self.trickle = trickle  # seconds between the bytes of `raw`


def json_answer(value, status=200):
    return Answer(json.dumps(value), status=status)


class Recorded:
    """One request as the server saw it."""

    def __init__(self, when, method, target, headers, body_length, body_sha256, body):
        self.when = when
        self.method = method
        self.target = target  # the request target exactly as sent (path and query)
        self.headers = headers  # list of (name, value) in the order sent
        self.body_length = body_length
        self.body_sha256 = body_sha256
        self.body = body  # kept only for small bodies

    @property
    def path(self):
        return self.target.split("?", 1)[0]

    @property
    def query(self):
        return self.target.split("?", 1)[1] if "?" in self.target else None

    def header(self, name):
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "FakeVantre/1"
    sys_version = ""

    def log_message(self, *args):  # keep the test output clean
        pass

    def _wait_for_close(self):
        """Silence until the client gives up (or the service ends)."""
        self.close_connection = True
        self.connection.settimeout(1.0)
        service = self.server.service
        while not service.released.is_set():
            try:
                if not self.connection.recv(65536):
                    return
            except socket.timeout:
                continue
            except OSError:
                return

    def _stream(self, chunk, total):
        """Writes `chunk` again and again: `total` bytes, or chunked without end when None."""
        try:
            if total is None:
                piece = b"%x\r\n%s\r\n" % (len(chunk), chunk)
                while True:
                    self.wfile.write(piece)
            else:
                while total > 0:
                    self.wfile.write(chunk[:total])
                    total -= min(total, len(chunk))
        except OSError:
            pass  # the client gave up, as it should
        self.close_connection = True

    def _serve(self):
        started = time.monotonic()
        length = int(self.headers.get("Content-Length") or 0)
        service = self.server.service
        if service.hold_body:
            # Leave the body unread (the client's sending stalls) until the test resumes it.
            service.arrived.set()
            service.resume.wait(120)
        if service.answer_early:
            self.send_response(413)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", "9")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"Too large")
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        digest = hashlib.sha256()
        kept = bytearray()
        remaining = length
        while remaining > 0:
            chunk = self.rfile.read(min(remaining, 1 << 20))
            if not chunk:
                break
            remaining -= len(chunk)
            digest.update(chunk)
            if len(kept) < (1 << 20):
                kept += chunk
        # The target as sent: http.server folds a leading "//" of self.path into "/".
        target = self.requestline.split(" ")[1] if self.requestline.count(" ") >= 2 else self.path
        record = Recorded(started, self.command, target, list(self.headers.items()),
                          length - remaining, digest.hexdigest(), bytes(kept))
        with service.lock:
            service.requests.append(record)
        answer = service.answer_for(record)
        if answer.delay:
            time.sleep(answer.delay)
        if answer.raw is not None:
            try:
                if answer.trickle:
                    for i in range(len(answer.raw)):
                        self.wfile.write(answer.raw[i:i + 1])
                        self.wfile.flush()
                        if service.released.wait(answer.trickle):
                            break
                else:
                    self.wfile.write(answer.raw)
                    self.wfile.flush()
                if answer.repeat is not None:
                    piece = answer.repeat * max(1, (1 << 16) // len(answer.repeat))
                    while not service.released.is_set():
                        self.wfile.write(piece)
            except OSError:
                pass  # the client gave up, as it should
            self.close_connection = True
            return
        if answer.drop:
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if answer.stall == "headers":
            self._wait_for_close()
            return
        self.send_response(answer.status)
        if answer.content_type is not None:
            self.send_header("Content-Type", answer.content_type)
        if answer.stall == "body":
            self.send_header("Content-Length", str(len(answer.body) + 100))
            self.end_headers()
            self.wfile.write(answer.body)
            self.wfile.flush()
            self._wait_for_close()
            return
        if answer.endless or answer.length is not None:
            chunk = (answer.body or b"x") * max(1, (1 << 16) // max(1, len(answer.body)))
            if answer.endless:
                self.send_header("Transfer-Encoding", "chunked")
            else:
                self.send_header("Content-Length", str(answer.length))
            self.end_headers()
            self._stream(chunk, None if answer.endless else answer.length)
            return
        if answer.cut:
            self.send_header("Content-Length", str(len(answer.body) + 100))
            self.end_headers()
            self.wfile.write(answer.body)
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        self.send_header("Content-Length", str(len(answer.body)))
        self.end_headers()
        self.wfile.write(answer.body)

    do_GET = _serve
    do_POST = _serve


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, service, address, family, tls):
        self.address_family = family
        self.service = service
        self.tls = tls
        super().__init__(address, _Handler)

    def server_bind(self):
        if self.address_family == socket.AF_INET6:
            self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
        super().server_bind()

    def get_request(self):
        sock, address = super().get_request()
        if self.tls is not None:
            sock = self.tls.wrap_socket(sock, server_side=True)
        return sock, address

    def handle_error(self, request, client_address):
        pass  # a client that goes away (a failed TLS handshake) is not our failure


class Service:
    """A server on `port` of the loopback addresses (IPv4 and IPv6) in a thread of its own."""

    def __init__(self, port, tls=None):
        self.lock = threading.Lock()
        self.requests = []
        self.answer_early = False  # answer every request before reading its body, then close
        self.hold_body = False  # take a request's headers, read its body only once resumed
        self.arrived = threading.Event()  # a held request has arrived
        self.resume = threading.Event()  # held bodies are read from now on
        self.released = threading.Event()  # ends the waits of stalled answers
        try:
            self._server = _Server(self, ("::", port), socket.AF_INET6, tls)
        except OSError:
            self._server = _Server(self, ("127.0.0.1", port), socket.AF_INET, tls)
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self.released.set()
        self.resume.set()
        self._server.shutdown()
        self._server.server_close()
        self._thread.join()

    def answer_for(self, record):
        raise NotImplementedError

    def recorded(self, path_prefix=""):
        with self.lock:
            return [r for r in self.requests if r.path.startswith(path_prefix)]


class IdentityService(Service):
    """The identity service below `base_path` (for instance "/v2/"): `code` answers the code
    request; `polls` answers the status polls in turn, its last entry again and again."""

    def __init__(self, port, tls, base_path="/v2/", code=None, polls=None):
        super().__init__(port, tls)
        self.base_path = base_path
        self.code = code or Answer("abc123", content_type="text/plain; charset=utf-8")
        self.polls = list(polls or [json_answer({"data": {"status": "Not authenticated"}})])
        self._poll_count = 0

    def answer_for(self, record):
        if record.method == "GET" and record.path == self.base_path + "api/request":
            return self.code
        if record.method == "GET" and record.path == self.base_path + "api/oauth/callback":
            with self.lock:
                index = min(self._poll_count, len(self.polls) - 1)
                self._poll_count += 1
            return self.polls[index]
        return Answer("not found", status=404, content_type="text/plain")

    def polls_seen(self):
        return self.recorded(self.base_path + "api/oauth/callback")


class BackupService(Service):
    """The backup service: `upload` answers every upload, `usage` every usage request."""

    def __init__(self, port=8000, upload=None, usage=None):
        super().__init__(port)
        self.upload = upload or Answer("File uploaded successfully", content_type="text/plain")
        self.usage = usage or json_answer({"data": {"storage_quota": {"max": 1000, "used": 10, "left": 990}}})

    def answer_for(self, record):
        if record.method == "POST" and record.path.startswith("/upload/"):
            return self.upload
        if record.method == "GET" and record.path.startswith("//status/"):
            return self.usage
        return Answer("not found", status=404, content_type="text/plain")


class SilentPeer:
    """A TCP listener on `port` of the loopback addresses that never says a word. With
    `accept`, it takes connections and keeps them open in silence (a TLS handshake or a
    request then waits); without, its queue of connections is kept full, so that a client's
    connection attempt is never answered."""

    def __init__(self, port, accept=True):
        self.accept = accept
        self.connections = []
        self.sock = socket.create_server(("::", port), family=socket.AF_INET6, dualstack_ipv6=True,
                                         backlog=0, reuse_port=False)
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _run(self):
        self.sock.settimeout(0.2)
        while not self._stop.is_set():
            try:
                conn, _ = self.sock.accept()
            except (socket.timeout, OSError):
                continue
            self.connections.append(conn)

    def __enter__(self):
        if self.accept:
            self._thread.start()
        else:
            # One connection waits in the queue and is never taken: the queue is full.
            filler = socket.create_connection(("127.0.0.1", self.sock.getsockname()[1]))
            self.connections.append(filler)
        return self

    def __exit__(self, *exc):
        self._stop.set()
        if self.accept:
            self._thread.join()
        for conn in self.connections:
            conn.close()
        self.sock.close()


class RecordingProxy:
    """A listener that records the first line sent on every connection made to it (a proxy
    request such as "GET http://... HTTP/1.1" or "CONNECT host:443 HTTP/1.1"), then closes."""

    def __init__(self, port):
        self.lines = []
        self.sock = socket.create_server(("::", port), family=socket.AF_INET6, dualstack_ipv6=True)
        self.sock.settimeout(0.2)
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _run(self):
        while not self._stop.is_set():
            try:
                conn, _ = self.sock.accept()
            except (socket.timeout, OSError):
                continue
            with conn:
                conn.settimeout(5)
                data = b""
                try:
                    while b"\n" not in data:
                        chunk = conn.recv(4096)
                        if not chunk:
                            break
                        data += chunk
                except OSError:
                    pass
                self.lines.append(data.split(b"\r\n", 1)[0].decode("latin-1"))

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()
        self.sock.close()


def success_answer(email="alice@example.org", full_name="Alice Example", picture="https://example.org/a.png",
                   username="alice", token="tok-123", **extra):
    user = {"email": email, "full_name": full_name, "profile_picture_url": picture,
            "username": username, "token": token}
    user.update(extra)
    return json_answer({"data": {"status": "Authenticated", "user": user}})


def tls_context(cert_file, key_file):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert_file, key_file)
    return context


def decoded_segment(path, prefix):
    """The user segment of a request path after `prefix`, percent-decoded."""
    return urllib.parse.unquote(path[len(prefix):])


if __name__ == "__main__":
    # A plain backup service for trying things by hand: python3 fake_services.py [PORT]
    import sys

    port = int(sys.argv[1]) if len(sys.argv) > 1 else 8000
    with BackupService(port) as service:
        print(f"backup service on port {port}", flush=True)
        try:
            while True:
                time.sleep(3600)
        except KeyboardInterrupt:
            pass
