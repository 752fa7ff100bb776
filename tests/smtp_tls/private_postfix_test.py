#!/usr/bin/python3
"""tests/support/private-postfix, which the interop tests, the TLS benchmark and
the login tests stand on: what it promises (two TLS listeners on loopback,
mail discarded and logged, logins after TLS only, a stop that leaves nothing
running) checked with Python's smtplib. Exits 77 (skipped) when Postfix
cannot run here: not root, or its package cannot be fetched.

Usage: private_postfix_test.py SOURCE-DIR
"""
import os
import smtplib
import ssl
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE = None
RUN_LIMIT = 60
DELIVERY_WAIT_S = 10
PASSWORD = "pa55 w0rd:with spaces"  # smtplib sends ASCII only


def script(*args):
    return subprocess.run([os.path.join(SOURCE, "tests", "support", "private-postfix")] + list(args),
                          capture_output=True, text=True, timeout=RUN_LIMIT)


def processes_with(config):
    """PIDs whose environment names this Postfix's configuration."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if b"MAIL_CONFIG=" + config.encode() in f.read().split(b"\0"):
                    found.append(int(pid))
        except OSError:
            pass
    return found


class PrivatePostfix(unittest.TestCase):
    def start(self, *options):
        folder = tempfile.mkdtemp(prefix="smtpqel_private_postfix_")
        os.chmod(folder, 0o755)
        self.folder = os.path.join(folder, "postfix")
        self.certs = os.path.join(folder, "certs")
        result = script("start", self.folder, "--certs", self.certs, *options)
        self.addCleanup(subprocess.run, ["rm", "-rf", folder])
        self.addCleanup(script, "stop", self.folder)
        self.assertEqual(result.returncode, 0, result.stderr)
        words = dict(word.split("=") for word in result.stdout.split())
        self.assertEqual(sorted(words), ["starttls", "tls"], result.stdout)
        self.ports = {name: int(port) for name, port in words.items()}
        self.context = ssl.create_default_context(cafile=os.path.join(self.certs, "ca.pem"))
        return result

    def maillog(self):
        with open(os.path.join(self.folder, "maillog"), errors="replace") as f:
            return f.read()

    def wait_for_discarded(self, recipient):
        deadline = time.monotonic() + DELIVERY_WAIT_S
        while time.monotonic() < deadline:
            if any(f"to=<{recipient}>" in line and "status=sent (discarded)" in line
                   for line in self.maillog().splitlines()):
                return True
            time.sleep(0.05)
        return False

    def test_both_listeners_take_mail_over_tls_discard_it_and_stop_leaves_nothing(self):
        self.start()
        with smtplib.SMTP("localhost", self.ports["starttls"], timeout=10) as s:
            s.ehlo()
            self.assertTrue(s.has_extn("starttls"))
            self.assertFalse(s.has_extn("auth"), "AUTH offered without --sasl")
            s.starttls(context=self.context)
            s.sendmail("ann@site.example", ["starttls@example.org"], "Subject: a\r\n\r\nover STARTTLS\r\n")
        with smtplib.SMTP_SSL("localhost", self.ports["tls"], context=self.context, timeout=10) as s:
            s.sendmail("ann@site.example", ["tls@example.org"], "Subject: b\r\n\r\nover TLS\r\n")
        for recipient in ("starttls@example.org", "tls@example.org"):
            self.assertTrue(self.wait_for_discarded(recipient), self.maillog())
        # TLS from the first byte means it: a plain greeting never comes.
        with self.assertRaises((smtplib.SMTPException, OSError)):
            smtplib.SMTP("localhost", self.ports["tls"], timeout=2)

        config = os.path.join(os.path.realpath(self.folder), "etc")
        with open(os.path.join(self.folder, "queue", "pid", "master.pid")) as f:
            master = int(f.read())
        self.assertIn(master, processes_with(config))
        second = script("start", self.folder, "--certs", self.certs)
        self.assertNotEqual(second.returncode, 0)
        self.assertIn("already runs", second.stderr)

        stop = script("stop", self.folder)
        self.assertEqual(stop.returncode, 0, stop.stderr)
        self.assertEqual(processes_with(config), [])
        self.assertFalse(os.path.exists(f"/proc/{master}"))
        for port in self.ports.values():
            with self.assertRaises(OSError):
                smtplib.SMTP("localhost", port, timeout=2)

    def test_logins_only_after_tls_and_only_with_the_password(self):
        password_file = os.path.join(tempfile.mkdtemp(prefix="smtpqel_password_"), "password")
        self.addCleanup(subprocess.run, ["rm", "-rf", os.path.dirname(password_file)])
        with open(password_file, "w", encoding="utf-8") as f:
            f.write(PASSWORD + "\n")
        started = self.start("--sasl", "ann", password_file)
        self.assertNotIn(PASSWORD, started.stdout + started.stderr)
        with smtplib.SMTP("localhost", self.ports["starttls"], timeout=10) as s:
            s.ehlo()
            self.assertFalse(s.has_extn("auth"), "AUTH offered before TLS")
            self.assertEqual(s.docmd("AUTH", "PLAIN")[0], 503)
        cases = [("PLAIN", PASSWORD, 235), ("LOGIN", PASSWORD, 235), ("PLAIN", "wrong", 535), ("LOGIN", "", 535)]
        for listener in ("starttls", "tls"):
            for mechanism, password, code in cases:
                with self.subTest(listener=listener, mechanism=mechanism, wrong_password=password != PASSWORD):
                    if listener == "tls":
                        s = smtplib.SMTP_SSL("localhost", self.ports["tls"], context=self.context, timeout=10)
                        s.ehlo()
                    else:
                        s = smtplib.SMTP("localhost", self.ports["starttls"], timeout=10)
                        s.starttls(context=self.context)
                        s.ehlo()
                    with s:
                        self.assertEqual(s.esmtp_features.get("auth", "").split(), ["PLAIN", "LOGIN"])
                        s.user, s.password = "ann", password
                        try:
                            got = s.auth(mechanism, getattr(s, "auth_" + mechanism.lower()))[0]
                        except smtplib.SMTPAuthenticationError as e:
                            got = e.smtp_code
                        self.assertEqual(got, code)
        self.assertNotIn(PASSWORD, self.maillog())


def main():
    global SOURCE
    SOURCE = os.path.abspath(sys.argv[1])
    if os.geteuid() != 0:
        print("skipped: Postfix's master runs only as root")
        return 77
    fetch = subprocess.run([os.path.join(SOURCE, "tests", "support", "postfix-program"), "postfix"],
                           capture_output=True, text=True, timeout=600)
    if fetch.returncode != 0:
        print("skipped: the postfix package cannot be fetched: " + fetch.stderr.strip())
        return 77
    program = unittest.main(argv=sys.argv[:1], exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
