#!/usr/bin/python3
"""smtpqel over TLS end to end: STARTTLS and implicit TLS to aiosmtpd on free
loopback ports, with certificates made for the test; the certificate checks,
--cacert, --insecure and the exit status of a TLS failure.

Usage: tls_end_to_end_test.py PATH-TO-SMTPQEL SOURCE-DIR
"""
import base64
import email
import email.policy
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import unittest

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult

SMTPQEL = None
SOURCE = None
CERTS = None
RUN_LIMIT = 30


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


USER = "ann.cli@example.org"
SECRET = "Cli-leak-CHECK pw 3"


class Recorder:
    def __init__(self):
        self.messages = []

    @staticmethod
    def authenticator(server, session, envelope, mechanism, data):
        return AuthResult(success=data.login.decode() == USER and data.password.decode() == SECRET, handled=False)

    async def handle_DATA(self, server, session, envelope):
        self.messages.append(envelope.original_content)
        return "250 Message accepted"


class PlainStartController(Controller):
    """The library's start-up check speaks TLS on an implicit-TLS port; a
    plain connect is enough to know the server runs."""

    def _trigger_server(self):
        with socket.create_connection((self.hostname, self.port), 1.0):
            pass


def context(name):
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(os.path.join(CERTS, name + ".pem"), os.path.join(CERTS, name + ".key"))
    return ctx


def run(args, env=None):
    return subprocess.run([SMTPQEL] + args, input=b"", capture_output=True, timeout=RUN_LIMIT, env=env)


def message_args(port, *more):
    return ["--server", "localhost:%d" % port, "--from", "ann@example.org", "--to", "bob@example.org",
            "--subject", "Over TLS", "--body", "Hello over TLS."] + list(more)


class Servers(unittest.TestCase):
    def start(self, cert="localhost", mode="starttls", login=False):
        recorder = Recorder()
        port = free_port()
        options = dict(hostname="127.0.0.1", port=port)
        if login:
            options.update(authenticator=Recorder.authenticator, auth_required=True)
        if mode == "starttls":
            options.update(tls_context=context(cert), require_starttls=True)
        elif mode == "tls":
            options.update(ssl_context=context(cert))
        controller = PlainStartController(recorder, **options)
        controller.start()
        self.addCleanup(controller.stop)
        return port, recorder

    def assert_failed(self, result, status, line):
        self.assertEqual(result.returncode, status, result.stderr)
        self.assertEqual(result.stderr.decode().strip().splitlines()[-1], "smtpqel: " + line)

    def test_starttls_and_implicit_tls_deliver_with_a_trusted_ca(self):
        for mode in ("starttls", "tls"):
            with self.subTest(mode=mode):
                port, recorder = self.start(mode=mode)
                result = run(message_args(port, "--tls", mode, "--cacert", os.path.join(CERTS, "ca.pem"), "-v"))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(len(recorder.messages), 1)
                parsed = email.message_from_bytes(recorder.messages[0], policy=email.policy.default)
                self.assertEqual(parsed["Subject"], "Over TLS")
                transcript = result.stderr.decode()
                tls_lines = [l for l in transcript.splitlines() if "TLS: TLSv1." in l]
                self.assertEqual(len(tls_lines), 1, transcript)
                self.assertTrue(tls_lines[0].endswith(", verified"), tls_lines[0])

    def test_certificate_checks_refuse_and_insecure_lets_through_with_a_warning(self):
        port, recorder = self.start(cert="selfsigned")
        self.assert_failed(run(message_args(port, "--tls", "starttls")), 9,
                           "TLS handshake failed: the certificate is not trusted")
        # The test CA is not the system's: without --cacert the good certificate is untrusted too.
        port2, _ = self.start()
        self.assert_failed(run(message_args(port2, "--tls", "starttls")), 9,
                           "TLS handshake failed: the certificate is not trusted")
        self.assertEqual(recorder.messages, [])
        result = run(message_args(port, "--tls", "starttls", "--insecure"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"warning: --insecure", result.stderr)
        self.assertEqual(len(recorder.messages), 1)

    def test_the_system_store_is_read_from_its_hashed_folder(self):
        # A store folder as the system keeps one (hash-named links), named the
        # way OpenSSL lets a user name it: trusted without --cacert.
        port, recorder = self.start()
        with tempfile.TemporaryDirectory() as store:
            subprocess.run(["cp", os.path.join(CERTS, "ca.pem"), store], check=True)
            subprocess.run(["openssl", "rehash", store], check=True, capture_output=True)
            env = dict(os.environ, SSL_CERT_DIR=store)
            env.pop("SSL_CERT_FILE", None)
            result = run(message_args(port, "--tls", "starttls"), env=env)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(len(recorder.messages), 1)

    def test_a_server_without_starttls_is_refused_before_the_message(self):
        port, recorder = self.start(mode="none")
        self.assert_failed(run(message_args(port, "--tls", "starttls")), 4, "the server does not offer STARTTLS")
        self.assertEqual(recorder.messages, [])

    def test_a_login_shows_no_secret_in_any_output(self):
        port, recorder = self.start(login=True)
        with tempfile.TemporaryDirectory() as folder:
            good = os.path.join(folder, "pw")
            bad = os.path.join(folder, "bad")
            log = os.path.join(folder, "session.log")
            with open(good, "w") as f:
                f.write(SECRET + "\r\n")
            with open(bad, "w") as f:
                f.write("not-" + SECRET + "\n")
            os.chmod(good, 0o600)
            os.chmod(bad, 0o600)
            common = ["--cacert", os.path.join(CERTS, "ca.pem"), "--user", USER, "-v", "--log", log]
            # --user alone means STARTTLS under --tls auto.
            refused = run(message_args(port, *common, "--password-file", bad))
            self.assertEqual(refused.returncode, 5, refused.stderr)
            self.assertIn(b"AUTH PLAIN refused: 535 5.7.8", refused.stderr)
            with open(log, "rb") as f:
                everything = refused.stdout + refused.stderr + f.read()
            sent = run(message_args(port, *common, "--password-file", good))
            self.assertEqual(sent.returncode, 0, sent.stderr)
            with open(log, "rb") as f:
                everything += sent.stdout + sent.stderr + f.read()
            self.assertEqual(len(recorder.messages), 1)
            self.assertIn(b"AUTH PLAIN <credentials hidden>", everything)
            self.assertIn(b"235", everything)
            user = USER.encode()
            for secret in (SECRET.encode(), b"not-" + SECRET.encode()):
                for form in (secret, base64.b64encode(secret), base64.b64encode(b"\0" + user + b"\0" + secret)):
                    self.assertNotIn(form, everything)

    def test_tls_options_that_do_not_fit(self):
        for args, line in [(["--tls", "sometimes"], "--tls must be auto, none, starttls or tls"),
                           (["--tls", "none", "--insecure"], "--cacert and --insecure need TLS: they do not go with --tls none"),
                           (["--cacert", "/nonexistent/ca.pem"], "CA file (--cacert) /nonexistent/ca.pem does not exist")]:
            with self.subTest(args=args):
                result = run(message_args(1, *args))
                self.assertIn(result.returncode, (2, 3), result.stderr)
                self.assertIn(line, result.stderr.decode())


if __name__ == "__main__":
    SMTPQEL, SOURCE = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as folder:
        CERTS = os.path.join(folder, "certs")
        subprocess.run(["bash", os.path.join(SOURCE, "tests/support/make-test-certs"), CERTS], check=True)
        unittest.main(argv=[sys.argv[0], "-v"])
