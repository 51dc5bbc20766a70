"""orvex login and backup against hostile or broken services and a hostile local user: answers
that are huge, endless, deeply nested or unreadable, peers that fall silent, a proxy in the
environment, escape sequences in service text, special files where files are expected."""

import hashlib
import os
import stat
import subprocess
import time

from fake_services import (Answer, BackupService, IdentityService, RecordingProxy, SilentPeer,
                           success_answer)
from harness import (BACKUP_BASE_URL, BACKUP_PORT, BOLD, GREEN, ID_PATH, ID_PORT, RED, RESET,
                     SHORT_LIMITS_ORVEX, TEST_CONNECT_TIMEOUT, TEST_REQUEST_DEADLINE, TEST_STALL_LIMIT, YELLOW, OrvexCase, escaped,
                     server_tls, server_tls_named)
from test_backup import HEADER, NOT_SIGNED_IN
from test_login import BANNER, NOT_YET, dialog

MIB = 1 << 20
# Far below what an unbounded answer would take, far above what orvex needs.
MEMORY_LIMIT = 256 * MIB
CODE_UNREADABLE = BOLD + RED + " ! " + "\x1b[39m" + " Error while requesting login code: "


class HostileCase(OrvexCase):
    def setUp(self):
        super().setUp()
        self.write_credentials("username: alice\ntoken: tok-123\n")

    def identity(self, **kw):
        return IdentityService(ID_PORT, server_tls(), base_path=ID_PATH, **kw)

    def backup(self, **kw):
        return BackupService(BACKUP_PORT, **kw)

    def limited(self, *args, memory=MEMORY_LIMIT, **kw):
        """orvex under an address-space limit: memory that grows without bound ends it."""
        return self.orvex(*args, prefix=["prlimit", f"--as={memory}", "--"], **kw)

    def upload_changed_while_sent(self, name, change):
        """`backup add` of a 64 MiB file that `change(path)` alters once orvex has sent what the
        socket buffers take and the service holds the rest: (path, status, out, err, service)."""
        from harness import ORVEX
        path = os.path.join(self.home, name)
        with open(path, "wb") as f:
            f.truncate(64 * MIB)
        with self.backup() as service:
            service.hold_body = True
            child = subprocess.Popen([ORVEX, "backup", "add", path],
                                     env={"HOME": self.home, "PATH": os.environ["PATH"]},
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            self.assertTrue(service.arrived.wait(10))
            time.sleep(0.3)  # orvex has sent what the socket buffers take
            change(path)
            service.resume.set()
            out, err = child.communicate(timeout=60)
        return path, child.returncode, out.decode(), err.decode(), service

    def assert_one_line_error(self, result, starts="Error: "):
        self.assertEqual(result.status, 1, result)
        self.assertTrue(result.err.startswith(starts), result)
        self.assertEqual(result.err.count("\n"), 1, result)
        self.assertTrue(result.err.endswith("\n"), result)


class BoundedAnswers(HostileCase):
    """Every answer body is capped; passing the cap fails like a body cut short."""

    def test_huge_and_endless_bodies_on_every_request(self):
        for name, make in (("huge", lambda body: Answer(body, length=8 << 30, content_type="text/plain")),
                           ("endless", lambda body: Answer(body, endless=True, content_type="text/plain"))):
            with self.subTest(name, request="code"):
                with self.identity(code=make(b"abc")):
                    result = self.limited("login")
                self.assertEqual(result.out, BANNER)
                self.assert_one_line_error(result, CODE_UNREADABLE)
                self.assertIn("larger than 64 KiB", result.err)
            with self.subTest(name, request="poll"):
                with self.identity(polls=[NOT_YET, make(b'{"data":{"status":"Not authenticated"}}')]):
                    result = self.limited("login")
                self.assertEqual(result.status, 1, result)
                self.assertEqual(result.out, BANNER + dialog("abc123"))
                self.assertTrue(result.err.startswith("Error: Failed to poll the sign-in status"), result)
                self.assertIn("larger than 1 MiB", result.err)
            with self.subTest(name, request="usage"):
                with self.backup(usage=make(b'{"data":')):
                    result = self.limited("backup", "status")
                self.assertEqual(result.out, "")
                self.assert_one_line_error(result, "Error: Cannot read the answer to the usage request: ")
                self.assertIn("larger than 1 MiB", result.err)
            with self.subTest(name, request="upload"):
                path = os.path.join(self.home, "f.txt")
                with open(path, "w") as f:
                    f.write("x")
                with self.backup(upload=make(b"ok")):
                    result = self.limited("backup", "add", path)
                self.assertEqual(result.out, path + "\n")
                self.assert_one_line_error(result, "Error: Cannot read the answer to the upload: ")
                self.assertIn("larger than 64 KiB", result.err)

    def test_answers_up_to_the_cap_are_taken_whole(self):
        # (Mostly tabs, which leave the poll address, so that its request line stays short.)
        code = "\t" * ((64 << 10) - 3) + "abc"
        with self.identity(code=Answer(code, content_type="text/plain"), polls=[success_answer()]) as service:
            result = self.limited("login")
        self.assertEqual(result.status, 0, result)
        self.assertEqual(result.out.split("\n")[1] + "\n", dialog(code))
        self.assertEqual(service.polls_seen()[0].query, "code=abc")
        answer = "y" * (64 << 10)
        path = os.path.join(self.home, "f.txt")
        open(path, "w").close()
        with self.backup(upload=Answer(answer, content_type="text/plain")):
            result = self.limited("backup", "add", path)
        self.assertEqual((result.status, result.out), (0, path + "\n" + answer + "\n"))


class UnreadableJson(HostileCase):
    """Valid JSON that the reader cannot hold is an error, never 'not JSON' nor a crash."""

    def test_usage_members_that_cannot_be_read(self):
        deep = "[" * 100000 + "]" * 100000
        cases = [
            ("nested max", '{"data":{"storage_quota":{"max":%s,"used":1,"left":1}}}' % deep),
            ("nested elsewhere", '{"x":%s,"data":{"storage_quota":{"max":1,"used":1,"left":1}}}' % deep),
            ("max 1e400", '{"data":{"storage_quota":{"max":1e400,"used":1,"left":1}}}'),
            ("400 digits", '{"data":{"storage_quota":{"max":%s,"used":1,"left":1}}}' % ("9" * 400)),
            ("negative 400 digits", '{"data":{"storage_quota":{"max":1,"used":1,"left":-%s}}}' % ("9" * 400)),
            ("lone surrogate", '{"data":{"storage_quota":{"max":"\\ud800","used":1,"left":1}}}'),
            ("2 to the 64", '{"data":{"storage_quota":{"max":18446744073709551616,"used":1,"left":1}}}'),
            ("nested object", '{"data":{"storage_quota":{"max":{"v":1},"used":1,"left":1}}}'),
        ]
        for name, body in cases:
            with self.subTest(name):
                with self.backup(usage=Answer(body)):
                    result = self.limited("backup", "status")
                self.assertEqual(result.out, "")
                self.assert_one_line_error(result)

    def test_text_that_is_no_json_still_shows_zeros(self):
        for name, body in (("deep and cut", "[" * 100000), ("cut after a lone surrogate", '{"data":"\\ud800'),
                           ("bad number", '{"data":{"storage_quota":{"max":01,"used":1,"left":1}}}')):
            with self.subTest(name):
                with self.backup(usage=Answer(body)):
                    result = self.limited("backup", "status")
                self.assertEqual((result.status, result.out), (0, HEADER + "\n"), result)

    def test_poll_answers_that_cannot_be_read_end_the_sign_in(self):
        cases = [
            ("approval with a lone surrogate", '{"data":{"user":{"email":"e","full_name":"\\udc00","profile_picture_url":'
                                               '"p","username":"u","token":"t"}}}'),
            ("pending with a huge number", '{"n":1e999,"data":{"status":"Not authenticated"}}'),
            ("deep", '{"data":%s}' % ("[" * 1000 + "]" * 1000)),
        ]
        for name, body in cases:
            with self.subTest(name):
                with self.identity(polls=[Answer(body), success_answer()]) as service:
                    result = self.orvex("login", timeout=20)
                self.assertEqual(result.status, 1, result)
                self.assertEqual(result.out, BANNER + dialog("abc123"))
                self.assertTrue(result.err.startswith("Error: The identity service's answer to the sign-in poll "
                                                      "cannot be read"), result)
                self.assertEqual(len(service.polls_seen()), 1)

    def test_poll_text_that_is_no_json_keeps_polling(self):
        with self.identity(polls=[Answer('{"data":"\\ud800'), Answer("[" * 100000), success_answer()]) as service:
            result = self.orvex("login", env={"HOME": self.home + "/fresh"})
        self.assertEqual(result.status, 0, result)
        self.assertEqual(len(service.polls_seen()), 3)


class SilentPeers(HostileCase):
    """A peer that falls silent at any stage ends the request with a transport failure once the
    connect time-out or the stall limit of the test build has passed; never an endless wait."""

    def short(self, *args, **kw):
        self.assertTrue(SHORT_LIMITS_ORVEX, "ORVEX_SHORT_LIMITS must name the test build")
        started = time.monotonic()
        result = self.orvex(*args, binary=SHORT_LIMITS_ORVEX, timeout=10 * (TEST_STALL_LIMIT + TEST_CONNECT_TIMEOUT),
                            **kw)
        return result, time.monotonic() - started

    def test_backup_service_silent_at_each_stage(self):
        stalled_upload = os.path.join(self.home, "big.bin")
        with open(stalled_upload, "wb") as f:
            f.truncate(256 * MIB)  # more than every socket buffer on the way holds
        small = os.path.join(self.home, "small.txt")
        with open(small, "w") as f:
            f.write("x")
        stages = [  # stage, how the peer behaves, words, the limit that ends it, what the error says
            ("connect", lambda: SilentPeer(BACKUP_PORT, accept=False), ["status"], TEST_CONNECT_TIMEOUT,
             "Error: The usage request to " + BACKUP_BASE_URL + " failed: "),
            ("accepted, never answered", lambda: SilentPeer(BACKUP_PORT), ["status"], TEST_STALL_LIMIT,
             "Error: The usage request to " + BACKUP_BASE_URL + " failed: no data moved"),
            ("request read, no headers", lambda: self.backup(usage=Answer(stall="headers")), ["status"],
             TEST_STALL_LIMIT, "Error: The usage request to " + BACKUP_BASE_URL + " failed: no data moved"),
            ("headers, then the body stalls", lambda: self.backup(usage=Answer('{"data":', stall="body")),
             ["status"], TEST_STALL_LIMIT, "Error: Cannot read the answer to the usage request: no data moved"),
            ("upload answer stalls", lambda: self.backup(upload=Answer(stall="headers")), ["add", small],
             TEST_STALL_LIMIT, "Error: The upload to " + BACKUP_BASE_URL + " failed: no data moved"),
            ("upload never read", lambda: self.never_reading_backup(), ["add", stalled_upload], TEST_STALL_LIMIT,
             "Error: The upload to " + BACKUP_BASE_URL + " failed: no data moved"),
        ]
        for stage, peer, words, limit, error in stages:
            with self.subTest(stage):
                with peer():
                    result, seconds = self.short("backup", *words)
                self.assert_one_line_error(result, error)
                self.assertGreaterEqual(seconds, limit - 0.5, result)

    def never_reading_backup(self):
        service = self.backup()
        service.hold_body = True
        return service

    def test_identity_service_silent_at_each_stage(self):
        stages = [  # stage, peer, the limit, the start of standard error
            ("TLS handshake", lambda: SilentPeer(ID_PORT), TEST_CONNECT_TIMEOUT,
             "Error: Failed to request a login code from "),
            ("code request unanswered", lambda: self.identity(code=Answer(stall="headers")), TEST_STALL_LIMIT,
             "Error: Failed to request a login code from "),
            ("code body stalls", lambda: self.identity(code=Answer("abc", stall="body")), TEST_STALL_LIMIT,
             CODE_UNREADABLE + "no data moved"),
            ("poll unanswered", lambda: self.identity(polls=[NOT_YET, Answer(stall="headers")]), TEST_STALL_LIMIT,
             "Error: Failed to poll the sign-in status"),
            ("poll body stalls", lambda: self.identity(polls=[NOT_YET, Answer('{"data"', stall="body")]),
             TEST_STALL_LIMIT, "Error: Failed to poll the sign-in status"),
        ]
        for stage, peer, limit, error in stages:
            with self.subTest(stage):
                with peer():
                    result, seconds = self.short("login")
                self.assertEqual(result.status, 1, result)
                self.assertTrue(result.err.startswith(error), result)
                self.assertGreaterEqual(seconds, limit - 0.5, result)
                self.assertTrue(result.out.startswith(BANNER), result)

    def test_sign_in_whose_address_cannot_be_shown(self):
        # Nobody could approve the code: the sign-in ends instead of polling for ever.
        from harness import ORVEX
        for name in ("/dev/full", "reader gone after the banner"):
            with self.subTest(name):
                # (The code comes late, so that the reader is gone before the address is written.)
                with self.identity(code=Answer("abc123", content_type="text/plain", delay=1)) as service:
                    full = open("/dev/full", "wb") if name == "/dev/full" else None
                    child = subprocess.Popen([ORVEX, "login"], env={"HOME": self.home, "PATH": os.environ["PATH"]},
                                             stdin=subprocess.DEVNULL, stdout=full or subprocess.PIPE,
                                             stderr=subprocess.PIPE)
                    if full is None:
                        self.assertEqual(child.stdout.readline().decode(), BANNER)
                        child.stdout.close()
                    else:
                        full.close()
                    try:
                        status = child.wait(timeout=30)
                    finally:
                        child.kill()
                    err = child.stderr.read()
                self.assertEqual(status, 1, err)
                self.assertTrue(err.startswith(b"orvex: write error: "), err)
                self.assertEqual(err.count(b"\n"), 1, err)
                self.assertEqual(service.polls_seen(), [])

    def test_a_slow_peer_is_not_a_silent_one(self):
        # Answers that take longer than the stall limit in all, but never pause that long.
        answer = Answer("File uploaded successfully", content_type="text/plain", delay=TEST_STALL_LIMIT - 1)
        path = os.path.join(self.home, "f.txt")
        with open(path, "w") as f:
            f.write("x")
        with self.backup(upload=answer):
            result, _ = self.short("backup", "add", path)
        self.assertEqual((result.status, result.out), (0, path + "\nFile uploaded successfully\n"), result)


class Budgets(HostileCase):
    """Whatever an answer keeps sending, the request ends: its header and trailer lines share
    one cap, all its bytes (framing included) another, and its time a deadline."""

    HEAD = b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
    QUOTA = b'{"data":{"storage_quota":{"max":1000,"used":900,"left":100}}}'
    CHUNKED = HEAD + b"Transfer-Encoding: chunked\r\n\r\n"
    TRAILERS = CHUNKED + b"5\r\nhello\r\n0\r\n"
    ENDLESS = [  # what, the answer's start, what follows it for ever, what the error says
        ("endless trailers", TRAILERS, b"X-T: " + b"a" * 1000 + b"\r\n", "header and trailer lines are larger than"),
        ("endless headers", HEAD, b"X-H: " + b"a" * 1000 + b"\r\n", ""),
        ("endless chunk extension", CHUNKED + b"5;ext=", b"a", "in all; gave up"),
        ("endless status line", b"HTTP/1.1 200 ", b"a", ""),
        ("endless header line", HEAD + b"X-H: ", b"a", "a header or trailer line longer than"),
        ("endless trailer line", TRAILERS + b"X-T: ", b"a", "a header or trailer line longer than"),
        ("endless interim answers", b"", b"HTTP/1.1 100 Continue\r\nX-I: " + b"a" * 100 + b"\r\n\r\n", ""),
        ("endless chunk size", CHUNKED, b"0", None),
        ("endless one-byte chunks", CHUNKED, b"1;e=" + b"v" * 50 + b"\r\na\r\n", ""),
        ("endless body after its length", HEAD + b"Content-Length: %d\r\n\r\n%s" % (len(QUOTA), QUOTA),
         b"a" * 1000, ""),
    ]

    def test_endless_answers_to_the_backup_service(self):
        for what, start, repeat, reason in self.ENDLESS:
            with self.subTest(what):
                started = time.monotonic()
                with self.backup(usage=Answer(raw=start, repeat=repeat)):
                    result = self.limited("backup", "status", timeout=30)
                if what == "endless body after its length":  # whole, whatever follows it
                    self.assertEqual(result.status, 0, result)
                    self.assertIn("(90%)", result.out)
                    continue
                if reason is None:  # the chunk's framing cannot be read: the answer cannot
                    self.assertEqual(result.status, 1, result)
                    self.assertEqual(result.out, "")
                    self.assertEqual(result.err.count("\n"), 1, result)
                    self.assertTrue(result.err.startswith("Error: Cannot read the answer to the usage request: "), result)
                    continue
                self.assert_one_line_error(result, "Error: The usage request to " + BACKUP_BASE_URL + " failed: ")
                self.assertIn(reason, result.err)
                self.assertEqual(result.out, "")
                self.assertLess(time.monotonic() - started, 20)

    def test_endless_answers_to_the_sign_in(self):
        for what, start, repeat, reason in self.ENDLESS:
            for request in ("code", "poll"):
                if what == "endless body after its length":
                    continue
                with self.subTest(what, request=request):
                    answer = Answer(raw=start, repeat=repeat)
                    kw = {"code": answer} if request == "code" else {"polls": [NOT_YET, answer]}
                    with self.identity(**kw):
                        result = self.limited("login", timeout=30)
                    self.assertEqual(result.out, BANNER + ("" if request == "code" else dialog("abc123")))
                    self.assertEqual(result.status, 1, result)
                    self.assertIn(reason or "", result.err)

    def test_an_answer_that_trickles_ends_at_the_deadline(self):
        # One byte every half second: never a stall, the whole answer would take a minute.
        body = b'{"data":{"storage_quota":{"max":1000,"used":10,"left":990}}}'
        raw = self.HEAD + b"Content-Length: %d\r\n\r\n" % len(body) + body
        with self.backup(usage=Answer(raw=raw, trickle=0.5)):
            started = time.monotonic()
            result = self.orvex("backup", "status", binary=SHORT_LIMITS_ORVEX, timeout=60)
            seconds = time.monotonic() - started
        self.assert_one_line_error(result, "Error: The usage request to " + BACKUP_BASE_URL + " failed: "
                                   "the request took longer than %d seconds; gave up\n" % TEST_REQUEST_DEADLINE)
        self.assertEqual(result.out, "")
        self.assertGreaterEqual(seconds, TEST_REQUEST_DEADLINE - 0.5)
        self.assertLess(seconds, TEST_REQUEST_DEADLINE + TEST_STALL_LIMIT)

    def test_an_answer_of_exactly_its_budget_in_all(self):
        # The usage answer's budget: twice its 1 MiB cap and 364 KiB; framing fills it.
        budget = (2 * 1024 + 364) * 1024
        for extra, taken in ((0, True), (1, False)):
            with self.subTest(extra=extra):
                start = self.CHUNKED + b"%x;e=" % len(self.QUOTA)
                end = b"\r\n" + self.QUOTA + b"\r\n0\r\n\r\n"
                raw = start + b"v" * (budget + extra - len(start) - len(end)) + end
                self.assertEqual(len(raw), budget + extra)
                with self.backup(usage=Answer(raw=raw)):
                    result = self.orvex("backup", "status")
                if taken:
                    self.assertEqual(result.status, 0, result)
                    self.assertIn("(90%)", result.out)
                else:
                    self.assert_one_line_error(result, "Error: The usage request to " + BACKUP_BASE_URL +
                                               " failed: the answer is larger than 2412 KiB in all; gave up\n")

    def test_answers_just_inside_the_budgets_are_taken(self):
        # Trailers just below the cap, and a body in one-byte chunks with extensions: framing
        # five times the body's size.
        body = b'{"data":{"storage_quota":{"max":1000,"used":900,"left":100}}}'
        chunks = b"".join(b"1;e=v\r\n%c\r\n" % c for c in body)
        trailer = b"X-T: " + b"a" * 1000 + b"\r\n"
        cases = [
            ("trailers", self.CHUNKED + b"%x\r\n%s\r\n0\r\n" % (len(body), body) + trailer * 250 + b"\r\n"),
            ("one-byte chunks", self.CHUNKED + chunks + b"0\r\n\r\n"),
        ]
        for what, raw in cases:
            with self.subTest(what):
                with self.backup(usage=Answer(raw=raw)):
                    result = self.orvex("backup", "status")
                self.assertEqual(result.status, 0, result)
                self.assertIn("(90%)", result.out)


class Proxy(HostileCase):
    PROXY_PORT = 3128

    def test_backup_requests_never_go_through_a_proxy(self):
        path = os.path.join(self.home, "f.txt")
        with open(path, "w") as f:
            f.write("x")
        proxy_url = f"http://127.0.0.1:{self.PROXY_PORT}"
        for variable in ("http_proxy", "HTTP_PROXY", "ALL_PROXY", "all_proxy"):
            for words, expected in ((["status"], HEADER), (["add", path], path + "\nFile uploaded successfully\n")):
                with self.subTest(variable=variable, words=words):
                    with RecordingProxy(self.PROXY_PORT) as proxy, self.backup() as service:
                        result = self.orvex("backup", *words, env={variable: proxy_url})
                    self.assertEqual(result.status, 0, result)
                    self.assertTrue(result.out.startswith(expected), result)
                    self.assertEqual(proxy.lines, [])
                    self.assertEqual(len(service.requests), 1)

    def test_identity_requests_keep_the_clients_proxy_handling(self):
        with RecordingProxy(self.PROXY_PORT) as proxy, self.identity() as service:
            result = self.orvex("login", env={"https_proxy": f"http://127.0.0.1:{self.PROXY_PORT}"})
        self.assertEqual(result.status, 1, result)
        self.assertEqual(len(proxy.lines), 1)
        self.assertTrue(proxy.lines[0].startswith("CONNECT id.vantre.example:443 "), proxy.lines)
        self.assertEqual(service.requests, [])


class Escapes(HostileCase):
    """Control characters of service text reach the terminal escaped; plain text is unchanged."""

    NASTY = ["\x1b]0;owned\x07", "\x1b[2J", "\x1b[1A\rfake line", "\u009b31m", "bell\x07", "nul\x00x", "del\x7f"]

    def test_code_name_and_user_name(self):
        for nasty in self.NASTY:
            with self.subTest(nasty=nasty):
                home = os.path.join(self.home, str(abs(hash(nasty))))
                code = Answer("abc" + nasty, content_type="text/plain; charset=utf-8")
                with self.identity(code=code, polls=[success_answer(full_name="Eve" + nasty, username="eve" + nasty)]):
                    result = self.orvex("login", env={"HOME": home})
                self.assertEqual(result.status, 0, result)
                lines = result.out.split("\n")
                self.assertEqual(lines[1] + "\n", dialog("abc" + nasty))
                self.assertEqual(lines[3], GREEN + BOLD + "Logged in as Eve" + escaped(nasty) + " (@eve" +
                                 escaped(nasty) + ")")
                self.assertNotIn(nasty, result.out)
                # The saved name is the service's, unchanged.
                with open(os.path.join(home, ".config", "vantre-id", "credentials.yml"), "rb") as f:
                    self.assertNotIn(b"\\u{", f.read())

    def test_upload_answer(self):
        path = os.path.join(self.home, "f.txt")
        with open(path, "w") as f:
            f.write("x")
        for nasty in self.NASTY + ["line one\nline two"]:
            with self.subTest(nasty=nasty):
                answer = Answer("ok" + nasty, content_type="text/plain; charset=utf-8")
                with self.backup(upload=answer):
                    result = self.orvex("backup", "add", path)
                self.assertEqual((result.status, result.out), (0, path + "\nok" + escaped(nasty) + "\n"), result)

    def test_client_error_text(self):
        # The HTTP client's error names the subject of a certificate that does not fit the host.
        for nasty in ("\x1b]0;owned\x07", "\x1b[2J", "\u009b31m", "bell\x07", "del\x7f"):
            with self.subTest(nasty=nasty):
                name = "evil" + nasty + ".example"
                with IdentityService(ID_PORT, server_tls_named(name), base_path=ID_PATH) as service:
                    result = self.orvex("login")
                self.assertEqual((result.status, result.out), (1, BANNER), result)
                self.assertIn("'" + escaped(name) + "'", result.err)
                self.assertNotIn(nasty, result.err)
                self.assertEqual(service.requests, [])

    def test_plain_text_keeps_its_bytes(self):
        path = os.path.join(self.home, "f.txt")
        open(path, "w").close()
        plain = 'Gr\u00fc\u00dfe \\ "quoted" \u2603 tab-less {}'
        with self.backup(upload=Answer(plain, content_type="text/plain; charset=utf-8")):
            result = self.orvex("backup", "add", path)
        self.assertEqual(result.out, path + "\n" + plain + "\n")


class SpecialFiles(HostileCase):
    def test_credentials_that_are_no_regular_file_are_no_sign_in(self):
        fifo = os.path.join(self.home, "fifo")
        os.mkfifo(fifo)
        cases = [
            ("a FIFO", lambda: os.mkfifo(self.credentials_path)),
            ("a link to a FIFO", lambda: os.symlink(fifo, self.credentials_path)),
            ("a link to /dev/zero", lambda: os.symlink("/dev/zero", self.credentials_path)),
            ("a link to /dev/urandom", lambda: os.symlink("/dev/urandom", self.credentials_path)),
        ]
        for name, make in cases:
            for word in ("list", "status"):
                with self.subTest(name, word=word):
                    os.remove(self.credentials_path)
                    make()
                    result = self.limited("backup", word, timeout=20)
                    self.assertEqual((result.status, result.out, result.err), (0, NOT_SIGNED_IN, ""))

    def test_credentials_larger_than_the_limit_are_an_error(self):
        # Not "not signed in": the sign-in would only say the file already exists.
        head = "username: alice\ntoken: tok-123\n#"
        big = os.path.join(self.home, "big.yml")
        with open(big, "w") as f:
            f.write(head + "x" * (9 * MIB) + "\n")
        cases = [
            # (what, make the file, readable)
            ("exactly 2 MiB", lambda: self.write_credentials(head + "x" * (2 * MIB - len(head) - 1) + "\n"), True),
            ("one byte over 2 MiB", lambda: self.write_credentials(head + "x" * (2 * MIB - len(head)) + "\n"), False),
            ("a link to a file of 9 MiB", lambda: os.symlink(big, self.credentials_path), False),
        ]
        for what, make, readable in cases:
            for word in ("list", "status"):
                with self.subTest(what, word=word):
                    os.remove(self.credentials_path)
                    make()
                    with self.backup():
                        result = self.limited("backup", word)
                    if readable:
                        self.assertEqual(result.status, 0, result)
                        self.assertNotIn("Please authenticate", result.out)
                        self.assertNotIn("Error", result.err)
                    else:
                        self.assert_one_line_error(result, "Error: Cannot read the credentials in " +
                                                   self.credentials_path + ": it is larger than 2 MiB\n")
                        self.assertEqual(result.out, "")

    def test_backup_add_of_anything_but_a_regular_file(self):
        fifo = os.path.join(self.home, "fifo")
        os.mkfifo(fifo)
        with self.backup() as service:
            for path in (fifo, "/dev/zero", "/dev/null", "/dev/urandom"):
                with self.subTest(path):
                    result = self.limited("backup", "add", path, timeout=20)
                    self.assertEqual(result.out, path + "\n")
                    self.assert_one_line_error(result, "Error: Cannot upload " + path + ": it is not a regular file")
        self.assertEqual(service.requests, [])

    def test_backup_add_of_kernel_files_sends_their_contents(self):
        # Their sizes are 0 (/proc) or a page (/sys), never their contents' length; the symbol
        # table (where the kernel has one) is megabytes long.
        for path in ("/proc/version", "/proc/kallsyms", "/sys/class/net/lo/address"):
            with self.subTest(path):
                if not os.path.exists(path):
                    continue
                with open(path, "rb") as f:
                    contents = f.read()
                self.assertNotEqual(os.stat(path).st_size, len(contents))
                with self.backup() as service:
                    result = self.orvex("backup", "add", path)
                self.assertEqual((result.status, result.out, result.err),
                                 (0, path + "\nFile uploaded successfully\n", ""))
                (request,) = service.requests
                self.assertEqual((request.header("Content-Length"), request.body_length),
                                 (str(len(contents)), len(contents)))
                self.assertEqual(request.body_sha256, hashlib.sha256(contents).hexdigest())

    def test_config_directory_made_for_the_owner_only_under_umask_0(self):
        with self.identity(polls=[success_answer()]):
            result = self.orvex("login", env={"HOME": self.home + "/new"}, umask=0)
        self.assertEqual(result.status, 0, result)
        config = os.path.join(self.home, "new", ".config")
        self.assertEqual(stat.S_IMODE(os.stat(config).st_mode), 0o700)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(config, "vantre-id")).st_mode), 0o700)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.join(config, "vantre-id", "credentials.yml")).st_mode), 0o600)

    def test_login_that_loses_the_creation_race(self):
        # The other sign-in's file appears between the check and the creation: the creation is
        # held up by strace for two seconds, during which the test writes the file.
        home = os.path.join(self.home, "race")
        path = os.path.join(home, ".config", "vantre-id", "credentials.yml")
        from harness import ORVEX
        with self.identity(polls=[success_answer()]):
            child = subprocess.Popen(["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=openat", "-P", path,
                                      "-e", "inject=openat:delay_enter=2000000", ORVEX, "login"],
                                     env={"HOME": home, "PATH": os.environ["PATH"]}, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            seen = b""
            while b"Logged in as" not in seen:
                line = child.stdout.readline()
                self.assertTrue(line, seen)
                seen += line
            time.sleep(0.5)
            with open(path, "x") as f:
                f.write("username: other\ntoken: theirs\n")
            out, err = child.communicate(timeout=30)
        self.assertEqual(child.returncode, 0)
        self.assertEqual(err, b"")
        self.assertEqual(out.decode(), YELLOW + BOLD + "credentials.yml already exists at \"" + path + "\"" + RESET +
                         "\n")
        with open(path) as f:
            self.assertEqual(f.read(), "username: other\ntoken: theirs\n")

    def test_a_long_numeric_user_name_is_saved_quoted(self):
        os.remove(self.credentials_path)
        with self.identity(polls=[success_answer(username="1" * 300000)]):
            result = self.orvex("login")
        self.assertEqual(result.status, 0, result)
        self.assertTrue(result.out.endswith("Credentials saved successfully to \"" + self.credentials_path + "\"" +
                                            RESET + "\n"), result)
        with open(self.credentials_path) as f:
            self.assertEqual(f.read(), "username: '" + "1" * 300000 + "'\ntoken: tok-123\n")


class LargeUpload(HostileCase):
    def test_file_larger_than_the_memory_limit(self):
        path = os.path.join(self.home, "disk.img")
        size = 3 * MEMORY_LIMIT
        with open(path, "wb") as f:
            f.truncate(size)
            f.seek(size // 2)
            f.write(b"middle")
        with self.backup() as service:
            result = self.limited("backup", "add", path, timeout=120)
        self.assertEqual((result.status, result.out, result.err), (0, path + "\nFile uploaded successfully\n", ""))
        (request,) = service.requests
        self.assertEqual(request.body_length, size)
        self.assertEqual(request.header("Content-Length"), str(size))
        digest = hashlib.sha256()
        zeros = bytes(MIB)
        for offset in range(0, size, MIB):
            block = bytearray(zeros)
            if offset <= size // 2 < offset + MIB:
                block[size // 2 - offset:size // 2 - offset + 6] = b"middle"
            digest.update(block)
        self.assertEqual(request.body_sha256, digest.hexdigest())

    def test_streamed_file_of_no_whole_number_of_mib(self):
        # Just above what is read whole, so that it is sent from disk piece by piece; its last
        # byte differs from the rest, so a body one byte short or long cannot pass.
        path = os.path.join(self.home, "odd.img")
        contents = bytes(range(256)) * (16 * MIB // 256) + b"\xfe"
        with open(path, "wb") as f:
            f.write(contents)
        with self.backup() as service:
            result = self.orvex("backup", "add", path)
        self.assertEqual((result.status, result.out, result.err), (0, path + "\nFile uploaded successfully\n", ""))
        (request,) = service.requests
        self.assertEqual((request.header("Content-Length"), request.body_length), (str(16 * MIB + 1), 16 * MIB + 1))
        self.assertEqual(request.body_sha256, hashlib.sha256(contents).hexdigest())

    def test_file_whose_size_changes_while_it_is_sent(self):
        # The service reads slowly at first; meanwhile the test shortens or lengthens the file.
        for change in ("shorter", "longer"):
            with self.subTest(change):
                def resize(path):
                    with open(path, "r+b") as f:
                        f.truncate(MIB if change == "shorter" else 128 * MIB)

                path, status, out, err, _ = self.upload_changed_while_sent(change + ".img", resize)
                self.assertEqual(status, 1, (out, err))
                self.assertEqual(out, path + "\n")
                self.assertTrue(err.startswith("Error: Cannot upload " + path + ": it became " + change), err)
                self.assertEqual(err.count("\n"), 1, err)

