"""orvex backup against a scripted backup service, and the credentials it reads."""

import hashlib
import os
import shutil
import subprocess
import tempfile
import time
import unittest
import urllib.parse

from fake_services import Answer, BackupService, json_answer
from harness import (BACKUP_PORT, BLUE, BOLD, CYAN, GREEN, RED, RESET, UNDERLINE, YELLOW, ORVEX, OrvexCase)

NOT_SIGNED_IN = RED + BOLD + "Please authenticate with your Vantre ID before using orvex's Backup function" + \
    RESET + "\n"
HEADER = GREEN + BOLD + UNDERLINE + "Vantre Cloud - Usage" + RESET + "\n"


def quota(max_, used, left):
    return json_answer({"data": {"storage_quota": {"max": max_, "used": used, "left": left}}})


def bar(percent, done, head, todo, sizes):
    drawn = ""
    if done + head:
        drawn += CYAN + "=" * done + ">" * head + RESET
    if todo:
        drawn += BLUE + "-" * todo + RESET
    return f"{percent}% [{drawn}] {sizes}\n"


def warning(percent):
    return YELLOW + BOLD + f"Warning: You used over 85% of your storage quota ({percent}%)." + RESET + "\n"


class BackupCase(OrvexCase):
    def setUp(self):
        super().setUp()
        self.write_credentials("username: alice\ntoken: tok-123\n")

    def service(self, **kw):
        return BackupService(BACKUP_PORT, **kw)


class Dispatch(BackupCase):
    def test_without_credentials_every_subcommand_says_not_signed_in(self):
        os.remove(self.credentials_path)
        with self.service() as service:
            for words in (["status"], ["add", "x"], ["bogus"], []):
                with self.subTest(words=words):
                    result = self.orvex("backup", *words)
                    self.assertEqual((result.status, result.out, result.err), (0, NOT_SIGNED_IN, ""))
        self.assertEqual(service.requests, [])

    def test_unknown_or_missing_subcommand_prints_the_help(self):
        help_text = self.orvex("help").out
        self.assertIn("Subcommands", help_text)
        for words in (["bogus"], [], ["Status"], [""]):
            with self.subTest(words=words):
                result = self.orvex("backup", *words)
                self.assertEqual((result.status, result.out, result.err), (0, help_text, ""))

    def test_recognised_subcommands_without_behaviour(self):
        with self.service() as service:
            for word in ("restore", "upload", "remove", "list"):
                with self.subTest(word):
                    result = self.orvex("backup", word, "more")
                    self.assertEqual((result.status, result.out, result.err), (0, "", ""))
        self.assertEqual(service.requests, [])


class CredentialsReading(BackupCase):
    """What `Credentials::read` accepts, seen through the user segment of a usage request."""

    def segment_for(self, text):
        self.write_credentials(text)
        with self.service() as service:
            result = self.orvex("backup", "status")
        if result.out == NOT_SIGNED_IN:
            self.assertEqual((result.status, result.err), (0, ""))
            self.assertEqual(service.requests, [])
            return None
        self.assertEqual(result.status, 0, result)
        (request,) = service.requests
        return request.path

    def test_read_rules(self):
        cases = [
            ("token: t\nusername: u\n", "//status/u@t"),
            ("username: u\nother: [1, 2]\ntoken: t\nmore: {a: b}\n", "//status/u@t"),
            ("username: 007\ntoken: 1.50\n", "//status/007@1.50"),
            ("username: 'true'\ntoken: \"null\"\n", "//status/true@null"),
            ("username: true\ntoken: ~\n", "//status/true@~"),
            ("{username: u, token: t}\n", "//status/u@t"),
            ("username: u\n", None),
            ("username: u\ntoken: t\nusername: v\n", None),
            ("", None),
            ("- username\n- token\n", None),
            ("just text\n", None),
            ("username: [u]\ntoken: t\n", None),
            ("username: u\ntoken: t\n---\nusername: v\ntoken: w\n", None),
            ("username: 'u\ntoken: t\n", None),
            (b"username: \xff\ntoken: t\n", None),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(self.segment_for(text), expected)

    def test_a_directory_or_dangling_link_is_no_credentials(self):
        os.remove(self.credentials_path)
        os.mkdir(self.credentials_path)
        self.assertEqual(self.orvex("backup", "status").out, NOT_SIGNED_IN)
        os.rmdir(self.credentials_path)
        os.symlink(os.path.join(self.home, "missing"), self.credentials_path)
        self.assertEqual(self.orvex("backup", "status").out, NOT_SIGNED_IN)

    def test_saved_values_read_back_as_the_same_text(self):
        # The save step's YAML quoting, end to end: login saves, backup reads and sends.
        from fake_services import IdentityService, success_answer
        from harness import ID_PATH, ID_PORT, server_tls

        values = ["true", "null", "~", "123", "0x1F", "1e3", ".inf", "yes", "", " lead", "trail ",
                  "a\nb", "line\n", "two\n\n", "\n  indented", "x: y", "#hash", "it's", "tab\there",
                  "-", "- item", "\u00fcml\u00e4ut", "back\\slash", "\"dq\"", "%41", "a/b?c#d&e", "\x1b[31m", "\r\n"]
        for value in values:
            with self.subTest(value=value):
                home = tempfile.mkdtemp(dir=self.home)
                with IdentityService(ID_PORT, server_tls(), base_path=ID_PATH,
                                     polls=[success_answer(username=value, token=value + "!")]):
                    login = self.orvex("login", env={"HOME": home})
                self.assertEqual(login.status, 0, login)
                self.assertIn("Credentials saved successfully", login.out)
                with self.service() as service:
                    result = self.orvex("backup", "status", env={"HOME": home})
                self.assertEqual(result.status, 0, result)
                (request,) = service.requests
                user, token = request.path[len("//status/"):].split("@")
                self.assertEqual(urllib.parse.unquote(user, errors="strict"), value)
                self.assertEqual(urllib.parse.unquote(token, errors="strict"), value + "!")


class Add(BackupCase):
    def test_upload_of_a_relative_file(self):
        work = tempfile.mkdtemp(dir=self.home)
        content = bytes(range(256)) * 40 + b"\r\n\x00end"
        with open(os.path.join(work, "notes.txt"), "wb") as f:
            f.write(content)
        with self.service() as service:
            result = self.orvex("backup", "add", "notes.txt", "ignored", cwd=work)
        self.assertEqual(result.status, 0, result)
        self.assertEqual(result.out, os.path.join(work, "notes.txt") + "\nFile uploaded successfully\n")
        self.assertEqual(result.err, "")
        (request,) = service.requests
        self.assertEqual(request.method, "POST")
        self.assertEqual(request.target, "/upload/alice@tok-123?filename=notes.txt")
        self.assertEqual(request.header("Content-Type"), "multipart/form-data")
        self.assertIsNone(request.header("Expect"))
        self.assertEqual(request.body, content)

    def test_any_answer_is_printed(self):
        path = os.path.join(self.home, "f.bin")
        open(path, "wb").close()
        answer = Answer("<h1>Quota exceeded</h1>", status=507, content_type="text/html; charset=utf-8")
        with self.service(upload=answer) as service:
            result = self.orvex("backup", "add", path)
        self.assertEqual((result.status, result.out), (0, path + "\n<h1>Quota exceeded</h1>\n"), result)
        self.assertEqual(service.requests[0].body_length, 0)

    def test_service_that_closes_before_taking_the_body(self):
        path = os.path.join(self.home, "big.bin")
        with open(path, "wb") as f:
            f.write(os.urandom(1 << 20) * 64)
        with self.service() as service:
            service.answer_early = True
            result = self.orvex("backup", "add", path)
        # Either the early answer is printed or the upload fails with one line; never a crash.
        self.assertIn(result.status, (0, 1), result)
        if result.status == 0:
            self.assertEqual(result.out, path + "\nToo large\n")
        else:
            self.assertTrue(result.err.startswith("Error: ") and result.err.count("\n") == 1, result)

    def test_names_from_outside_cannot_change_the_request(self):
        self.write_credentials("username: al/ice?x\ntoken: 't#k&n@1 %'\n")
        name = "a&b=c#d?e +%.txt"
        path = os.path.join(self.home, name)
        with open(path, "w") as f:
            f.write("x")
        with self.service() as service:
            result = self.orvex("backup", "add", path)
        self.assertEqual(result.status, 0, result)
        (request,) = service.requests
        self.assertEqual(request.path.count("/"), 2)
        segment = request.path[len("/upload/"):]
        user, token = segment.split("@")
        self.assertEqual(urllib.parse.unquote(user), "al/ice?x")
        self.assertEqual(urllib.parse.unquote(token), "t#k&n@1 %")
        self.assertEqual(urllib.parse.parse_qs(request.query), {"filename": [name]})

    def test_no_file_name(self):
        with self.service() as service:
            for word, cwd in (("/", None), ("x/..", None), ("..", None), ("/tmp/..", None)):
                with self.subTest(word):
                    result = self.orvex("backup", "add", word, cwd=cwd)
                    self.assertEqual((result.status, result.out, result.err), (1, "", "No filename found\n"))
        self.assertEqual(service.requests, [])

    def test_file_name_that_is_not_utf8(self):
        work = os.path.join(os.fsencode(self.home), b"dir-\xff")
        os.mkdir(work)
        with self.service() as service:
            result = self.orvex("backup", "add", ".", cwd=work)
        self.assertEqual((result.status, result.out, result.err), (1, "", "Invalid filename\n"))
        with open(os.path.join(work, b"ok.txt"), "w") as f:
            f.write("x")
        # A good name in a directory whose name is not UTF-8: a one-line error, no request.
        result = self.orvex("backup", "add", "ok.txt", cwd=work)
        self.assertEqual(result.status, 1, result)
        self.assertTrue(result.err.startswith("Error: ") and result.err.count("\n") == 1, result)
        self.assertEqual(service.requests, [])

    def test_failures_the_protocol_leaves_open_are_one_line_errors(self):
        os.mkdir(os.path.join(self.home, "adir"))
        cases = [
            ("no file word", ["add"], True),
            ("missing file", ["add", "missing.txt"], True),
            ("a directory", ["add", "adir"], True),
            ("service down", ["add", "adir/../.config/vantre-id/credentials.yml"], False),
        ]
        for name, words, with_service in cases:
            with self.subTest(name):
                if with_service:
                    with self.service() as service:
                        result = self.orvex("backup", *words)
                    self.assertEqual(service.requests, [])
                else:
                    result = self.orvex("backup", *words)
                self.assertEqual(result.status, 1, result)
                self.assertTrue(result.err.startswith("Error: "), result)
                self.assertEqual(result.err.count("\n"), 1, result)
                self.assertNotIn("tok-123", result.err + result.out)


class Status(BackupCase):
    def run_status(self, usage):
        with self.service(usage=usage) as service:
            result = self.orvex("backup", "status")
        return result, service

    def test_usage_bars_and_warnings(self):
        cases = [  # max, used, left, stdout after the header, stderr
            (1000, 900, 100, warning(90), bar(90, 36, 1, 3, "900.0 kB/1000.0 kB - 100.0 kB left")),
            (1000, 850, 150, "\n", bar(85, 34, 1, 5, "850.0 kB/1000.0 kB - 150.0 kB left")),
            (1000, 851, 149, warning(86), bar(85, 34, 1, 5, "851.0 kB/1000.0 kB - 149.0 kB left")),
            (1000, 842, 158, "\n", bar(84, 33, 1, 6, "842.0 kB/1000.0 kB - 158.0 kB left")),
            (1000, 1500, -500, warning(150), bar(100, 40, 0, 0, "1.5 MB/1000.0 kB - 0 kB left")),
            (1000, 1000, 0, warning(100), bar(100, 40, 0, 0, "1000.0 kB/1000.0 kB - 0 B left")),
            (0, 0, 0, "\n", bar(0, 0, 0, 40, "0 B/0 B - 0 B left")),
            (2048, 0, 2048, "\n", bar(0, 0, 0, 40, "0 B/2.0 MB - 2.0 MB left")),
            (18446744073709551615, 1, -9223372036854775808, "\n", None),
            (1, 18446744073709551615, 0, warning(1844674407370955161500), None),
        ]
        for max_, used, left, out, err in cases:
            with self.subTest(max=max_, used=used):
                result, service = self.run_status(quota(max_, used, left))
                self.assertEqual(result.status, 0, result)
                self.assertEqual(result.out, HEADER + out)
                if err is not None:
                    self.assertEqual(result.err, err)
                self.assertEqual(service.requests[0].target, "//status/alice@tok-123")

    def test_body_that_is_not_json_shows_zeros(self):
        page = Answer("<html>502 Bad Gateway</html>", status=502, content_type="text/html")
        result, _ = self.run_status(page)
        self.assertEqual((result.status, result.out, result.err),
                         (0, HEADER + "\n", bar(0, 0, 0, 40, "0 B/0 B - 0 B left")))

    def test_error_status_with_a_json_body_is_read_like_any_other(self):
        answer = quota(1000, 900, 100)
        answer.status = 500
        result, _ = self.run_status(answer)
        self.assertEqual((result.status, result.out), (0, HEADER + warning(90)))

    def test_refused_identity(self):
        for data in ("Invalid credentials", "Invalid username"):
            with self.subTest(data):
                result, _ = self.run_status(json_answer({"data": data}, status=401))
                self.assertEqual((result.status, result.out, result.err),
                                 (1, "", RED + BOLD + "Invalid credentials" + RESET + "\n"))

    def test_quota_members_that_do_not_qualify(self):
        cases = [
            ("quoted", {"max": "1000", "used": 1, "left": 1}),
            ("fraction", {"max": 1000, "used": 1.5, "left": 1}),
            ("exponent", {"max": 1e3, "used": 1, "left": 1}),
            ("negative max", {"max": -1, "used": 1, "left": 1}),
            ("used too large", {"max": 1, "used": 18446744073709551616, "left": 1}),
            ("left too large", {"max": 1, "used": 1, "left": 9223372036854775808}),
            ("missing left", {"max": 1, "used": 1}),
            ("null", {"max": None, "used": 1, "left": 1}),
        ]
        for name, members in cases:
            with self.subTest(name):
                result, _ = self.run_status(json_answer({"data": {"storage_quota": members}}))
                self.assertEqual(result.status, 1, result)
                self.assertEqual(result.out, "")
                self.assertTrue(result.err.startswith("Error: "), result)
                self.assertEqual(result.err.count("\n"), 1, result)
        for name, body in (("other data text", {"data": "Maintenance"}), ("no data", {"x": 1}), ("list", [1])):
            with self.subTest(name):
                result, _ = self.run_status(json_answer(body))
                self.assertEqual(result.status, 1, result)
                self.assertEqual(result.err.count("\n"), 1, result)

    def test_service_down_is_a_one_line_error(self):
        result = self.orvex("backup", "status")
        self.assertEqual(result.status, 1, result)
        self.assertEqual(result.out, "")
        self.assertTrue(result.err.startswith("Error: "), result)
        self.assertEqual(result.err.count("\n"), 1, result)

    @unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
    def test_bar_drawn_on_a_terminal(self):
        socket = os.path.join(self.home, "tmux.sock")
        script = os.path.join(self.home, "run.sh")
        done = os.path.join(self.home, "done")
        with open(script, "w") as f:
            f.write(f"#!/bin/sh\nprintf 'before\\n'\nHOME='{self.home}' '{ORVEX}' backup status\n"
                    f"echo \"status=$?\"\ntouch '{done}'\nsleep 60\n")
        os.chmod(script, 0o755)
        tmux = ["tmux", "-S", socket, "-f", "/dev/null"]
        with self.service(usage=quota(1000, 900, 100)):
            subprocess.run(tmux + ["new-session", "-d", "-x", "120", "-y", "20", script], check=True,
                           env={"PATH": os.environ["PATH"], "TERM": "xterm-256color", "HOME": self.home})
            self.addCleanup(subprocess.run, tmux + ["kill-server"], stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 20
            while not os.path.exists(done) and time.monotonic() < deadline:
                time.sleep(0.1)
            plain = subprocess.run(tmux + ["capture-pane", "-p"], check=True, stdout=subprocess.PIPE,
                                   text=True).stdout.splitlines()
            styled = subprocess.run(tmux + ["capture-pane", "-p", "-e"], check=True, stdout=subprocess.PIPE,
                                    text=True).stdout.splitlines()
        self.assertEqual(plain[:5], ["before", "Vantre Cloud - Usage",
                                     "90% [" + "=" * 36 + ">---] 900.0 kB/1000.0 kB - 100.0 kB left",
                                     "Warning: You used over 85% of your storage quota (90%).", "status=0"])
        # The done part cyan, the rest blue, as tmux keeps them on the screen.
        self.assertIn("\x1b[36m" + "=" * 36 + ">", styled[2])
        self.assertIn("\x1b[34m---", styled[2])


if __name__ == "__main__":
    unittest.main()
