#!/usr/bin/python3
"""smtpqel against a server that repeats what the login sent it: in its refusal of
the login (PLAIN, LOGIN, XOAUTH2) and in its refusal of a recipient after the
login. Neither standard error, nor the -v transcript, nor the --log file may
hold the password, the token, a Base64 line sent for them, or their Base64 at
any alignment.

Usage: echoed_secret_test.py PATH-TO-SMTPQEL
"""
import base64
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from loopback_server import LoopbackServer  # noqa: E402

SMTPQEL = None
RUN_LIMIT = 30  # seconds any one run of the program may take
USER = "ann@example.com"
PASSWORD = "Pw-cli-echo-9051-secret"
TOKEN = "ya29.cli-echo-TOKEN-3318q"


def b64(data):
    return base64.b64encode(data.encode("latin-1")).decode()


def echo_of(sent, secret):
    """What the hostile server repeats: the Base64 text it got, then the secret,
    then its Base64 after 0, 1 and 2 other bytes."""
    return " ".join([sent, secret, b64(secret), b64("x" + secret), b64("xy" + secret)])


def leak_forms(secret, sent_lines):
    """The secret, each line sent for it, and of its Base64 at each alignment a
    run made of the secret's bits alone."""
    return [secret] + sent_lines + [b64(lead + secret)[4:16] for lead in ("", "x", "xy")]


class EchoingServer(LoopbackServer):
    """One connection at a time: refuses the login, or takes it and refuses the
    second recipient, each time repeating what the login sent."""

    def __init__(self, secret, refuse_login, offers):
        self.secret = secret
        self.refuse_login = refuse_login
        self.offers = offers
        super().__init__(RUN_LIMIT)

    def serve(self, conn):
        self._session(conn.makefile("rwb", buffering=0))

    def _session(self, f):
        def say(line):
            f.write(line.encode("latin-1") + b"\r\n")

        def hear():
            line = f.readline()
            if not line:
                raise OSError("closed")
            return line.decode("latin-1").rstrip("\r\n")

        sent = ""
        say("220 echo.test ready")
        while True:
            line = hear()
            verb = line.split(" ")[0].upper()
            if verb == "EHLO":
                say("250-echo.test\r\n250 AUTH " + self.offers)
            elif verb == "AUTH":
                words = line.split(" ")
                if words[1].upper() == "LOGIN":
                    say("334 VXNlcm5hbWU6")
                    hear()
                    say("334 UGFzc3dvcmQ6")
                    sent = hear()
                else:
                    sent = words[2]
                if self.refuse_login:
                    say("535 5.7.8 Bad: " + echo_of(sent, self.secret))
                else:
                    say("235 2.7.0 ok")
            elif verb == "MAIL":
                say("250 ok")
            elif verb == "RCPT":
                if "refused@" in line:
                    say("550 5.1.1 No: " + echo_of(sent, self.secret))
                else:
                    say("250 ok")
            elif verb == "DATA":
                say("354 go on")
                while hear() != ".":
                    pass
                say("250 queued")
            elif verb == "QUIT":
                say("221 bye")
                return
            else:
                say("500 what")


class EchoedSecrets(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        token_file = os.path.join(self.tmp.name, "token")
        with open(os.open(token_file, os.O_WRONLY | os.O_CREAT, 0o600), "w") as f:
            f.write(TOKEN + "\n")
        self.with_password = ["--user", USER, "--password-env", "SMTPQEL_TEST_PASSWORD"]
        self.with_token = ["--user", USER, "--oauth2-token-file", token_file]

    def check(self, name, secret, login, sent_lines, refuse_login, expected_status, extra=(),
              offers="PLAIN LOGIN XOAUTH2"):
        server = EchoingServer(secret, refuse_login, offers)
        self.addCleanup(server.close)
        forms = leak_forms(secret, sent_lines)
        for verbose in ([], ["-v"]):
            with self.subTest(name, verbose=bool(verbose)):
                log = os.path.join(self.tmp.name, f"{name}{len(verbose)}.log")
                delivery = os.path.join(self.tmp.name, f"{name}{len(verbose)}.delivery")
                args = [SMTPQEL, "--server", f"127.0.0.1:{server.port}", "--tls", "none", "--from", "ann@example.com",
                        "--to", "bob@example.org", "--body", "x", "--log", log,
                        "--delivery-log", delivery] + login + list(extra) + verbose
                env = dict(os.environ, SMTPQEL_TEST_PASSWORD=PASSWORD)
                result = subprocess.run(args, capture_output=True, timeout=RUN_LIMIT, env=env)
                self.assertEqual(result.returncode, expected_status, result.stderr)
                with open(log, "rb") as f:
                    logged = f.read().decode("latin-1")
                shown = result.stdout.decode("latin-1") + result.stderr.decode("latin-1")
                # The echo itself reached every output, masked.
                self.assertIn("<hidden>", shown)
                self.assertIn("<hidden>", logged)
                if verbose:
                    self.assertIn(" 5.", shown)
                with open(delivery, "rb") as f:
                    delivered = f.read().decode("latin-1")
                self.assertEqual(len(delivered.splitlines()), 1, delivered)
                self.assertIn(" exit=%d" % expected_status, delivered)
                for form in forms:
                    self.assertNotIn(form, shown, "a secret reached the terminal")
                    self.assertNotIn(form, logged, "a secret reached the log file")
                    self.assertNotIn(form, delivered, "a secret reached the delivery log")

    def test_plain_refused_with_its_argument(self):
        self.check("plain", PASSWORD, self.with_password, [b64("\0" + USER + "\0" + PASSWORD)], True, 5)

    def test_login_refused_with_the_password_line(self):
        self.check("login", PASSWORD, self.with_password, [b64(PASSWORD)], True, 5, offers="LOGIN")

    def test_xoauth2_refused_with_its_argument(self):
        self.check("xoauth2", TOKEN, self.with_token, [b64("user=" + USER + "\x01auth=Bearer " + TOKEN + "\x01\x01")],
                   True, 5)

    def test_a_recipient_refused_after_the_login(self):
        self.check("rcpt", PASSWORD, self.with_password, [b64("\0" + USER + "\0" + PASSWORD)], False, 8,
                   ["--to", "refused@example.org", "--allow-refused"])


if __name__ == "__main__":
    SMTPQEL = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
