#!/usr/bin/python3
"""smtpqel over TLS end to end: STARTTLS and implicit TLS to aiosmtpd on free
loopback ports, with certificates made for the test; the certificate checks,
--cacert, --insecure, --tls-fingerprint, the probe's view of a certificate,
--helo, the exit statuses of a TLS failure in both modes and the hints for
a port whose TLS mode was mistaken.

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
        self.greeted_as = []  # the EHLO or HELO name of each message's session

    @staticmethod
    def authenticator(server, session, envelope, mechanism, data):
        return AuthResult(success=data.login.decode() == USER and data.password.decode() == SECRET, handled=False)

    async def handle_DATA(self, server, session, envelope):
        self.messages.append(envelope.original_content)
        self.greeted_as.append(session.host_name)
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
    return run_with_input(args, b"", env)


def run_with_input(args, stdin, env=None):
    return subprocess.run([SMTPQEL] + args, input=stdin, capture_output=True, timeout=RUN_LIMIT, env=env)


def fingerprint(name):
    """The certificate's SHA-256 fingerprint as OpenSSL prints it: AB:CD:..."""
    out = subprocess.run(["openssl", "x509", "-in", os.path.join(CERTS, name + ".pem"), "-noout", "-fingerprint",
                          "-sha256"], capture_output=True, check=True).stdout.decode()
    return "SHA256:" + out.strip().split("=", 1)[1]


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

    # Certificates in view and pinned

    def probe(self, port, *more):
        return run(["--probe", "--server", "localhost:%d" % port, "--timeout", "5"] + list(more))

    def test_the_probe_shows_a_refused_certificate_and_why(self):
        cases = [("expired", ["--cacert", os.path.join(CERTS, "ca.pem")], "the certificate has expired",
                  "certificate valid: 2020-01-01 00:00:00 UTC to 2020-02-01 00:00:00 UTC (expired)\n"),
                 ("future", ["--cacert", os.path.join(CERTS, "ca.pem")], "the certificate is not valid yet",
                  "(not valid yet)\n"),
                 ("selfsigned", [], "the certificate is not trusted", "")]
        for cert, more, reason, validity in cases:
            with self.subTest(cert=cert):
                port, recorder = self.start(cert=cert)
                result = self.probe(port, "--tls", "starttls", *more)
                self.assertEqual(result.returncode, 9, result.stderr)
                out = result.stdout.decode()
                self.assertIn("certificate subject: CN=localhost\n", out)
                self.assertIn("certificate names: DNS:localhost, IP:127.0.0.1\n", out)
                self.assertIn("certificate fingerprint: %s\n" % fingerprint(cert), out)
                self.assertIn("certificate verified: no (%s)\n" % reason, out)
                self.assertIn(validity, out)
                self.assertNotIn("TLS: TLSv1", out)
                self.assertEqual(result.stderr.decode().strip().splitlines()[-1],
                                 "smtpqel: TLS handshake failed: " + reason)
        # With the checks off the certificate is taken, and the dates still say it is out of date.
        port, _ = self.start(cert="expired")
        result = self.probe(port, "--tls", "starttls", "--insecure")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("(expired)\ncertificate fingerprint: %s\ncertificate verified: not checked (--insecure)\n"
                      % fingerprint("expired"), result.stdout.decode())

    def test_a_pinned_certificate_is_taken_only_when_it_is_the_one(self):
        port, recorder = self.start(cert="selfsigned")
        sent = run(message_args(port, "--tls", "starttls", "--tls-fingerprint", fingerprint("selfsigned"), "-v"))
        self.assertEqual(sent.returncode, 0, sent.stderr)
        self.assertEqual(len(recorder.messages), 1)
        self.assertIn(b", verified (pinned fingerprint)\n", sent.stderr)
        probed = self.probe(port, "--tls", "starttls", "--tls-fingerprint", fingerprint("selfsigned").lower())
        self.assertEqual(probed.returncode, 0, probed.stderr)
        self.assertIn("certificate verified: yes (pinned fingerprint matches, name matches)\n", probed.stdout.decode())
        self.assert_failed(run(message_args(port, "--tls", "starttls", "--tls-fingerprint", fingerprint("localhost"))),
                           9, "TLS handshake failed: the certificate's SHA-256 fingerprint is not the pinned one")
        # The right pin for a certificate made out to another name: the name still counts.
        other_port, other = self.start(cert="other")
        self.assert_failed(run(message_args(other_port, "--tls", "starttls", "--tls-fingerprint", fingerprint("other"))),
                           9, "TLS handshake failed: the certificate is for other.example, not localhost")
        # Implicit TLS takes the pin the same way.
        tls_port, tls_recorder = self.start(cert="selfsigned", mode="tls")
        sent = run(message_args(tls_port, "--tls", "tls", "--tls-fingerprint", fingerprint("selfsigned")))
        self.assertEqual(sent.returncode, 0, sent.stderr)
        self.assertEqual((len(recorder.messages), other.messages, len(tls_recorder.messages)), (1, [], 1))

    def sendmail_env(self, folder, port, *lines):
        config = os.path.join(folder, "config")
        with open(config, "w") as f:
            f.write("server = localhost\nport = %d\ntls = starttls\nfrom = robot@example.org\n" % port)
            f.write("".join(line + "\n" for line in lines))
        os.chmod(config, 0o600)
        return dict(os.environ, SMTPQEL_CONFIG=config)

    def test_the_sendmail_mode_gives_up_on_a_refused_certificate_and_takes_the_pin_and_helo_keys(self):
        port, recorder = self.start(cert="selfsigned")
        message = b"Subject: from cron\n\ndisk almost full\n"
        with tempfile.TemporaryDirectory() as folder:
            refused = run_with_input(["--sendmail", "b@example.org"], message, self.sendmail_env(folder, port))
            self.assertEqual(refused.returncode, 69, refused.stderr)
            self.assertIn(b"the certificate is not trusted", refused.stderr)
            pinned = run_with_input(["--sendmail", "b@example.org"], message,
                                    self.sendmail_env(folder, port, "tls-fingerprint = " + fingerprint("selfsigned"),
                                                      "helo = cron-box.example.net"))
            self.assertEqual(pinned.returncode, 0, pinned.stderr)
        self.assertEqual(recorder.greeted_as, ["cron-box.example.net"])

    # The EHLO name

    def test_helo_names_the_client_in_ehlo(self):
        port, recorder = self.start(cert="localhost")
        ca = os.path.join(CERTS, "ca.pem")
        for name in ("relay-7.example.net", "[127.0.0.1]", "[IPv6:::1]"):
            result = run(message_args(port, "--tls", "starttls", "--cacert", ca, "--helo", name, "-v"))
            self.assertEqual(result.returncode, 0, result.stderr)
            # EHLO is asked again after STARTTLS: both times with the name.
            self.assertEqual(result.stderr.decode().count("EHLO %s\n" % name), 2, result.stderr)
        self.assertEqual(recorder.greeted_as, ["relay-7.example.net", "[127.0.0.1]", "[IPv6:::1]"])
        refused = run(message_args(port, "--helo", "my box"))
        self.assertEqual(refused.returncode, 2, refused.stderr)
        self.assertEqual(refused.stderr.decode(), "smtpqel: --helo: 'my box' is no host name: only letters, digits and "
                         "hyphens in labels separated by dots (see smtpqel --help)\n")
        self.assertEqual(len(recorder.messages), 3)

    # The two port mix-ups

    def test_a_mistaken_tls_mode_gets_its_hint(self):
        plain_port, plain = self.start(mode="starttls")
        result = run(message_args(plain_port, "--tls", "tls", "--timeout", "5"))
        self.assertEqual(result.returncode, 4, result.stderr)
        line = result.stderr.decode().strip().splitlines()[-1]
        self.assertTrue(line.startswith("smtpqel: TLS handshake failed: the server's answer is not TLS"), line)
        self.assertTrue(line.endswith("; this port speaks plain SMTP first: use --tls starttls"), line)
        tls_port, tls = self.start(mode="tls")
        self.assert_failed(run(message_args(tls_port, "--timeout", "2")), 6,
                           "timed out waiting for the server's greeting after 2 seconds; "
                           "if this port expects TLS from the first byte, use --tls tls")
        self.assertEqual((plain.messages, tls.messages), ([], []))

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
