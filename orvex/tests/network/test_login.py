"""orvex login against a scripted identity service over HTTPS (verification on)."""

import os
import stat
import unittest

from fake_services import Answer, IdentityService, json_answer, success_answer
from harness import (BLUE, BOLD, DEFAULT_FG, GREEN, ID_BASE_URL, ID_PATH, ID_PORT, RED, RESET, YELLOW,
                     OrvexCase, escaped, orvex_for_any_user, server_tls)

NOT_YET = json_answer({"data": {"status": "Not authenticated"}})
BANNER = BOLD + GREEN + "--- Vantre ID Login ---" + RESET + "\n"


def dialog(code):
    # The code as the service sent it, its control characters escaped for the terminal.
    return "Go to " + BOLD + BLUE + ID_BASE_URL + "de/login/oauth_dialog/vtcloud?code=" + escaped(code) + RESET + "\n"


def identity(full_name="Alice Example", username="alice"):
    return GREEN + BOLD + "Authentication successful" + RESET + "\n" + \
        GREEN + BOLD + "Logged in as " + full_name + " (@" + username + ")\n"


class LoginCase(OrvexCase):
    def service(self, code=None, polls=None, tls="trusted"):
        return IdentityService(ID_PORT, server_tls(tls), base_path=ID_PATH, code=code, polls=polls)

    def saved_line(self):
        return GREEN + BOLD + "Credentials saved successfully to \"" + self.credentials_path + "\"" + RESET + "\n"


class WholeFlow(LoginCase):
    def test_exact_output_requests_and_file(self):
        with self.service(polls=[NOT_YET, success_answer()]) as service:
            result = self.orvex("login")
        self.assertEqual(result.status, 0, result)
        self.assertEqual(result.out, BANNER + dialog("abc123") + identity() + self.saved_line())
        self.assertEqual(result.err, "")
        targets = [r.target for r in service.requests]
        self.assertEqual(targets, [ID_PATH + "api/request"] + [ID_PATH + "api/oauth/callback?code=abc123"] * 2)
        for request in service.requests:
            self.assertEqual(request.method, "GET")
            self.assertEqual(request.body_length, 0)
            # Nothing of the program's own: only what the HTTP client always sends.
            self.assertEqual(sorted(k.lower() for k, _ in request.headers), ["accept", "host"])
        with open(self.credentials_path) as f:
            self.assertEqual(f.read(), "username: alice\ntoken: tok-123\n")
        self.assertEqual(stat.S_IMODE(os.stat(self.credentials_path).st_mode), 0o600)
        self.assertNotIn("tok-123", result.out + result.err)

    def test_second_login_keeps_the_first_credentials(self):
        self.write_credentials("username: first\ntoken: one\n")
        with self.service(polls=[success_answer()]):
            result = self.orvex("login")
        self.assertEqual(result.status, 0, result)
        self.assertEqual(result.out, BANNER + dialog("abc123") + identity() + YELLOW + BOLD +
                         "credentials.yml already exists at \"" + self.credentials_path + "\"" + RESET + "\n")
        with open(self.credentials_path) as f:
            self.assertEqual(f.read(), "username: first\ntoken: one\n")

    def test_code_is_used_unchanged_and_the_poll_address_parsed_by_the_url_standard(self):
        cases = [  # code body, query the service must see
            ("abc123\n", "code=abc123"),
            ("  abc123\r\n", "code=%20%20abc123"),
            ("ab\tc\n12 3", "code=abc12%203"),
            ('a"<b>\'', "code=a%22%3Cb%3E%27"),
            ("k%41y", "code=k%41y"),
            ("x&y=z", "code=x&y=z"),
            ("f\u00fc", "code=f%C3%BC"),
            ("abc#frag", "code=abc"),
        ]
        for code, query in cases:
            with self.subTest(code=code):
                answer = Answer(code, content_type="text/plain; charset=utf-8")
                with self.service(code=answer, polls=[NOT_YET, success_answer()]) as service:
                    result = self.orvex("login", env={"HOME": self.home + "/" + str(abs(hash(code)))})
                self.assertEqual(result.status, 0, result)
                self.assertEqual(result.out.splitlines(keepends=True)[0], BANNER)
                self.assertTrue(result.out[len(BANNER):].startswith(dialog(code)), result)
                self.assertEqual([p.query for p in service.polls_seen()], [query, query])


class PollTiming(LoginCase):
    def test_second_poll_at_once_third_after_one_period(self):
        with self.service(polls=[NOT_YET, NOT_YET, NOT_YET, success_answer()]) as service:
            result = self.orvex("login")
        self.assertEqual(result.status, 0, result)
        times = [p.when for p in service.polls_seen()]
        self.assertEqual(len(times), 4)
        self.assertLess(times[1] - times[0], 1.0)
        self.assertGreater(times[2] - times[0], 4.5)
        self.assertLess(times[2] - times[0], 6.0)
        self.assertGreater(times[3] - times[0], 9.5)
        self.assertLess(times[3] - times[0], 11.0)

    def test_ticks_missed_during_a_slow_poll_are_taken_back_to_back(self):
        slow = json_answer({"data": {"status": "Not authenticated"}})
        slow.delay = 7.0
        with self.service(polls=[NOT_YET, NOT_YET, slow, NOT_YET, success_answer()]) as service:
            result = self.orvex("login")
        self.assertEqual(result.status, 0, result)
        t = [p.when - service.polls_seen()[0].when for p in service.polls_seen()]
        self.assertEqual(len(t), 5)
        # Poll 3 at 5 s answers at 12 s: the tick of 10 s is overdue, poll 4 follows at once;
        # poll 5 keeps the schedule at 15 s.
        self.assertTrue(4.5 < t[2] < 6.0, t)
        self.assertTrue(11.5 < t[3] < 13.0, t)
        self.assertTrue(14.5 < t[4] < 16.0, t)


class Messages(LoginCase):
    def test_code_request_without_a_server_is_an_error_report(self):
        result = self.orvex("login")
        self.assertEqual(result.status, 1, result)
        self.assertEqual(result.out, BANNER)
        self.assertTrue(result.err.startswith("Error: Failed to request a login code from " + ID_BASE_URL + "api/request"),
                        result)
        self.assertIn("Caused by", result.err)

    def test_certificate_of_an_unknown_ca_is_refused(self):
        with self.service(tls="untrusted") as service:
            result = self.orvex("login")
        self.assertEqual(result.status, 1, result)
        self.assertEqual(result.out, BANNER)
        self.assertIn("certificate", result.err.lower())
        self.assertEqual(service.requests, [])

    def test_code_refused(self):
        for status in (404, 500, 302, 199):
            with self.subTest(status=status):
                with self.service(code=Answer("busy", status=status, content_type="text/plain")):
                    result = self.orvex("login")
                self.assertEqual(result.status, 1, result)
                self.assertEqual(result.out, BANNER)
                self.assertEqual(result.err, BOLD + RED + " ! " + DEFAULT_FG +
                                 " Error while requesting login code: Server is not reachable" + RESET + "\n")

    def test_code_unreadable(self):
        with self.service(code=Answer("abc", content_type="text/plain", cut=True)):
            result = self.orvex("login")
        self.assertEqual(result.status, 1, result)
        self.assertEqual(result.out, BANNER)
        prefix = BOLD + RED + " ! " + DEFAULT_FG + " Error while requesting login code: "
        self.assertTrue(result.err.startswith(prefix), result)
        self.assertTrue(result.err.endswith(RESET + "\n"), result)
        self.assertGreater(len(result.err), len(prefix) + len(RESET) + 5)
        self.assertEqual(result.err.count("\n"), 1)

    def test_poll_failures_are_error_reports(self):
        for name, answer in [("dropped", Answer(drop=True)), ("cut", Answer('{"data"', cut=True))]:
            with self.subTest(name):
                with self.service(polls=[NOT_YET, answer]):
                    result = self.orvex("login")
                self.assertEqual(result.status, 1, result)
                self.assertEqual(result.out, BANNER + dialog("abc123"))
                self.assertTrue(result.err.startswith("Error: Failed to poll the sign-in status"), result)

    def test_answers_that_keep_polling(self):
        keep = [
            Answer("<html><body>502 Bad Gateway</body></html>", status=502, content_type="text/html"),
            json_answer({"data": {"status": "Not authenticated"}}, status=401),
            json_answer({"data": {"status": "Invalid Code"}}),
            Answer("", content_type=None),
        ]
        with self.service(polls=keep + [success_answer()]) as service:
            result = self.orvex("login")
        self.assertEqual(result.status, 0, result)
        self.assertEqual(result.out, BANNER + dialog("abc123") + identity() + self.saved_line())
        self.assertEqual(result.err, "")
        self.assertEqual(len(service.polls_seen()), 5)

    def test_approval_without_a_profile_member_ends_with_one_line(self):
        good = {"email": "e", "full_name": "F", "profile_picture_url": "p", "username": "u", "token": "t"}
        cases = [
            ("empty object", {}),
            ("empty data", {"data": {}}),
            ("no token", {"data": {"user": {k: v for k, v in good.items() if k != "token"}}}),
            ("number name", {"data": {"user": dict(good, full_name=7)}}),
            ("a list", []),
        ]
        for name, body in cases:
            with self.subTest(name):
                with self.service(polls=[json_answer(body)]):
                    result = self.orvex("login", env={"HOME": self.home + "/" + name.replace(" ", "_")})
                self.assertEqual(result.status, 1, result)
                self.assertEqual(result.out, BANNER + dialog("abc123") + GREEN + BOLD + "Authentication successful"
                                 + RESET + "\n")
                self.assertTrue(result.err.startswith("Error: "), result)
                self.assertEqual(result.err.count("\n"), 1, result)

    def test_extra_members_and_other_order_are_accepted(self):
        body = {"extra": [1, 2], "data": {"user": {"token": "t9", "username": "bob", "nick": None,
                                                    "profile_picture_url": "", "full_name": "Bob B",
                                                    "email": "b@example.org"}, "status": "ok", "more": {}}}
        with self.service(polls=[json_answer(body)]):
            result = self.orvex("login")
        self.assertEqual(result.status, 0, result)
        self.assertEqual(result.out, BANNER + dialog("abc123") + identity("Bob B", "bob") + self.saved_line())

    def test_bodies_decoded_by_their_declared_charset(self):
        code = Answer("c\u00f6de".encode("utf-16"), content_type="text/plain; charset=UTF-16")
        body = '{"data":{"user":{"email":"e","full_name":"J\u00fcrgen M\u00fcller","profile_picture_url":"p",' \
               '"username":"j\u00fc","token":"t"}}}'
        latin1 = Answer(body.encode("latin-1"), content_type='application/json; charset="ISO-8859-1"')
        with self.service(code=code, polls=[latin1]) as service:
            result = self.orvex("login")
        self.assertEqual(result.status, 0, result)
        self.assertEqual(result.out, BANNER + dialog("c\u00f6de") + identity("J\u00fcrgen M\u00fcller", "j\u00fc")
                         + self.saved_line())
        self.assertEqual(service.polls_seen()[0].query, "code=c%C3%B6de")

    def test_invalid_utf8_is_replaced_not_fatal(self):
        body = b'{"data":{"user":{"email":"e","full_name":"A\xff\xfeB","profile_picture_url":"p",' \
               b'"username":"u","token":"t"}}}'
        with self.service(polls=[Answer(body)]):
            result = self.orvex("login")
        self.assertEqual(result.status, 0, result)
        self.assertIn("Logged in as A\ufffd\ufffdB (@u)\n", result.out)


class SaveStep(LoginCase):
    def test_config_directory_that_cannot_be_made(self):
        with open(os.path.join(self.home, ".config"), "w") as f:
            f.write("not a directory")
        with self.service(polls=[success_answer()]):
            result = self.orvex("login")
        self.assertEqual(result.status, 0, result)
        self.assertEqual(result.out, BANNER + dialog("abc123") + identity())
        self.assertEqual(result.err,
                         RED + BOLD + "Error while creating config directory:" + DEFAULT_FG +
                         " Not a directory (os error 20)" + RESET + "\n" +
                         RED + BOLD + "Error while writing file:" + DEFAULT_FG +
                         " Not a directory (os error 20)" + RESET + "\n")

    def test_no_home_directory(self):
        # No HOME and a user id without a password-database entry.
        with self.service(polls=[success_answer()]):
            result = self.orvex("login", env={"HOME": None}, cwd="/", user=4242, group=4242,
                                binary=orvex_for_any_user())
        self.assertEqual(result.status, 0, result)
        self.assertEqual(result.out, BANNER + dialog("abc123") + identity())
        self.assertEqual(result.err, RED + BOLD + "Error while creating config directory:" + DEFAULT_FG +
                         " Home directory not found." + RESET + "\n")

    def test_something_already_standing_there_is_never_replaced_or_followed(self):
        directory = os.path.dirname(self.credentials_path)
        os.makedirs(directory)
        # A directory counts as present.
        os.mkdir(self.credentials_path)
        with self.service(polls=[success_answer()]):
            result = self.orvex("login")
        self.assertEqual(result.status, 0, result)
        self.assertTrue(result.out.endswith(YELLOW + BOLD + "credentials.yml already exists at \"" +
                                            self.credentials_path + "\"" + RESET + "\n"), result)
        os.rmdir(self.credentials_path)
        # A dangling link is not followed: its target is not created.
        target = os.path.join(self.home, "elsewhere.yml")
        os.symlink(target, self.credentials_path)
        with self.service(polls=[success_answer()]):
            result = self.orvex("login")
        self.assertEqual(result.status, 0, result)
        self.assertEqual(result.err, RED + BOLD + "Error while writing file:" + DEFAULT_FG +
                         " File exists (os error 17)" + RESET + "\n")
        self.assertFalse(os.path.exists(target))

    def test_a_close_that_fails_after_the_whole_write_is_reported(self):
        # The file system reports its failure only when the file is closed (as NFS may): strace
        # makes that close fail. The half-kept file is removed, so that a later sign-in can save.
        with self.service(polls=[success_answer()]):
            result = self.orvex("login", prefix=["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=close",
                                                 "-P", self.credentials_path, "-e", "inject=close:error=EIO"])
        self.assertEqual(result.status, 0, result)
        self.assertEqual(result.out, BANNER + dialog("abc123") + identity())
        self.assertEqual(result.err, RED + BOLD + "Error while writing file:" + DEFAULT_FG +
                         " Input/output error (os error 5)" + RESET + "\n")
        self.assertFalse(os.path.lexists(self.credentials_path))

    def test_file_mode_does_not_depend_on_the_umask(self):
        with self.service(polls=[success_answer()]):
            result = self.orvex("login", umask=0)
        self.assertEqual(result.status, 0, result)
        self.assertEqual(stat.S_IMODE(os.stat(self.credentials_path).st_mode), 0o600)


if __name__ == "__main__":
    unittest.main()
