#!/usr/bin/python3
"""smtpqel's other modes end to end against aiosmtpd on free loopback ports:
--send FILE (with -t), --probe against plain, STARTTLS and implicit-TLS
servers and mixed-up ports, and the sendmail mode (cron-style -t, bsd-mailx's
mail -s) through STARTTLS and a login, configured by a file.

Usage: modes_end_to_end_test.py PATH-TO-SMTPQEL SOURCE-DIR
"""
import email
import email.policy
import os
import shutil
import socket
import ssl
import stat
import subprocess
import sys
import tempfile
import unittest
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult

SMTPQEL = None
SOURCE = None
CERTS = None
RUN_LIMIT = 30
USER, SECRET = "ann", "s3cret-Pa55"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Recorder:
    def __init__(self):
        self.envelopes = []  # (mail_from, rcpt_tos, original_content)
        self.logins = []
        self.peers = []      # the client's address and port, one entry a message

    async def handle_DATA(self, server, session, envelope):
        self.envelopes.append((envelope.mail_from, list(envelope.rcpt_tos), envelope.original_content))
        self.peers.append(session.peer)
        return "250 Message accepted"

    def authenticator(self, server, session, envelope, mechanism, data):
        ok = data.login.decode() == USER and data.password.decode() == SECRET
        self.logins.append((mechanism, ok))
        return AuthResult(success=ok)


class PlainStartController(Controller):
    """The library's start-up check speaks TLS on an implicit-TLS port; a
    plain connect is enough to know the server runs."""

    def _trigger_server(self):
        with socket.create_connection((self.hostname, self.port), 1.0):
            pass


def context():
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(os.path.join(CERTS, "localhost.pem"), os.path.join(CERTS, "localhost.key"))
    return ctx


def run(args, stdin=b"", program=None, env=None):
    return subprocess.run([program or SMTPQEL] + args, input=stdin, capture_output=True, timeout=RUN_LIMIT, env=env)


def configured(config):
    """The environment of a call whose configuration file is config."""
    return dict(os.environ, SMTPQEL_CONFIG=config)


def private_file(folder, name, text, mode=0o600):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)
    return path


class Modes(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def start(self, mode="plain", login=False):
        recorder = Recorder()
        port = free_port()
        options = dict(hostname="127.0.0.1", port=port)
        if mode == "starttls":
            options.update(tls_context=context(), require_starttls=True)
        elif mode == "tls":
            options.update(ssl_context=context(), auth_require_tls=False)
        if login:
            options.update(authenticator=recorder.authenticator)
        controller = PlainStartController(recorder, **options)
        controller.start()
        self.addCleanup(controller.stop)
        return port, recorder

    def assert_last_line(self, result, status, line):
        self.assertEqual(result.returncode, status, result.stderr)
        self.assertEqual(result.stderr.decode().strip().splitlines()[-1], "smtpqel: " + line)

    def assert_no_secret(self, *results):
        for result in results:
            self.assertNotIn(SECRET.encode(), result.stdout + result.stderr)

    # --send

    def test_send_with_t_sends_the_message_as_it_stands_without_its_bcc_field(self):
        port, recorder = self.start()
        message = ("From: Ann Example <ann@example.org>\nTo: \"Smith, Bob\" <bob@example.org>\n"
                   "Cc: carol@example.org\nBcc: dave@example.org,\n  (hidden) erin@example.org\n"
                   "Subject: Prepared\n\n.starts with a dot\n.\nlast line\n")
        path = private_file(self.folder, "m.eml", message)
        result = run(["--server", "127.0.0.1:%d" % port, "--send", path, "-t"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(len(recorder.envelopes), 1)
        sender, recipients, data = recorder.envelopes[0]
        self.assertEqual(sender, "ann@example.org")
        self.assertEqual(recipients, ["bob@example.org", "carol@example.org", "dave@example.org", "erin@example.org"])
        expected = message.replace("Bcc: dave@example.org,\n  (hidden) erin@example.org\n", "").replace("\n", "\r\n")
        self.assertEqual(data, expected.encode())
        parsed = email.message_from_bytes(data, policy=email.policy.default)
        self.assertIsNone(parsed["Bcc"])
        self.assertEqual(parsed.defects, [])

    def test_send_with_t_sends_quoted_local_parts_quoted(self):
        port, recorder = self.start()
        message = ('From: "ann example"@example.org\nTo: "john smith"@example.com, "a>b"@example.com\n'
                   'Cc: Bar <"c|d"@example.com>\nSubject: Quoted\n\nbody\n')
        path = private_file(self.folder, "q.eml", message)
        result = run(["--server", "127.0.0.1:%d" % port, "--send", path, "-t", "-v"])
        self.assertEqual(result.returncode, 0, result.stderr)
        sent = [line for line in result.stderr.decode().splitlines() if "MAIL FROM:" in line or "RCPT TO:" in line]
        self.assertEqual([line[line.index("MAIL FROM:") if "MAIL" in line else line.index("RCPT TO:"):] for line in sent],
                         ['MAIL FROM:<"ann example"@example.org>', 'RCPT TO:<"john smith"@example.com>',
                          'RCPT TO:<"a>b"@example.com>', 'RCPT TO:<"c|d"@example.com>'])
        self.assertEqual(len(recorder.envelopes), 1)
        # The server reads the quotes away where the local part needs none ("|" is an atom character).
        self.assertEqual(recorder.envelopes[0][1], ['"john smith"@example.com', '"a>b"@example.com', 'c|d@example.com'])

    def test_send_takes_the_envelope_from_the_options_and_standard_input(self):
        port, recorder = self.start()
        message = b"Subject: from stdin\r\nTo: someone.else@example.org\r\n\r\nbody\r\n"
        result = run(["--server", "127.0.0.1:%d" % port, "--send", "-", "--from", "x@example.org",
                      "--to", "y@example.org"], stdin=message)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(recorder.envelopes, [("x@example.org", ["y@example.org"], message)])

    def test_send_refuses_what_cannot_go_as_it_stands_and_sends_the_rest(self):
        port, recorder = self.start()
        good = private_file(self.folder, "good.eml", "Subject: good\n\nfine\n")
        cases = [
            ("Just text, no header block\n", 2, "cannot send %s as it stands: the message has no header block: "
             "its first line is not a header field such as \"Subject: ...\""),
            ("Subject: long\n\n" + "x" * 999 + "\n", 2, "cannot send %s as it stands: line 3 of the message is "
             "longer than 998 octets, which SMTP cannot carry unchanged"),
        ]
        for text, status, line in cases:
            with self.subTest(line=line):
                bad = private_file(self.folder, "bad.eml", text)
                result = run(["--server", "127.0.0.1:%d" % port, "--from", "a@example.org", "--to", "b@example.org",
                              "--send", bad, "--send", good])
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertEqual(result.stderr.decode().strip(), "smtpqel: " + line % bad)
        missing = os.path.join(self.folder, "missing.eml")
        result = run(["--server", "127.0.0.1:%d" % port, "--from", "a@example.org", "--to", "b@example.org",
                      "--send", missing])
        self.assertEqual(result.returncode, 3, result.stderr)
        self.assertIn(missing, result.stderr.decode())
        # Each good message went in a session of its own; no bad one reached the server.
        self.assertEqual([e[2] for e in recorder.envelopes], [b"Subject: good\r\n\r\nfine\r\n"] * 2)

    def test_several_files_go_over_one_connection(self):
        port, recorder = self.start()
        files = [private_file(self.folder, "m%d.eml" % i, "Subject: number %d\n\n.line %d\n" % (i, i)) for i in range(3)]
        args = ["--server", "127.0.0.1:%d" % port, "--from", "a@example.org", "--to", "b@example.org", "-v"]
        for name in files:
            args += ["--send", name]
        result = run(args)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual([e[2] for e in recorder.envelopes],
                         [b"Subject: number %d\r\n\r\n.line %d\r\n" % (i, i) for i in range(3)])
        self.assertEqual(len(set(recorder.peers)), 1, recorder.peers)
        transcript = result.stderr.decode()
        # Each message after the first starts with RSET; the transcript shows every session.
        self.assertEqual(transcript.count("RSET"), 2, transcript)
        self.assertEqual(transcript.count("250 Message accepted"), 3, transcript)

    # --probe

    def probe(self, port, *more):
        return run(["--probe", "--server", "localhost:%d" % port] + list(more))

    def test_probe_of_a_plain_server(self):
        port, recorder = self.start()
        result = self.probe(port)
        self.assertEqual(result.returncode, 0, result.stderr)
        out = result.stdout.decode()
        self.assertIn("mode: no TLS on port %d\n" % port, out)
        self.assertRegex(out, r"greeting: 220 \S+ Python SMTP")
        self.assertIn("extensions: SIZE 33554432, 8BITMIME, SMTPUTF8, HELP\n", out)
        self.assertIn("login methods: none offered (without TLS)\n", out)
        self.assertEqual(recorder.envelopes, [])

    def test_probe_of_a_starttls_server_shows_tls_and_the_logins_offered_after_it(self):
        port, recorder = self.start("starttls", login=True)
        result = self.probe(port, "--cacert", os.path.join(CERTS, "ca.pem"))
        self.assertEqual(result.returncode, 0, result.stderr)
        out = result.stdout.decode()
        self.assertIn("mode: STARTTLS on port %d\n" % port, out)
        self.assertIn("STARTTLS", out.split("extensions: ")[1].splitlines()[0])
        self.assertRegex(out, r"TLS: TLSv1\.[23]")
        self.assertIn("certificate subject: CN=localhost", out)
        self.assertIn("certificate issuer: ", out)
        self.assertRegex(out, r"certificate valid: \d{4}-\d\d-\d\d .* to \d{4}-\d\d-\d\d")
        self.assertIn("certificate verified: yes", out)
        self.assertIn("login methods: LOGIN, PLAIN\n", out)
        self.assertIn("size limit: 33554432 octets (32 MiB)\n", out)
        self.assertEqual((recorder.envelopes, recorder.logins), ([], []))

    def test_probe_of_an_implicit_tls_server(self):
        port, _ = self.start("tls", login=True)
        result = self.probe(port, "--tls", "tls", "--insecure")
        self.assertEqual(result.returncode, 0, result.stderr)
        out = result.stdout.decode()
        self.assertIn("mode: TLS from the first byte on port %d\n" % port, out)
        self.assertIn("certificate verified: not checked (--insecure)\n", out)
        self.assertIn("login methods: LOGIN, PLAIN\n", out)

    def test_probe_explains_a_mode_that_does_not_fit_the_port(self):
        tls_port, _ = self.start("tls")
        result = self.probe(tls_port, "--tls", "starttls", "--timeout", "2")
        self.assertEqual(result.returncode, 6, result.stderr)
        self.assertEqual(result.stderr.decode().strip().splitlines()[-2:],
                         ["smtpqel: timed out waiting for the server's greeting after 2 seconds",
                          "smtpqel: port %d gave no SMTP greeting: if it expects TLS from the first byte "
                          "(as 465 does), use --tls tls" % tls_port])
        plain_port, _ = self.start("starttls")
        result = self.probe(plain_port, "--tls", "tls", "--timeout", "5")
        self.assertEqual(result.returncode, 4, result.stderr)
        lines = result.stderr.decode().strip().splitlines()
        self.assertIn("TLS handshake failed: the server's answer is not TLS", lines[-2])
        self.assertEqual(lines[-1], "smtpqel: port %d speaks plain SMTP first: use --tls starttls (or --tls none)"
                         % plain_port)

    # The sendmail mode

    def sendmail_config(self, port, **changes):
        password = private_file(self.folder, "password", SECRET + "\n", changes.pop("password_mode", 0o600))
        text = ("# the test's provider\nserver = localhost\nport = %d\ntls = starttls\ncacert = %s\n"
                "user = %s\npassword-file = %s\nfrom = robot@example.org\n\n[account other]\nfrom = other@example.org\n"
                % (port, os.path.join(CERTS, "ca.pem"), USER, password))
        return private_file(self.folder, "config", text, changes.pop("mode", 0o600))

    def sendmail_link(self):
        link = os.path.join(self.folder, "bin", "sendmail")
        os.makedirs(os.path.dirname(link), exist_ok=True)
        if not os.path.exists(link):
            os.symlink(SMTPQEL, link)
        return link

    def environment(self):
        # The configuration file of the user: under a home of the test's own.
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(self.folder, "xdg"))
        os.makedirs(os.path.join(env["XDG_CONFIG_HOME"], "smtpqel"), exist_ok=True)
        return env

    def test_cron_style_call_with_t_through_starttls_and_a_login(self):
        port, recorder = self.start("starttls", login=True)
        env = self.environment()
        shutil.move(self.sendmail_config(port), os.path.join(env["XDG_CONFIG_HOME"], "smtpqel", "config"))
        message = (b"From: root (Cron Daemon)\nTo: admin@example.org\nSubject: Cron <root@host> backup\n"
                   b"Content-Type: text/plain; charset=UTF-8\n\nbackup done\n.\n.. kept\n")
        result = run(["-FCron Daemon", "-i", "-B8BITMIME", "-oem", "-odi", "-t"], stdin=message,
                     program=self.sendmail_link(), env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(recorder.logins, [("PLAIN", True)])
        self.assertEqual(len(recorder.envelopes), 1)
        sender, recipients, data = recorder.envelopes[0]
        self.assertEqual((sender, recipients), ("robot@example.org", ["admin@example.org"]))
        parsed = email.message_from_bytes(data, policy=email.policy.default)
        self.assertEqual(parsed["Subject"], "Cron <root@host> backup")
        self.assertIn(b"\r\nFrom: root (Cron Daemon)\r\n", b"\r\n" + data)
        self.assertIsNotNone(parsed["Date"])
        self.assertRegex(parsed["Message-ID"], r"^<[^@>]+@example\.org>$")
        # With -i the line "." is part of the message.
        self.assertTrue(data.endswith(b"\r\n\r\nbackup done\r\n.\r\n.. kept\r\n"), data)
        self.assert_no_secret(result)

    def test_arguments_as_recipients_and_the_old_dot_rule(self):
        port, recorder = self.start("starttls", login=True)
        config = self.sendmail_config(port)
        message = b"Subject: dots\n\nbefore\n.\nafter the end\n"
        result = run(["--sendmail", "--account", "other", "-F", "Robot", "b@example.org, c@example.org",
                      "d@example.org"], stdin=message, env=configured(config))
        self.assertEqual(result.returncode, 0, result.stderr)
        sender, recipients, data = recorder.envelopes[0]
        self.assertEqual(sender, "other@example.org")
        self.assertEqual(recipients, ["b@example.org", "c@example.org", "d@example.org"])
        self.assertIn(b"From: Robot <other@example.org>\r\n", data)
        self.assertTrue(data.endswith(b"\r\n\r\nbefore\r\n"), data)
        self.assertNotIn(b"after the end", data)
        # -f wins over the file's from.
        result = run(["--sendmail", "-f", "cli@example.org", "b@example.org"], stdin=message, env=configured(config))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(recorder.envelopes[1][0], "cli@example.org")

    def test_sendmail_dsn_options_reach_the_session_and_require_tls_sends_nothing_unoffered(self):
        # The test's server offers neither DSN nor REQUIRETLS.
        port, recorder = self.start("starttls", login=True)
        config = self.sendmail_config(port)
        message = b"Subject: reports\n\nasking\n"
        result = run(["--sendmail", "-N", "failure,delay", "-Rhdrs", "-V", "job-7", "-v", "b@example.org"],
                     stdin=message, env=configured(config))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"Note: the server does not offer DSN", result.stderr)
        self.assertEqual(len(recorder.envelopes), 1)
        result = run(["--sendmail", "-R", "headers", "b@example.org"], stdin=message, env=configured(config))
        self.assert_last_line(result, 64, "-R takes full or hdrs, not headers")
        with open(config, "a") as file:
            file.write("\n[account strict]\nrequire-tls = yes\n")
        result = run(["--sendmail", "--account", "strict", "b@example.org"], stdin=message, env=configured(config))
        self.assertNotEqual(result.returncode, 0)
        self.assertEqual(result.stderr.decode().strip().splitlines()[-1],
                         "smtpqel: --require-tls is given but the server does not offer REQUIRETLS; nothing was sent")
        self.assertEqual(len(recorder.envelopes), 1)
        self.assert_no_secret(result)

    def test_the_ordinary_mode_reads_the_file_only_when_asked_and_its_options_win(self):
        port, recorder = self.start("starttls", login=True)
        config = self.sendmail_config(port)
        args = ["--to", "b@example.org", "--subject", "Configured", "--body", "hi"]
        result = run(["--config", config] + args)
        self.assertEqual(result.returncode, 0, result.stderr)
        result = run(["--config", config, "--account", "other", "--from", "cli@example.org"] + args)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual([e[0] for e in recorder.envelopes], ["robot@example.org", "cli@example.org"])
        self.assertEqual(recorder.logins, [("PLAIN", True)] * 2)
        # Without --config the usual places are not read, even when they hold a file.
        env = self.environment()
        shutil.copy(config, os.path.join(env["XDG_CONFIG_HOME"], "smtpqel", "config"))
        result = run(args, env=env)
        self.assert_last_line(result, 2, "missing --server HOST[:PORT] (see smtpqel --help)")
        self.assert_no_secret(result)

    def test_sendmail_statuses_and_files_others_can_read(self):
        port, recorder = self.start("starttls", login=True)
        config = self.sendmail_config(port, mode=0o664)
        result = run(["--sendmail", "b@example.org"], stdin=b"Subject: s\n\nx\n", env=configured(config))
        self.assert_last_line(result, 78, "the configuration file %s can be written by other users "
                              "(mode 0664): chmod go-w %s" % (config, config))
        config = self.sendmail_config(port, password_mode=0o640)
        password = os.path.join(self.folder, "password")
        result = run(["--sendmail", "b@example.org"], stdin=b"Subject: s\n\nx\n", env=configured(config))
        self.assert_last_line(result, 78, "the password file %s can be read or written by other users "
                              "(mode 0640): chmod 600 %s" % (password, password))
        config = self.sendmail_config(free_port())
        result = run(["--sendmail", "b@example.org"], stdin=b"Subject: s\n\nx\n", env=configured(config))
        self.assertEqual(result.returncode, 75, result.stderr)
        # (Input with no header block at all is a body now; a broken header block stays a data error.)
        result = run(["--sendmail", "b@example.org"], stdin=b"Subject: s\nnot a field\n\nx\n", env=configured(config))
        self.assertEqual(result.returncode, 65, result.stderr)
        result = run(["--sendmail", "-bs"], env=configured(config))
        self.assertEqual(result.returncode, 64, result.stderr)
        self.assertEqual(recorder.envelopes, [])
        self.assert_no_secret(result)

    def test_sendmail_refuses_a_body_it_meets_while_sending_and_delivers_nothing(self):
        # The body is read while it is sent: a line too long or a zero byte in it ends the
        # session before the final dot, with the words and statuses of a message read whole.
        port, recorder = self.start("starttls", login=True)
        config = self.sendmail_config(port)
        cases = [
            (b"Subject: s\n\n" + b"ok\n" * 100000 + b"x" * 999 + b"\n", 65,
             "cannot send the message on standard input: line 100003 of the message is longer than 998 octets, "
             "which SMTP cannot carry unchanged"),
            (b"Subject: s\n\n" + b"ok\n" * 100000 + b"\0\n", 66,
             "standard input holds a zero byte: send binary data with --attach"),
            (b"Subject: s\n\n" + b"x" * 50000000, 65,
             "cannot send the message on standard input: line 3 of the message is longer than 998 octets, "
             "which SMTP cannot carry unchanged"),
        ]
        for stdin, status, line in cases:
            with self.subTest(line=line):
                result = run(["--sendmail", "b@example.org"], stdin=stdin, env=configured(config))
                self.assert_last_line(result, status, line)
        self.assertEqual(recorder.envelopes, [])
        self.assert_no_secret(result)

    def test_the_sendmail_mode_takes_its_configuration_only_from_where_the_caller_cannot_choose(self):
        port, recorder = self.start("starttls", login=True)
        theirs = self.sendmail_config(port)
        result = run(["--sendmail", "--config", theirs, "b@example.org"], stdin=b"Subject: s\n\nx\n")
        self.assert_last_line(result, 64, "--config is refused in sendmail mode: its arguments may come from someone "
                              "else, so the configuration comes only from SMTPQEL_CONFIG, ~/.config/smtpqel/config "
                              "or /etc/smtpqel.conf")
        self.assertEqual(recorder.envelopes, [])
        # A file others may read (a system-wide one) serves; the ordinary mode
        # reads the file SMTPQEL_CONFIG names without --config.
        config = self.sendmail_config(port, mode=0o644)
        result = run(["--sendmail", "b@example.org"], stdin=b"Subject: shared\n\nx\n", env=configured(config))
        self.assertEqual(result.returncode, 0, result.stderr)
        result = run(["--to", "b@example.org", "--subject", "env", "--body", "x"], env=configured(config))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual([e[0] for e in recorder.envelopes], ["robot@example.org"] * 2)
        self.assert_no_secret(result)

    def test_a_password_command_does_not_read_the_message(self):
        port, recorder = self.start("starttls", login=True)
        swallowed = os.path.join(self.folder, "swallowed")
        config = self.sendmail_config(port)
        with open(config) as f:
            text = f.read()
        password = os.path.join(self.folder, "password")
        with open(config, "w") as f:
            f.write(text.replace("password-file = %s" % password,
                                 "password-command = cat > %s; cat %s" % (swallowed, password)))
        message = b"Subject: kept\n\nthe whole message\n"
        result = run(["--sendmail", "b@example.org"], stdin=message, env=configured(config))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(recorder.logins, [("PLAIN", True)])
        with open(swallowed, "rb") as f:
            self.assertEqual(f.read(), b"", "the command read our standard input")
        self.assertTrue(recorder.envelopes[0][2].endswith(b"\r\n\r\nthe whole message\r\n"), recorder.envelopes)

    def test_files_of_another_user_are_refused_before_anything_in_them_is_used(self):
        if os.geteuid() != 0:
            self.skipTest("giving a file to another user needs root")
        port, recorder = self.start("starttls", login=True)
        config = self.sendmail_config(port)
        os.chown(config, 65534, 65534)
        theirs = "belongs to another user (uid 65534), not to you or root: only a file of your own or root's is used"
        result = run(["--sendmail", "b@example.org"], stdin=b"Subject: s\n\nx\n", env=configured(config))
        self.assert_last_line(result, 78, "the configuration file %s %s" % (config, theirs))
        result = run(["--config", config, "--to", "b@example.org", "--body", "x"])
        self.assert_last_line(result, 3, "the configuration file %s %s" % (config, theirs))
        os.chown(config, 0, 0)
        password = os.path.join(self.folder, "password")
        os.chown(password, 65534, 65534)
        result = run(["--sendmail", "b@example.org"], stdin=b"Subject: s\n\nx\n", env=configured(config))
        self.assert_last_line(result, 78, "the password file %s %s" % (password, theirs))
        self.assertEqual(recorder.envelopes, [])
        self.assertEqual(recorder.logins, [])

    def test_mail_s_from_bsd_mailx_goes_through_the_sendmail_mode(self):
        if os.geteuid() != 0 or shutil.which("unshare") is None:
            self.skipTest("needs root for a mount namespace of the test's own")
        mailx = subprocess.run(["bash", os.path.join(SOURCE, "tests/support/mailx-program")], capture_output=True,
                               text=True, timeout=120)
        if mailx.returncode != 0:
            self.skipTest("bsd-mailx could not be fetched: " + mailx.stderr.strip())
        port, recorder = self.start("starttls", login=True)
        env = self.environment()
        shutil.move(self.sendmail_config(port), os.path.join(env["XDG_CONFIG_HOME"], "smtpqel", "config"))
        # mail runs /usr/sbin/sendmail: in a mount namespace of this call only,
        # that folder is one holding our link, so the machine's stays as it is.
        link_dir = os.path.dirname(self.sendmail_link())
        script = 'mount --bind "$1" /usr/sbin && shift && exec "$@"'
        result = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh", link_dir,
                                 mailx.stdout.strip(), "-s", "Disk almost full", "admin@example.org"],
                                input=b"/var is at 91%\n", capture_output=True, timeout=RUN_LIMIT, env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(len(recorder.envelopes), 1, result.stderr)
        sender, recipients, data = recorder.envelopes[0]
        self.assertEqual((sender, recipients), ("robot@example.org", ["admin@example.org"]))
        parsed = email.message_from_bytes(data, policy=email.policy.default)
        self.assertEqual(parsed["Subject"], "Disk almost full")
        self.assertEqual(parsed.get_content().replace("\r\n", "\n"), "/var is at 91%\n")
        self.assertEqual(recorder.logins, [("PLAIN", True)])
        self.assert_no_secret(result)


if __name__ == "__main__":
    # aiosmtpd warns about its own use of a deprecated field at every login.
    warnings.filterwarnings("ignore", "Session.login_data")
    SMTPQEL, SOURCE = os.path.abspath(sys.argv[1]), sys.argv[2]
    with tempfile.TemporaryDirectory() as folder:
        CERTS = os.path.join(folder, "certs")
        subprocess.run(["bash", os.path.join(SOURCE, "tests/support/make-test-certs"), CERTS], check=True)
        unittest.main(argv=[sys.argv[0], "-v"])
