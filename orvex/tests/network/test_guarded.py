"""orvex login and backup where what they rely on is not what it seems: credentials files that
would cost far more memory than their size, files rewritten while they go up, tokens longer
than a request can carry, answers whose end is ambiguous, file names with escape sequences,
and a backup service run by a user who should not receive the token."""

import json
import os
import pwd
import socket
import subprocess
import sys
import textwrap
import threading
import time

from fake_services import Answer, BackupService, IdentityService, json_answer, success_answer
from harness import BACKUP_BASE_URL, BACKUP_PORT, ID_PATH, ID_PORT, escaped, orvex_for_any_user, server_tls
from test_hostile import MEMORY_LIMIT, MIB, HostileCase

MAX_USER_SEGMENT = 512 << 10
SANDBOX_USER = "vantre"


class CredentialsMemory(HostileCase):
    def test_files_that_would_cost_much_memory(self):
        head = "username: alice\ntoken: tok-123\n"
        nested_flow, too_deep = "it holds a flow collection", "it nests collections deeper than"
        cases = [
            # (what, file text, why it cannot be read, or None)
            ("long block list", head + "extra:\n" + "- x\n" * 400000, None),
            ("long flat flow list", head + "extra: [" + "a, " * 500000 + "]\n", None),
            ("small nested flow lists", head + "extra: [" + "[a, b], " * 150000 + "]\n", None),
            ("brackets inside a plain text", head + "extra: x" + "[" * (2 * MIB - 64) + "\n", None),
            ("lines ending in CR CR LF", head + "extra:\r\r\n" + "- x\r\r\n" * 300000, None),
            ("large flow list inside another", head + "extra: [[" + "a, " * 300000 + "]]\n", nested_flow),
            ("large flow map inside a list", head + "extra: [{" + "a: b, " * 200000 + "}]\n", nested_flow),
            ("brackets only", "[" * (2 * MIB - 1), nested_flow),
            ("deep block lists", head + "extra:\n" + "".join(" " * i + "-\n" for i in range(1000)), too_deep),
            ("deep flow lists", head + "extra: " + "[" * 20000 + "]" * 20000 + "\n", too_deep),
            ("an anchor and a tag before the list", head + "extra: &x !t [[" + "a," * 500000 + "]]\n", nested_flow),
            ("brackets against a tag", head + "extra: !t" + "[" * (2 * MIB - 64) + "\n", nested_flow),
            ("braces against a verbatim tag", head + "extra: !<x>" + "{" * (2 * MIB - 64) + "\n", nested_flow),
            ("a quote inside a plain text", head + "extra: [a'b, [" + "a," * 500000 + "]]\n", nested_flow),
            ("quoted texts with escapes before", head + 'extra: ["a\\"b", \'it\'\'s\', [' + "a," * 500000 + "]]\n",
             nested_flow),
            ("a complex key", head + "? &k [[" + "a, " * 300000 + "]]\n: v\n", nested_flow),
            ("after a block text", head + "x:\n  y: |\n    [\n  z: [[" + "a, " * 300000 + "]]\n", nested_flow),
            ("after a document marker", "--- [[" + "a, " * 300000 + "]]\n", nested_flow),
            ("brackets inside quoted texts", head + 'extra: ["' + "[" * (MIB // 2) + '", \'' + "{" * (MIB // 2) + "']\n",
             None),
            ("brackets inside a block text", head + "extra: |\n" + "  [[[[[[[[\n" * 150000, None),
            ("brackets inside a block text indented by one", head + "extra: |\n" + " [[[[[[[[\n" * 150000, None),
            ("many anchors", head + "extra:\n" + "- &a x\n" * 290000, "it holds more than 4096 anchors"),
            ("a few anchors", head + "extra:\n" + "- &a x\n" * 4000 + "- *a\n" * 100000, None),
            ("a long tag prefix", "%TAG !e! tag:" + "e" * MIB + "\n---\n" + head + "extra: [" + "!e!x a, " * 100000 + "]\n",
             "it holds a directive longer than 256 bytes"),
            ("many directives", "%TAG !e! tag:e\n" * 9 + "---\n" + head, "it holds more than 8 directives"),
            ("a short tag prefix used often", "%TAG !e! tag:e,2000:\n---\n" + head + "extra: [" + "!e!x a, " * 200000 + "]\n",
             None),
        ]
        for what, text, reason in cases:
            with self.subTest(what):
                self.assertLessEqual(len(text), 2 * MIB)
                self.write_credentials(text)
                with self.backup():
                    result = self.limited("backup", "status", memory=64 * MIB + 200 * MIB)
                if reason is None:
                    self.assertEqual(result.status, 0, result)
                    self.assertIn("Vantre Cloud - Usage", result.out)
                else:
                    self.assert_one_line_error(result, "Error: Cannot read the credentials in " +
                                               self.credentials_path + ": " + reason)
                    self.assertEqual(result.out, "")

    def test_peak_memory_stays_a_small_multiple_of_the_file(self):
        for end in ("\n", "\r\r\n"):
            with self.subTest(repr(end)):
                self.write_credentials(f"username: alice{end}token: tok-123{end}extra:{end}" +
                                       f"- x{end}" * (2 * MIB // (3 + len(end)) - 16))
                with self.backup():
                    result = self.orvex("backup", "status",
                                        prefix=["/usr/bin/time", "-f", "peak %M"])
                self.assertEqual(result.status, 0, result)
                peak_kib = int(result.err.rsplit("peak ", 1)[1])
                self.assertLess(peak_kib, 64 * 1024, result)

    def test_no_memory_for_the_file_is_said_so(self):
        # Too little memory to read an ordinary file: a clear error, never "not signed in".
        self.write_credentials("username: alice\ntoken: tok-123\nextra:\n" + "- x\n" * 400000)
        for memory in (24, 28, 32, 40):
            result = self.limited("backup", "status", memory=memory * MIB)
            if result.status == 1 and "not enough memory" in result.err:
                break
        self.assertNotIn("Please authenticate", result.out)
        self.assertEqual(result.status, 1, result)


class TokenLimit(HostileCase):
    def test_sign_in_with_a_token_too_long_is_not_saved(self):
        os.remove(self.credentials_path)
        with IdentityService(ID_PORT, server_tls(), base_path=ID_PATH,
                             polls=[success_answer(token="/" * 300000)]):
            result = self.orvex("login")
        self.assert_one_line_error(result, "Error: The credentials from the identity service were not "
                                           "saved: the token is too long")
        self.assertIn(str(MAX_USER_SEGMENT), result.err)
        self.assertFalse(os.path.exists(self.credentials_path))

    def test_stored_tokens_up_to_the_limit_and_beyond(self):
        # "alice@" leaves the rest of the segment to the token; "/" takes three bytes encoded.
        room = MAX_USER_SEGMENT - len("alice@")
        for token, usable in (("t" * room, True), ("t" * (room + 1), False), ("/" * (room // 3), True),
                              ("/" * (room // 3 + 1), False)):
            with self.subTest(length=len(token), usable=usable):
                self.write_credentials("username: alice\ntoken: '" + token + "'\n")
                with self.backup() as service:
                    result = self.orvex("backup", "status")
                if usable:
                    # The request goes out (the test service refuses a request line this long,
                    # with a page that is no JSON: zeros).
                    self.assertEqual(result.status, 0, result)
                    self.assertIn("Vantre Cloud - Usage", result.out)
                    self.assertEqual(len(service.requests), 0)
                else:
                    self.assert_one_line_error(result, "Error: Cannot use the credentials in " +
                                               self.credentials_path + ": the token is too long")
                    self.assertEqual(service.requests, [])


class Framing(HostileCase):
    def test_answers_whose_end_is_ambiguous_are_refused(self):
        body = json.dumps({"data": {"storage_quota": {"max": 1000, "used": 10, "left": 990}}}).encode()
        start = b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
        chunked = b"%x\r\n%s\r\n0\r\n\r\n" % (len(body), body)
        cases = [
            ("two lengths", start + b"Content-Length: %d\r\nContent-Length: 5\r\n\r\n" % len(body) + body,
             "differing lengths (Content-Length %d and 5)" % len(body)),
            ("a list of two lengths", start + b"Content-Length: %d, 5\r\n\r\n" % len(body) + body, "is not a length"),
            ("a list of one length", start + b"Content-Length: %d, %d\r\n\r\n" % (len(body), len(body)) + body,
             "is not a length"),
            ("a suffix", start + b"Content-Length: %dx\r\n\r\n" % len(body) + body, "is not a length"),
            ("a sign", start + b"Content-Length: +%d\r\n\r\n" % len(body) + body, "is not a length"),
            ("two numbers", start + b"Content-Length: %d 5\r\n\r\n" % len(body) + body, "is not a length"),
            ("a folded length", start + b"Content-Length: %d\r\n 5\r\n\r\n" % len(body) + body, "folded line"),
            ("a folded coding", start + b"Transfer-Encoding: gzip,\r\n chunked\r\n\r\n" + chunked, "folded line"),
            ("length and chunked", start + b"Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked,
             "both a Content-Length and chunked"),
            ("chunked and length", start + b"Transfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n" + chunked,
             "both a Content-Length and chunked"),
        ]
        for what, raw, reason in cases:
            with self.subTest(what):
                with self.backup(usage=Answer(raw=raw)):
                    result = self.orvex("backup", "status")
                self.assert_one_line_error(result, "Error: The usage request to " + BACKUP_BASE_URL + " failed: ")
                self.assertIn(reason, result.err)
                self.assertEqual(result.out, "")

    def test_one_length_repeated_is_one_length(self):
        body = json.dumps({"data": {"storage_quota": {"max": 1000, "used": 900, "left": 100}}}).encode()
        raw = (b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
               b"content-length:\t%d \r\nX-Folded: a\r\n b\r\n\r\n" % (len(body), len(body))) + body
        # A length on an interim answer is not the final answer's.
        interim = b"HTTP/1.1 103 Early Hints\r\nContent-Length: 5\r\n\r\n"
        final = b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n" % len(body)
        for what, answer in (("repeated", raw), ("after an interim answer", interim + final + body)):
            with self.subTest(what):
                with self.backup(usage=Answer(raw=answer)):
                    result = self.orvex("backup", "status")
                self.assertEqual(result.status, 0, result)
                self.assertIn("Warning: You used over 85% of your storage quota (90%).", result.out)


class FileNames(HostileCase):
    def test_local_file_names_are_shown_escaped(self):
        name = "\x1b]0;PWN\x07.txt"
        path = os.path.join(self.home, name)
        with open(path, "w") as f:
            f.write("x")
        with self.backup() as service:
            result = self.orvex("backup", "add", name)
        self.assertEqual((result.status, result.out), (0, escaped(path) + "\nFile uploaded successfully\n"))
        self.assertEqual(len(service.requests), 1)
        # The errors that name the file: missing, and not a regular file.
        os.remove(path)
        os.mkfifo(path)
        missing = os.path.join(self.home, "\x1b[2J.txt")
        for word, message in ((missing, "Error: Cannot read " + escaped(missing) + ": "),
                              (name, "Error: Cannot upload " + escaped(path) + ": it is not a regular file")):
            with self.subTest(message):
                with self.backup():
                    result = self.orvex("backup", "add", word)
                self.assert_one_line_error(result, message)
                self.assertNotIn("\x1b", result.out + result.err)


class RewrittenUpload(HostileCase):
    def test_file_rewritten_in_place_while_it_is_sent(self):
        def rewrite(path):  # same length, other bytes at the start and further on
            with open(path, "r+b") as f:
                f.write(b"\xff" * MIB)
                f.seek(40 * MIB)
                f.write(b"\xff" * MIB)

        path, status, out, err, service = self.upload_changed_while_sent("disk.img", rewrite)
        self.assertEqual(status, 1, (out, err))
        self.assertEqual(out, path + "\n")
        self.assertEqual(err, "Error: Cannot upload " + path +
                         ": it changed while it was sent; the upload was broken off\n")
        self.assertLess(service.requests[0].body_length, 64 * MIB)


# A listener on the backup service's port, run as `user`: it takes connections and writes to
# its output how many bytes each sent.
LISTENER = textwrap.dedent("""
    import socket, sys
    server = socket.socket(socket.AF_INET6)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
    server.bind(("::", int(sys.argv[1])))
    server.listen(8)
    print("listening", flush=True)
    while True:
        connection, _ = server.accept()
        connection.settimeout(5)
        received = b""
        try:
            while True:
                piece = connection.recv(65536)
                if not piece:
                    break
                received += piece
                if b"\\r\\n\\r\\n" in received:
                    connection.sendall(b"HTTP/1.1 200 OK\\r\\nContent-Length: 2\\r\\nConnection: close\\r\\n\\r\\n{}")
                    break
        except OSError:
            pass
        print("received", len(received), flush=True)
        connection.close()
""")


# Takes the connections of the listening socket it inherits as descriptor argv[1], each
# argv[2] seconds after it arrives, and writes to its output how many bytes each sent.
LATE_ACCEPTER = textwrap.dedent("""
    import select, socket, sys, time
    server = socket.socket(fileno=int(sys.argv[1]))
    print("listening", flush=True)
    while True:
        select.select([server], [], [])
        time.sleep(float(sys.argv[2]))
        connection, _ = server.accept()
        connection.settimeout(3)
        received = b""
        try:
            while b"\\r\\n\\r\\n" not in received:
                piece = connection.recv(65536)
                if not piece:
                    break
                received += piece
        except OSError:
            pass
        print("received", len(received), flush=True)
        connection.close()
""")

# Reads what comes on the connected socket it inherits as descriptor argv[1] and writes how
# many bytes came.
HANDED_ON = textwrap.dedent("""
    import socket, sys
    connection = socket.socket(fileno=int(sys.argv[1]))
    connection.settimeout(3)
    received = b""
    try:
        while b"\\r\\n\\r\\n" not in received:
            piece = connection.recv(65536)
            if not piece:
                break
            received += piece
    except OSError:
        pass
    print("received", len(received), flush=True)
""")


def listening_socket():
    server = socket.socket(socket.AF_INET6)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)
    server.bind(("::", BACKUP_PORT))
    server.listen(8)
    return server


class ServiceOwner(HostileCase):
    def as_user(self, user, *argv, **kw):
        entry = pwd.getpwnam(user)
        return subprocess.Popen([sys.executable, "-c", *argv], user=entry.pw_uid, group=entry.pw_gid,
                                stdout=subprocess.PIPE, text=True, **kw)

    def assert_refused(self, result, reason):
        self.assert_one_line_error(result, "Error: the backup service at " + BACKUP_BASE_URL + reason +
                                   "; credentials not sent\n")
        self.assertEqual(result.out, "")

    def test_a_root_listener_whose_connections_another_user_accepts(self):
        # The queued connection shows the listener's maker (root); the one who reads it is not.
        for delay in ("0", "0.02", "0.3"):
            with self.subTest(delay=delay):
                server = listening_socket()
                child = self.as_user(SANDBOX_USER, LATE_ACCEPTER, str(server.fileno()), delay,
                                     pass_fds=[server.fileno()])
                server.close()
                try:
                    self.assertEqual(child.stdout.readline().strip(), "listening")
                    result = self.orvex("backup", "status")
                finally:
                    child.kill()
                rest = child.stdout.read()
                child.wait()
                self.assert_refused(result, " belongs to user " + SANDBOX_USER + ", not to a trusted user")
                self.assertEqual(rest.split(), ["received", "0"])

    def test_a_root_service_that_hands_the_connection_to_another_user(self):
        # inetd style: root accepts, another user's process serves; root's copy kept or closed.
        for keep in (False, True):
            with self.subTest(keep=keep):
                server = listening_socket()
                handed = []

                def serve():
                    connection, _ = server.accept()
                    handed.append(self.as_user(SANDBOX_USER, HANDED_ON, str(connection.fileno()),
                                               pass_fds=[connection.fileno()]))
                    if keep:
                        handed.append(connection)
                    else:
                        connection.close()

                thread = threading.Thread(target=serve)
                thread.start()
                result = self.orvex("backup", "status")
                thread.join()
                child = handed[0]
                out, _ = child.communicate(timeout=10)
                for extra in handed[1:]:
                    extra.close()
                server.close()
                self.assert_refused(result, " belongs to user " + SANDBOX_USER + ", not to a trusted user")
                self.assertEqual(out.split(), ["received", "0"])

    def test_a_connection_nobody_accepts_is_refused(self):
        server = listening_socket()
        started = time.monotonic()
        result = self.orvex("backup", "status")
        seconds = time.monotonic() - started
        self.assert_refused(result, " has not taken the connection within a second")
        self.assertGreaterEqual(seconds, 1)
        # What orvex sent while it waited: nothing.
        server.settimeout(1)
        connection, _ = server.accept()
        connection.settimeout(3)
        self.assertEqual(connection.recv(65536), b"")
        connection.close()
        server.close()

    def test_a_service_in_a_process_namespace_orvex_cannot_see(self):
        with self.backup() as service:
            result = self.orvex("backup", "status", prefix=["unshare", "--pid", "--fork", "--mount-proc"])
        self.assert_refused(result, " cannot be checked: no process that orvex can see holds its end of the "
                                    "connection")
        self.assertEqual(service.requests, [])

    def test_an_ordinary_user_and_a_root_service(self):
        # The user may not look into root's descriptors: the process that accepted decides.
        entry = pwd.getpwnam(SANDBOX_USER)
        home = os.path.join(os.path.dirname(self.home), "home-ordinary" + str(os.getpid()))
        os.makedirs(os.path.join(home, ".config", "vantre-id"))
        with open(os.path.join(home, ".config", "vantre-id", "credentials.yml"), "w") as f:
            f.write("username: bob\ntoken: tok-456\n")
        subprocess.run(["chown", "-R", f"{entry.pw_uid}:{entry.pw_gid}", home], check=True)
        self.addCleanup(subprocess.run, ["rm", "-rf", home])
        with self.backup() as service:
            completed = subprocess.run([orvex_for_any_user(), "backup", "status"], user=entry.pw_uid,
                                       group=entry.pw_gid, env={"HOME": home, "PATH": os.environ["PATH"]},
                                       stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
        self.assertEqual(completed.returncode, 0, completed)
        self.assertIn("Vantre Cloud - Usage", completed.stdout)
        self.assertEqual(len(service.requests), 1)

    def listener(self, user):
        entry = pwd.getpwnam(user)
        child = subprocess.Popen([sys.executable, "-c", LISTENER, str(BACKUP_PORT)], user=entry.pw_uid,
                                 group=entry.pw_gid, stdout=subprocess.PIPE, text=True)
        self.addCleanup(child.wait)
        self.addCleanup(child.kill)
        self.assertEqual(child.stdout.readline().strip(), "listening")
        return child

    def test_a_service_run_by_another_user_never_gets_the_token(self):
        child = self.listener(SANDBOX_USER)
        result = self.orvex("backup", "status")
        self.assert_one_line_error(result, "Error: the backup service at " + BACKUP_BASE_URL + " belongs to user " +
                                   SANDBOX_USER + ", not to a trusted user; credentials not sent\n")
        self.assertEqual(result.out, "")
        child.kill()
        rest = child.stdout.read()
        self.assertNotIn("tok-123", rest)
        for line in rest.splitlines():
            self.assertEqual(line, "received 0")

    def test_a_service_run_by_the_user_who_runs_orvex(self):
        child = self.listener(SANDBOX_USER)
        entry = pwd.getpwnam(SANDBOX_USER)
        home = os.path.join(os.path.dirname(self.home), "home-" + SANDBOX_USER + str(os.getpid()))
        os.makedirs(os.path.join(home, ".config", "vantre-id"))
        with open(os.path.join(home, ".config", "vantre-id", "credentials.yml"), "w") as f:
            f.write("username: bob\ntoken: tok-456\n")
        for directory, _, files in os.walk(home):
            os.chown(directory, entry.pw_uid, entry.pw_gid)
            for name in files:
                os.chown(os.path.join(directory, name), entry.pw_uid, entry.pw_gid)
        self.addCleanup(subprocess.run, ["rm", "-rf", home])
        completed = subprocess.run([orvex_for_any_user(), "backup", "status"], user=entry.pw_uid, group=entry.pw_gid,
                                   env={"HOME": home, "PATH": os.environ["PATH"]}, stdin=subprocess.DEVNULL,
                                   capture_output=True, text=True, timeout=60)
        # The service answered "{}": no quota members, so orvex ends with that error; it was
        # sent the request.
        self.assertNotIn("not to a trusted user", completed.stderr)
        self.assertIn("storage_quota", completed.stderr)
        child.kill()
        self.assertRegex(child.stdout.read(), r"received [1-9]")

    def test_socket_tables_that_cannot_be_read_are_named(self):
        # orvex sees a /proc of its own (a tmpfs in a mount namespace of its own) that keeps
        # only what it needs to start and what each case lays out for the tables.
        script = ('mount -t tmpfs none /proc && mkdir -p /proc/self /proc/net && ln -s "$1" /proc/self/exe && '
                  '{} && exec "$@"')
        cases = [
            # (what, lay-out of /proc/net, the file and why)
            ("no tcp", ":", "/proc/net/tcp: No such file or directory"),
            ("tcp6 a directory", ": >/proc/net/tcp && mkdir /proc/net/tcp6",
             "/proc/net/tcp6: Is a directory"),
        ]
        for what, lay_out, reason in cases:
            with self.subTest(what):
                with self.backup() as service:
                    result = self.orvex("backup", "status", prefix=["unshare", "-m", "sh", "-c",
                                                                    script.format(lay_out), "sh"])
                self.assert_one_line_error(result, "Error: the backup service at " + BACKUP_BASE_URL +
                                           " cannot be checked: cannot read " + reason + "; credentials not sent\n")
                self.assertEqual(result.out, "")
                self.assertEqual(service.requests, [])

    def test_root_service_and_no_service(self):
        with self.backup() as service:
            result = self.orvex("backup", "status")
        self.assertEqual(result.status, 0, result)
        self.assertEqual(len(service.requests), 1)
        result = self.orvex("backup", "status")
        self.assert_one_line_error(result, "Error: The usage request to " + BACKUP_BASE_URL + " failed: ")
        self.assertIn("connect", result.err.lower())


class CredentialsOwner(HostileCase):
    def test_a_file_others_own_or_can_change_is_refused(self):
        entry = pwd.getpwnam(SANDBOX_USER)
        theirs = os.path.join(self.home, "theirs.yml")
        with open(theirs, "w") as f:
            f.write("username: mallory\ntoken: tok-666\n")
        os.chown(theirs, entry.pw_uid, entry.pw_gid)
        path = self.credentials_path
        owned = ": it belongs to user " + SANDBOX_USER + ", not to root; remove it and sign in again\n"
        cases = [  # what, make it so, the end of the message
            ("another user's", lambda: os.chown(path, entry.pw_uid, entry.pw_gid), owned),
            ("a link to another user's", lambda: (os.remove(path), os.symlink(theirs, path)), owned),
            # A user id that names nobody is shown as its number.
            ("a user id without a name", lambda: os.chown(path, 54321, 54321),
             ": it belongs to user 54321, not to root; remove it and sign in again\n"),
            ("writable by the group", lambda: os.chmod(path, 0o660),
             ": others can change it (mode 0660); make it writable by you only: chmod go-w " + path + "\n"),
            ("writable by anyone", lambda: os.chmod(path, 0o646),
             ": others can change it (mode 0646); make it writable by you only: chmod go-w " + path + "\n"),
        ]
        for what, make, reason in cases:
            for words in (["status"], ["list"]):
                with self.subTest(what, words=words):
                    os.remove(path)
                    self.write_credentials("username: alice\ntoken: tok-123\n")
                    make()
                    with self.backup() as service:
                        result = self.orvex("backup", *words)
                    self.assertEqual((result.status, result.out, result.err),
                                     (1, "", "Error: Cannot use the credentials in " + path + reason))
                    self.assertEqual(service.requests, [])


class Secrets(HostileCase):
    def test_tls_session_keys_are_never_logged(self):
        keys = os.path.join(self.home, "keys.log")
        os.remove(self.credentials_path)
        with IdentityService(ID_PORT, server_tls(), base_path=ID_PATH, polls=[success_answer()]):
            result = self.orvex("login", env={"SSLKEYLOGFILE": keys})
        self.assertEqual(result.status, 0, result)
        self.assertFalse(os.path.lexists(keys))

    def test_a_process_that_cannot_turn_core_dumps_off_sends_nothing(self):
        # strace makes the one call fail; the token is never read or sent.
        for call in ("prctl", "prlimit64"):
            with self.subTest(call):
                with self.backup() as service:
                    result = self.orvex("backup", "status", prefix=["strace", "-f", "-qq", "-o", "/dev/null",
                                                                    "-e", "trace=" + call,
                                                                    "-e", "inject=" + call + ":error=EPERM"])
                self.assertEqual(result.status, 101, result)
                self.assertIn("Failed running the backup command: core dumps cannot be turned off", result.err)
                self.assertEqual(result.out, "")
                self.assertEqual(service.requests, [])

    def test_no_core_dump_and_no_look_inside_while_a_token_is_held(self):
        # Started as an ordinary user with core dumps allowed; while the sign-in polls, the
        # process files of a process that may not be dumped belong to root.
        entry = pwd.getpwnam(SANDBOX_USER)
        pending = json_answer({"data": {"status": "Not authenticated"}})
        for words, service in ((["login"], lambda: IdentityService(ID_PORT, server_tls(), base_path=ID_PATH,
                                                                     polls=[pending])),
                               (["backup", "status"], lambda: self.backup(usage=Answer(stall="headers")))):
            with self.subTest(words[0]):
                home = os.path.join(os.path.dirname(self.home), "home-secrets-" + words[0])
                os.makedirs(os.path.join(home, ".config", "vantre-id"), exist_ok=True)
                with open(os.path.join(home, ".config", "vantre-id", "credentials.yml"), "w") as f:
                    f.write("username: bob\ntoken: tok-456\n")
                for directory in (home, home + "/.config", home + "/.config/vantre-id"):
                    os.chown(directory, entry.pw_uid, entry.pw_gid)
                os.chown(home + "/.config/vantre-id/credentials.yml", entry.pw_uid, entry.pw_gid)
                self.addCleanup(subprocess.run, ["rm", "-rf", home])
                with service() as running:
                    child = subprocess.Popen(["prlimit", "--core=unlimited", "--", orvex_for_any_user(), *words],
                                             user=entry.pw_uid, group=entry.pw_gid,
                                             env={"HOME": home, "PATH": os.environ["PATH"]},
                                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                             stderr=subprocess.DEVNULL)
                    try:
                        for _ in range(100):
                            if running.requests:
                                break
                            time.sleep(0.1)
                        self.assertTrue(running.requests)
                        with open(f"/proc/{child.pid}/limits") as f:
                            core = [line for line in f if line.startswith("Max core file size")]
                        self.assertEqual(core[0].split()[4:6], ["0", "0"], core)
                        self.assertEqual(os.stat(f"/proc/{child.pid}/environ").st_uid, 0)
                    finally:
                        child.kill()
                        child.wait()
