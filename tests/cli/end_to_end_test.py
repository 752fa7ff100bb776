#!/usr/bin/python3
"""smtpqel end to end: the program sends to a real SMTP server (aiosmtpd) on a
free loopback port, and what arrives is read back with Python's email package.

Usage: end_to_end_test.py PATH-TO-SMTPQEL
"""
import email
import email.policy
import hashlib
import os
import pty
import re
import resource
import select
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

from aiosmtpd.controller import Controller

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from loopback_server import LoopbackServer  # noqa: E402

SMTPQEL = None
RUN_LIMIT = 30  # seconds any one run of the program may take
# Retitles the window, clears the screen and rings the bell when printed as it is.
ESCAPING_REPLY = "550 \x1b]0;owned\x07\x1b[2Jgone"
ESCAPING_SHOWN = "550 ^[]0;owned\\x07^[[2Jgone"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Recorder:
    """Keeps every message; refuses recipients whose address starts with "nobody@" for good, those
    starting with "later@" for now, and answers "escape@" with terminal escape sequences."""

    def __init__(self):
        self.messages = []
        self.mail_options = []  # the MAIL FROM parameters of each message, beside messages

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("nobody@"):
            return "550 5.1.1 No such user here"
        if address.startswith("later@"):
            return "450 4.2.0 Greylisted, come back later"
        if address.startswith("escape@"):
            return ESCAPING_REPLY
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.messages.append((envelope.mail_from, list(envelope.rcpt_tos), envelope.original_content))
        self.mail_options.append(list(envelope.mail_options))
        return "250 Message accepted"


class SilentServer:
    """Accepts connections and never says a word."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.accepted = []
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        try:
            while True:
                conn, _ = self.listener.accept()
                self.accepted.append(conn)
        except OSError:
            pass

    def close(self):
        self.listener.close()
        for conn in self.accepted:
            conn.close()
        self.thread.join(5)


class GreetingServer(LoopbackServer):
    """Answers every connection with one greeting of raw bytes, then reads until the client leaves."""

    def __init__(self, greeting):
        self.greeting = greeting
        super().__init__(RUN_LIMIT)

    def serve(self, conn):
        conn.sendall(self.greeting)
        while conn.recv(4096):
            pass


def run(args, stdin=b"", env=None):
    return subprocess.run([SMTPQEL] + args, input=stdin, capture_output=True, timeout=RUN_LIMIT, env=env)


def start_server(handler, smtputf8=False):
    """An aiosmtpd server for handler on a free loopback port (SMTPUTF8 offered when asked for): (controller, port)."""
    for attempt in range(5):
        port = free_port()
        controller = Controller(handler, hostname="127.0.0.1", port=port, ready_timeout=10,
                                enable_SMTPUTF8=smtputf8)
        try:
            controller.start()
            return controller, port
        except Exception:
            if attempt == 4:
                raise


class WithServer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.recorder = Recorder()
        cls.controller, cls.port = start_server(cls.recorder)
        cls.tmp = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.controller.stop()
        cls.tmp.cleanup()

    def path(self, name, content):
        p = os.path.join(self.tmp.name, name)
        with open(p, "wb") as f:
            f.write(content)
        return p

    def base(self, *extra):
        return ["--server", f"127.0.0.1:{self.port}", "--from", "sender@example.com",
                "--to", "rcpt@example.com"] + list(extra)

    def send(self, *extra, stdin=b""):
        """Runs one successful send and returns the message that arrived, parsed."""
        before = len(self.recorder.messages)
        result = run(self.base(*extra), stdin)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        self.assertEqual(len(self.recorder.messages), before + 1)
        return email.message_from_bytes(self.recorder.messages[-1][2], policy=email.policy.default)


def lf(text):
    return text.replace("\r\n", "\n")


class Sending(WithServer):
    def test_two_attachments_arrive_intact(self):
        binary = os.urandom(300_000) + bytes(range(256))
        text = "".join(f"line {i}: caf\xe9 = 100%\n" for i in range(2000)).encode("latin-1")
        files = {"data.bin": binary, "notes.txt": text}
        paths = [self.path(name, content) for name, content in files.items()]
        msg = self.send("--from-name", "Report Robot", "--subject", "Two files", "--body", "See the files.",
                        "--attach", paths[0], "--attach", paths[1], "--cc", "copy@example.com",
                        "--bcc", "hidden@example.com")
        mail_from, rcpts, _ = self.recorder.messages[-1]
        self.assertEqual(mail_from, "sender@example.com")
        self.assertEqual(rcpts, ["rcpt@example.com", "copy@example.com", "hidden@example.com"])
        self.assertEqual(msg["subject"], "Two files")
        self.assertEqual(msg["from"].addresses[0].display_name, "Report Robot")
        self.assertNotIn("hidden@example.com", str(msg))
        self.assertEqual(lf(msg.get_body().get_content()).strip(), "See the files.")
        got = {part.get_filename(): part.get_payload(decode=True) for part in msg.iter_attachments()}
        self.assertEqual(sorted(got), sorted(files))
        self.assertEqual(hashlib.sha256(got["data.bin"]).digest(), hashlib.sha256(binary).digest())
        # Text parts travel with CR LF line breaks, as MIME wants them.
        self.assertEqual(got["notes.txt"].replace(b"\r\n", b"\n"), text)

    def test_body_from_standard_input_and_from_a_file(self):
        body = "first line\n\n.a line that starts with a dot\n.\nlast line\n"
        msg = self.send("--subject", "stdin", stdin=body.encode())
        self.assertEqual(lf(msg.get_body().get_content()), body)
        msg = self.send("--body-file", self.path("body.txt", body.encode()))
        self.assertEqual(lf(msg.get_body().get_content()), body)

    def test_utf8_subject_name_and_body_come_back_as_the_same_text(self):
        subject = "Gr\u00fc\u00dfe aus K\u00f6ln \u2013 \u2713 " + "\u00e9t\u00e9 " * 20
        name = "J\u00f6rg M\u00fcller-L\u00fcdenscheidt"
        body = "Sch\u00f6ne Gr\u00fc\u00dfe!\n\u0417\u0434\u0440\u0430\u0432\u0441\u0442\u0432\u0443\u0439\u0442\u0435 \U0001F600\n"
        msg = self.send("--subject", subject, "--from-name", name, "--to", f"{name}|utf@example.com",
                        "--body", body)
        self.assertEqual(msg["subject"], subject)
        self.assertEqual(msg["from"].addresses[0].display_name, name)
        self.assertIn(name, [a.display_name for a in msg["to"].addresses])
        self.assertEqual(msg.get_body().get_content_charset(), "utf-8")
        self.assertEqual(lf(msg.get_body().get_content()), body)
        raw = self.recorder.messages[-1][2]
        self.assertTrue(all(b < 128 for b in raw), "non-ASCII bytes on the wire")

    def test_the_text_picks_the_character_set(self):
        cases = [
            ("plain ASCII", b"just ASCII\n", "us-ascii", "just ASCII\n"),
            ("valid UTF-8", "na\u00efve\n".encode(), "utf-8", "na\u00efve\n"),
            ("Latin-1 bytes", b"na\xefve\n", "iso-8859-1", "na\u00efve\n"),
        ]
        for label, raw, charset, text in cases:
            with self.subTest(label):
                msg = self.send("--body-file", self.path("body-" + charset, raw))
                self.assertEqual(msg.get_body().get_content_charset(), charset)
                self.assertEqual(lf(msg.get_body().get_content()), text)
        msg = self.send("--charset", "utf-8", "--body", "plain")
        self.assertEqual(msg.get_body().get_content_charset(), "utf-8")

    def test_options_that_shape_the_header(self):
        msg = self.send("--priority", "3", "--urgent", "--return-receipt", "--body", "x")
        self.assertEqual(msg["x-priority"], "3")
        self.assertEqual(msg["priority"], "urgent")
        self.assertEqual(msg["return-receipt-to"], "<sender@example.com>")

    def test_verbose_prints_the_session_and_log_keeps_it(self):
        log = os.path.join(self.tmp.name, "session.log")
        before = len(self.recorder.messages)
        result = run(self.base("-v", "--log", log, "--body", "x"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(len(self.recorder.messages), before + 1)
        err = result.stderr.decode()
        # The program greets with EHLO and declares the size it measured first.
        for expected in ("EHLO example.com", "MAIL FROM:<sender@example.com> SIZE=", "RCPT TO:<rcpt@example.com>",
                         "DATA", "354", "QUIT", "221"):
            self.assertIn(expected, err)
        with open(log, "rb") as f:
            lines = f.read().decode().split("\r\n")
        self.assertTrue(any(re.fullmatch(r"MAIL FROM:<sender@example.com> SIZE=\d+", line) for line in lines), lines)
        self.assertIn("250 Message accepted", lines)

    def test_the_session_greets_with_ehlo_and_declares_the_size(self):
        result = run(self.base("-v", "--body", "sized"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("EHLO example.com", result.stderr.decode())
        raw = self.recorder.messages[-1][2]
        self.assertEqual(self.recorder.mail_options[-1], [f"SIZE={len(raw)}"])

    def test_a_new_log_file_is_private_under_any_umask(self):
        log = os.path.join(self.tmp.name, "private.log")
        result = subprocess.run(["sh", "-c", 'umask 000 && exec "$@"', "sh", SMTPQEL]
                                + self.base("--log", log, "--body", "x"), capture_output=True, timeout=RUN_LIMIT)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(os.stat(log).st_mode & 0o777, 0o600)
        with open(log, "rb") as f:
            self.assertRegex(f.read(), rb"MAIL FROM:<sender@example.com> SIZE=\d+\r\n")

    def test_a_text_attachment_with_a_long_line_arrives_intact(self):
        # The classic encoder refused lines of 24,576 characters and more.
        text = b"x" * 30000 + b" \t\r\n" + "caf\u00e9 \n".encode() * 3
        msg = self.send("--body", "x", "--attach", self.path("wide.txt", text))
        [part] = list(msg.iter_attachments())
        self.assertEqual(part.get_content_charset(), "utf-8")
        self.assertEqual(part.get_payload(decode=True).replace(b"\r\n", b"\n"), text.replace(b"\r\n", b"\n"))
        raw = self.recorder.messages[-1][2]
        self.assertLessEqual(max(len(line) for line in raw.split(b"\r\n")), 78)

    def test_uuencoded_attachment(self):
        data = os.urandom(5000)
        msg = self.send("--uuencode", "--body", "uu", "--attach", self.path("Blob.BIN", data))
        payload = msg.get_payload(decode=False)
        start = payload.index("begin 600 blob.bin")
        import binascii
        lines = payload[start:].replace("\r\n", "\n").split("\n")[1:]
        decoded = b"".join(binascii.a2b_uu(l) for l in lines[: lines.index("end")] if l)
        self.assertEqual(decoded, data)


class ModernMessages(WithServer):
    """HTML with inline images, Reply-To, own header fields, saved messages."""

    HTML = (b'<html><body><h1>News</h1><p>Hello,<br>see <a href="https://example.com/a">the offer</a> '
            b'&amp; our logo:</p><p><img src="cid:logo.png"></p></body></html>\n')
    LOGO = b"\x89PNG\r\n\x1a\n" + os.urandom(2000)

    def modern_args(self):
        return ["--subject", "News", "--html", self.path("news.html", self.HTML),
                "--inline", self.path("logo.png", self.LOGO), "--reply-to", "Help Desk|help@example.com",
                "--header", "X-Campaign: spring", "--header", "List-Id: <news.example.com>"]

    def test_html_with_an_inline_logo_reply_to_and_own_fields(self):
        msg = self.send(*self.modern_args())
        self.assertEqual(msg.defects, [])
        for part in msg.walk():
            self.assertEqual(part.defects, [], part.get_content_type())
        self.assertEqual(msg.get_content_type(), "multipart/alternative")
        text, related = list(msg.iter_parts())
        self.assertEqual(lf(text.get_content()), "News\n\nHello,\nsee the offer (https://example.com/a) & our logo:\n")
        self.assertEqual(related.get_content_type(), "multipart/related")
        html, logo = list(related.iter_parts())
        self.assertEqual(lf(html.get_content()).encode(), self.HTML + b"\n")
        self.assertEqual(str(logo["Content-ID"]), "<logo.png>")
        self.assertEqual(logo.get_content_disposition(), "inline")
        self.assertEqual(logo.get_payload(decode=True), self.LOGO)
        self.assertEqual(msg.get_all("Reply-To"), ["Help Desk <help@example.com>"])
        self.assertEqual(msg.get_all("X-Campaign"), ["spring"])
        self.assertEqual(msg.get_all("List-Id"), ["<news.example.com>"])

    @staticmethod
    def comparable(raw):
        """The message with its date, identifier and random boundaries named alike."""
        for n, boundary in enumerate(re.findall(rb'boundary="([0-8]{8})"', raw)):
            raw = raw.replace(boundary, b"BOUNDARY%d" % n)
        raw = re.sub(rb"(?m)^Date: .*\r$", b"Date: -\r", raw)
        return re.sub(rb"(?m)^Message-ID: .*\r$", b"Message-ID: -\r", raw)

    def test_save_writes_what_would_be_sent_and_needs_no_server(self):
        before = len(self.recorder.messages)
        saved = os.path.join(self.tmp.name, "news.eml")
        result = run(["--save", saved, "--from", "sender@example.com", "--to", "rcpt@example.com"]
                     + self.modern_args(), b".dot line\n")
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        self.assertEqual(result.stderr, b"")
        self.assertEqual(len(self.recorder.messages), before, "--save sent the message")
        with open(saved, "rb") as f:
            raw = f.read()
        self.assertNotIn(b"\n", raw.replace(b"\r\n", b""))
        self.assertNotIn(b"\r", raw.replace(b"\r\n", b""))
        self.assertIn(b"\r\n.dot line\r\n", raw)
        self.send(*self.modern_args(), stdin=b".dot line\n")
        # aiosmtpd hands over the message un-stuffed, as the file holds it.
        self.assertEqual(self.comparable(raw), self.comparable(self.recorder.messages[-1][2]))


class PartialDelivery(WithServer):
    def test_the_accepted_recipients_get_the_message_and_each_refusal_is_one_warning(self):
        before = len(self.recorder.messages)
        result = run(self.base("--to", "nobody@example.com,third@example.com", "--body", "for two of three",
                               "--allow-refused"))
        self.assertEqual(result.returncode, 8, result.stderr.decode(errors="replace"))
        self.assertEqual(result.stderr.decode(),
                         "smtpqel: warning: recipient refused: nobody@example.com: 550 5.1.1 No such user here\n")
        self.assertEqual(len(self.recorder.messages), before + 1)
        self.assertEqual(self.recorder.messages[-1][1], ["rcpt@example.com", "third@example.com"])

    def test_without_the_option_one_refusal_stops_the_message(self):
        before = len(self.recorder.messages)
        result = run(self.base("--to", "nobody@example.com,third@example.com", "--body", "x"))
        self.assertEqual(result.returncode, 5, result.stderr.decode(errors="replace"))
        self.assertEqual(len(self.recorder.messages), before)


class Failing(WithServer):
    """Each failure: its exit status, one line on standard error, nothing sent."""

    def check(self, args, status, line, stdin=b""):
        before = len(self.recorder.messages)
        result = run(args, stdin)
        err = result.stderr.decode()
        self.assertEqual(result.returncode, status, err)
        self.assertEqual(err.count("\n"), 1, err)
        self.assertEqual(err, "smtpqel: " + line + "\n")
        self.assertEqual(len(self.recorder.messages), before, "a message arrived after all")

    def test_refused_port(self):
        port = free_port()
        self.check(["--server", f"127.0.0.1:{port}", "--from", "a@example.com", "--to", "b@example.com",
                    "--body", "x"], 4, f"connection refused by 127.0.0.1:{port} (no mail server listening there?)")

    def test_refused_implicit_tls_names_the_port_it_used(self):
        # TLS from the first byte goes to 465 when no port is given; nothing
        # listens there inside a network namespace of our own.
        probe = subprocess.run(["unshare", "-rn", "true"], capture_output=True)
        if probe.returncode != 0:
            self.skipTest("cannot create a network namespace: " + probe.stderr.decode(errors="replace"))
        result = subprocess.run(["unshare", "-rn", "sh", "-c", 'ip link set lo up && exec "$@"', "sh", SMTPQEL,
                                 "--server", "127.0.0.1", "--tls", "tls", "--from", "a@example.com",
                                 "--to", "b@example.com", "--body", "x"], capture_output=True, timeout=RUN_LIMIT)
        self.assertEqual(result.returncode, 4, result.stderr)
        self.assertEqual(result.stderr.decode(),
                         "smtpqel: connection refused by 127.0.0.1:465 (no mail server listening there?)\n")

    def test_rejected_recipient(self):
        self.check(self.base("--to", "nobody@example.com", "--body", "x"), 5,
                   "RCPT TO:<nobody@example.com> refused: 550 5.1.1 No such user here")

    def test_allow_refused_with_every_recipient_refused_sends_nothing(self):
        self.check(["--server", f"127.0.0.1:{self.port}", "--from", "sender@example.com",
                    "--to", "nobody@example.com", "--body", "x", "--allow-refused"], 5,
                   "RCPT TO:<nobody@example.com> refused: 550 5.1.1 No such user here")

    def test_silent_server(self):
        silent = SilentServer()
        try:
            # A mode named: in auto mode a silent port also gets the hint about TLS ports.
            self.check(["--server", f"127.0.0.1:{silent.port}", "--from", "a@example.com", "--to", "b@example.com",
                        "--tls", "none", "--timeout", "1", "--body", "x"], 6,
                       "timed out waiting for the server's greeting after 1 second")
        finally:
            silent.close()

    def test_temporary_rejection_has_its_own_status(self):
        self.check(self.base("--to", "later@example.com", "--body", "x"), 7,
                   "the server refused for now; try again later: RCPT TO:<later@example.com> refused: "
                   "450 4.2.0 Greylisted, come back later")

    def test_server_text_cannot_steer_the_terminal(self):
        self.check(self.base("--to", "escape@example.com", "--body", "x"), 5,
                   "RCPT TO:<escape@example.com> refused: " + ESCAPING_SHOWN)

    def test_verbose_transcript_is_escaped_and_the_log_keeps_the_bytes(self):
        log = os.path.join(self.tmp.name, "escape.log")
        result = run(self.base("--to", "escape@example.com", "--body", "x", "-v", "--log", log))
        self.assertEqual(result.returncode, 5)
        err = result.stderr.decode()
        self.assertNotIn("\x1b", err)
        self.assertNotIn("\x07", err)
        self.assertIn("\n" + ESCAPING_SHOWN + "\n", err)
        with open(log, "rb") as f:
            self.assertIn(b"\r\n" + ESCAPING_REPLY.encode() + b"\r\n", f.read())

    def test_a_raw_c1_byte_is_shown_on_a_terminal_that_reads_bytes(self):
        # 0x9B is CSI for a terminal that reads one character a byte: "2J" after it clears the screen.
        server = GreetingServer(b"554 \x9b2Jgone\r\n")
        env = {k: v for k, v in os.environ.items() if k not in ("LC_ALL", "LC_CTYPE")}
        env["LANG"] = "C"
        try:
            for extra in ([], ["-v"]):
                with self.subTest(extra=extra):
                    result = run(["--server", f"127.0.0.1:{server.port}", "--from", "a@example.com",
                                  "--to", "b@example.com", "--body", "x"] + extra, env=env)
                    self.assertNotEqual(result.returncode, 0)
                    self.assertNotIn(b"\x9b", result.stderr)
                    self.assertIn(b"554 \\x9b2Jgone", result.stderr)
        finally:
            server.close()

    def test_sender_that_is_no_address(self):
        self.check(["--server", f"127.0.0.1:{self.port}", "--from", "not an address", "--to", "b@example.com",
                    "--body", "x"], 2,
                   "--from must be one address with a domain, such as ann@example.com (see smtpqel --help)")

    def test_comma_in_a_display_name(self):
        self.check(self.base("--to", "Smith, Ann|ann@example.com", "--body", "x"), 2,
                   "--to entry 'Smith' is not an address (a display name cannot hold ',' or ';') "
                   "(see smtpqel --help)")

    def test_address_that_would_add_a_parameter(self):
        self.check(self.base("--to", "x@example.com> NOTIFY=NEVER", "--body", "x"), 2,
                   "cannot send this message: Recipient entry 'x@example.com> NOTIFY=NEVER' is not a valid address")

    def test_missing_attachment(self):
        present = self.path("present.txt", b"here\n")
        missing = os.path.join(self.tmp.name, "missing.pdf")
        self.check(self.base("--body", "x", "--attach", present, "--attach", missing), 3,
                   f"attachment {missing} does not exist")

    def test_a_header_the_program_writes_itself(self):
        self.check(self.base("--body", "x", "--header", "Subject: other"), 2,
                   "--header: Header 'Subject' is written by the component itself and cannot be added "
                   "(see smtpqel --help)")

    def test_a_missing_inline_image(self):
        missing = os.path.join(self.tmp.name, "logo.png")
        self.check(self.base("--body", "x", "--html", self.path("a.html", b"<p>x</p>"), "--inline", missing), 3,
                   f"attachment {missing} does not exist")

    def test_a_save_file_that_cannot_be_written(self):
        target = os.path.join(self.tmp.name, "no-such-folder", "m.eml")
        self.check(["--save", target, "--from", "a@example.com", "--to", "b@example.com", "--body", "x"], 3,
                   f'cannot save the message to {target}: Cannot create file "{target}"')

    def test_a_log_file_that_is_a_link_or_another_users_is_refused_and_left_alone(self):
        target = self.path("their-data", b"kept\n")
        link = os.path.join(self.tmp.name, "link.log")
        os.symlink(target, link)
        self.check(self.base("--body", "x", "--log", link), 3,
                   f"log file {link} cannot be written: it is a symbolic link")
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"kept\n")
        if os.geteuid() != 0:
            self.skipTest("giving a file to another user needs root")
        theirs = self.path("theirs.log", b"their log\n")
        os.chown(theirs, 65534, 65534)
        self.check(self.base("--body", "x", "--log", theirs), 3,
                   f"log file {theirs} cannot be written: it belongs to another user (uid 65534)")
        with open(theirs, "rb") as f:
            self.assertEqual(f.read(), b"their log\n")

    def test_attachment_that_is_a_folder(self):
        self.check(self.base("--body", "x", "--attach", self.tmp.name), 3,
                   f"attachment {self.tmp.name} is a folder, not a file")

    def test_uuencode_refuses_a_body_it_cannot_carry(self):
        self.check(self.base("--uuencode", "--body", "gr\u00fc\u00df dich"), 2,
                   "--uuencode sends the body as plain ASCII, and this body holds other characters "
                   "(leave out --uuencode)")
        self.check(self.base("--uuencode", "--body", "x" * 999), 2,
                   "--uuencode sends the body as it is, and this body holds a line over 998 characters or a NUL "
                   "(leave out --uuencode)")

    def test_missing_body_file(self):
        missing = os.path.join(self.tmp.name, "no-body.txt")
        self.check(self.base("--body-file", missing), 3, f"body file {missing} does not exist")

    def test_bad_option(self):
        self.check(self.base("--colour", "red"), 2, "unknown option --colour (see smtpqel --help)")


JOERG = "j\u00f6rg@b\u00fccher.example"
ANN = "ann@b\u00fccher.example"


class InternationalAddresses(WithServer):
    """A recipient beyond ASCII, to a server that offers SMTPUTF8 (utf8_port) and to one that does not (port)."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.utf8_recorder = Recorder()
        cls.utf8_controller, cls.utf8_port = start_server(cls.utf8_recorder, smtputf8=True)

    @classmethod
    def tearDownClass(cls):
        cls.utf8_controller.stop()
        super().tearDownClass()

    def send_to(self, port, recipient):
        return run(["--server", f"127.0.0.1:{port}", "--from", "sender@example.com", "--to", recipient,
                    "--subject", "international", "--body", "x"])

    def arrived(self, recorder, count_before):
        self.assertEqual(len(recorder.messages), count_before + 1)
        mail_from, rcpts, raw = recorder.messages[-1]
        # RFC 6532: the header fields are UTF-8 as they stand.
        msg = email.message_from_string(raw.decode("utf-8"), policy=email.policy.default)
        return mail_from, rcpts, recorder.mail_options[-1], msg

    def test_with_smtputf8_the_envelope_and_to_carry_utf8(self):
        before = len(self.utf8_recorder.messages)
        result = self.send_to(self.utf8_port, JOERG)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        mail_from, rcpts, options, msg = self.arrived(self.utf8_recorder, before)
        self.assertEqual(mail_from, "sender@example.com")
        self.assertIn("SMTPUTF8", options)
        self.assertEqual(rcpts, [JOERG])
        self.assertEqual([a.addr_spec for a in msg["to"].addresses], [JOERG])

    def test_without_smtputf8_a_domain_goes_in_a_labels(self):
        before = len(self.recorder.messages)
        result = self.send_to(self.port, ANN)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        _, rcpts, options, msg = self.arrived(self.recorder, before)
        self.assertNotIn("SMTPUTF8", options)
        self.assertEqual(rcpts, ["ann@xn--bcher-kva.example"])
        self.assertEqual([a.addr_spec for a in msg["to"].addresses], ["ann@xn--bcher-kva.example"])
        self.assertTrue(all(b < 128 for b in self.recorder.messages[-1][2]), "non-ASCII bytes on the wire")

    def test_without_smtputf8_a_local_part_beyond_ascii_is_refused(self):
        before = len(self.recorder.messages)
        result = self.send_to(self.port, JOERG)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(), "smtpqel: the server does not accept international addresses "
                         f"(no SMTPUTF8): {JOERG}\n")
        self.assertEqual(len(self.recorder.messages), before, "a message arrived after all")


class Manual(unittest.TestCase):
    def test_help_and_version(self):
        help_run = run(["--help"])
        self.assertEqual(help_run.returncode, 0)
        self.assertEqual(help_run.stderr, b"")
        text = help_run.stdout.decode()
        for option in ("--server", "--from", "--from-name", "--to", "--cc", "--bcc", "--subject", "--body",
                       "--body-file", "--attach", "--uuencode", "--charset", "--priority", "--urgent",
                       "--return-receipt", "--timeout", "--log", "--verbose", "--help", "--version",
                       "--user", "--password-file", "--password-env", "--password-command",
                       "--oauth2-token-file", "--oauth2-token-command", "--allow-plaintext-login",
                       "--html", "--inline", "--reply-to", "--header", "--save"):
            self.assertIn(option + " ", text)
        version = run(["--version"])
        self.assertEqual(version.returncode, 0)
        self.assertEqual(version.stderr, b"")
        lines = version.stdout.decode().splitlines(keepends=True)
        self.assertEqual(lines[0], f"smtpqel {os.environ['SMTPQEL_EXPECTED_VERSION']}\n")
        # The library's name and its own version number, e.g. "TLS: OpenSSL 3.0.19".
        self.assertEqual(len(lines), 2, lines)
        self.assertRegex(lines[1], r"^TLS: OpenSSL 3\.\d+\.\d+\n$")


class PasswordPrompt(unittest.TestCase):
    """The password prompt turns echo off; whatever ends the program while it
    waits, the terminal must echo again afterwards."""

    def prompt_on_a_terminal(self):
        pid, fd = pty.fork()
        if pid == 0:
            try:
                resource.setrlimit(resource.RLIMIT_CORE, (0, 0))  # Ctrl-\ would dump core
                os.execv(SMTPQEL, [SMTPQEL, "--server", "127.0.0.1:9", "--from", "ann@example.com",
                                   "--to", "bob@example.com", "--body", "x", "--user", "ann"])
            finally:
                os._exit(127)
        self.addCleanup(os.close, fd)
        shown = b""
        deadline = time.monotonic() + RUN_LIMIT
        while b"password for ann: " not in shown or termios.tcgetattr(fd)[3] & termios.ECHO:
            self.assertLess(time.monotonic(), deadline, f"no prompt without echo: {shown!r}")
            if select.select([fd], [], [], 0.05)[0]:
                shown += os.read(fd, 1024)
        return pid, fd

    def test_a_signal_at_the_prompt_leaves_the_terminal_echoing(self):
        cases = (("Ctrl-C", lambda pid, fd: os.write(fd, b"\x03"), signal.SIGINT),
                 ("Ctrl-\\", lambda pid, fd: os.write(fd, b"\x1c"), signal.SIGQUIT),
                 ("kill", lambda pid, fd: os.kill(pid, signal.SIGTERM), signal.SIGTERM))
        for name, end, expected in cases:
            with self.subTest(name):
                pid, fd = self.prompt_on_a_terminal()
                end(pid, fd)
                _, status = os.waitpid(pid, 0)
                # Ended by the signal itself, as a shell expects (status 128 + n).
                self.assertTrue(os.WIFSIGNALED(status), status)
                self.assertEqual(os.WTERMSIG(status), expected)
                self.assertTrue(termios.tcgetattr(fd)[3] & termios.ECHO, "echo stayed off")


if __name__ == "__main__":
    SMTPQEL = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
