#!/usr/bin/python3
"""The sendmail mode's daily comforts end to end against aiosmtpd on loopback:
headerless input from a script, the aliases file with arguments and -t, the
delivery log of both modes read back field by field (and through syslog, in a
mount namespace whose /dev/log is the test's socket), and the outbox through a
relay that is down and then up.

Usage: daily_end_to_end_test.py PATH-TO-SMTPQEL SOURCE-DIR
"""
import email
import email.policy
import os
import re
import shlex
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import unittest
import warnings

from aiosmtpd.controller import Controller

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import modes_end_to_end_test as modes  # noqa: E402  (its server, certificates and call helpers)

ISO_TIME = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$")


class Relay(modes.Recorder):
    """Takes every message but those its rules refuse: a recipient starting
    with "refused" for good (550), the Nth message for now (451)."""

    def __init__(self, refuse_data_for_now=()):
        super().__init__()
        self.refuse_data_for_now = set(refuse_data_for_now)  # 1-based numbers of DATA commands
        self.data_commands = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("refused"):
            return "550 5.1.1 <%s>: no such user" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.data_commands += 1
        if self.data_commands in self.refuse_data_for_now:
            return "451 4.3.0 queue full, try later"
        return await super().handle_DATA(server, session, envelope)


def log_lines(path):
    """Each line of the delivery log as (time, {field: value})."""
    with open(path) as f:
        lines = [shlex.split(line) for line in f.read().splitlines()]
    return [(words[0], dict(word.split("=", 1) for word in words[1:])) for words in lines]


class Daily(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)

    def start(self, relay=None, port=None, tls=False):
        relay = relay or Relay()
        port = port or modes.free_port()
        options = dict(hostname="127.0.0.1", port=port)
        if tls:
            options.update(tls_context=modes.context(), require_starttls=True, authenticator=relay.authenticator)
        controller = modes.PlainStartController(relay, **options)
        controller.start()
        self.addCleanup(lambda: controller._thread and controller.stop())
        return port, relay, controller

    def config(self, port, extra="", tls=False):
        text = "server = localhost\nport = %d\nfrom = robot@example.org\n" % port
        if tls:
            password = modes.private_file(self.folder, "password", modes.SECRET + "\n")
            text += "tls = starttls\ncacert = %s\nuser = %s\npassword-file = %s\n" % (
                os.path.join(modes.CERTS, "ca.pem"), modes.USER, password)
        else:
            text += "tls = none\n"
        return modes.private_file(self.folder, "config", text + extra)

    def path(self, name):
        return os.path.join(self.folder, name)

    def sendmail(self, config, args, stdin):
        return modes.run(["--sendmail"] + args, stdin=stdin, env=modes.configured(config))

    # Headerless input

    def test_a_script_s_bare_text_goes_as_the_body_with_the_fields_a_server_adds(self):
        port, relay, _ = self.start()
        config = self.config(port, "log = %s\n" % self.path("delivery.log"))
        text = b"disk almost full\n/var is at 91%\n"
        result = self.sendmail(config, ["-F", "Disk Watch", "admin@example.org", "b@example.org"], text)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, b"")
        sender, recipients, data = relay.envelopes[0]
        self.assertEqual((sender, recipients), ("robot@example.org", ["admin@example.org", "b@example.org"]))
        parsed = email.message_from_bytes(data, policy=email.policy.default)
        self.assertEqual(str(parsed["From"]), "Disk Watch <robot@example.org>")
        self.assertEqual([a.addr_spec for a in parsed["To"].addresses], ["admin@example.org", "b@example.org"])
        self.assertIsNotNone(parsed["Date"].datetime)
        self.assertRegex(parsed["Message-ID"], r"^<[^@>]+@example\.org>$")
        self.assertEqual(parsed.get_content().replace("\r\n", "\n"), "disk almost full\n/var is at 91%\n")
        self.assertEqual(parsed.defects, [])
        (_, fields), = log_lines(self.path("delivery.log"))
        self.assertIn("no header block", fields["note"])
        self.assertEqual(fields["size"], str(len(text)))
        # A message with a header block is no such case; -v says it on standard error.
        result = self.sendmail(config, ["b@example.org"], b"Subject: s\n\nx\n")
        self.assertNotIn("note", log_lines(self.path("delivery.log"))[1][1])
        result = self.sendmail(config, ["-v", "b@example.org"], b"just text\n")
        self.assertIn(b"no header block", result.stderr)
        self.assertEqual(len(relay.envelopes), 3)

    # Aliases

    def test_aliases_map_local_names_of_arguments_and_of_t_and_the_fields_stay_as_written(self):
        port, relay, _ = self.start()
        aliases = modes.private_file(self.folder, "aliases", "# local names\nroot: admin@example.org\n"
                                     "team: a@example.org,\n  b@example.org\ndefault: catchall@example.org\n", 0o644)
        config = self.config(port, "aliases = %s\n" % aliases)
        cases = [
            (["root", "bob@example.com"], b"Subject: args\n\nx\n", ["admin@example.org", "bob@example.com"]),
            (["-t"], b"To: root\nCc: bob@example.com, team\nBcc: nobody\nSubject: t\n\nx\n",
             ["admin@example.org", "bob@example.com", "a@example.org", "b@example.org", "catchall@example.org"]),
        ]
        for args, stdin, expected in cases:
            with self.subTest(args=args):
                result = self.sendmail(config, args, stdin)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(relay.envelopes[-1][1], expected)
        parsed = email.message_from_bytes(relay.envelopes[-1][2], policy=email.policy.compat32)
        self.assertEqual((parsed["To"], parsed["Cc"], parsed["Bcc"]), ("root", "bob@example.com, team", None))
        # An aliases file others may write would choose where the mail goes.
        os.chmod(aliases, 0o666)
        result = self.sendmail(config, ["root"], b"Subject: s\n\nx\n")
        self.assertEqual(result.returncode, 78, result.stderr)
        self.assertIn(b"the aliases file %s can be written by other users" % aliases.encode(), result.stderr)
        self.assertEqual(len(relay.envelopes), 2)

    # The delivery log

    def test_the_delivery_log_has_one_line_a_message_in_both_modes_and_no_secret(self):
        port, relay, _ = self.start(tls=True)
        delivery = self.path("delivery.log")
        config = self.config(port, "log = %s\n" % delivery, tls=True)
        sent = self.sendmail(config, ["b@example.org"], b"Subject: s\n\nhello\n")
        refused = self.sendmail(config, ["refused@example.org"], b"Subject: s\n\nhello\n")
        # The ordinary mode: --log is its session log, the key "log" its delivery log.
        session = self.path("session.log")
        ordinary = modes.run(["--config", config, "--to", "c@example.org", "--subject", "s", "--body", "hi",
                              "--log", session])
        # --send: a line for each file, the one that cannot go as it stands too.
        good = modes.private_file(self.folder, "good.eml", "Subject: prepared\n\nx\n")
        bad = modes.private_file(self.folder, "bad.eml", "Subject: s\nno field\n\nx\n")
        prepared = modes.run(["--config", config, "--to", "d@example.org", "--send", good, "--send", bad])
        self.assertEqual([sent.returncode, refused.returncode, ordinary.returncode, prepared.returncode],
                         [0, 69, 0, 2], [sent.stderr, refused.stderr, ordinary.stderr, prepared.stderr])
        self.assertEqual(stat.S_IMODE(os.stat(delivery).st_mode), 0o600)
        lines = log_lines(delivery)
        self.assertEqual([fields["outcome"] for _, fields in lines], ["sent", "failed", "sent", "sent", "refused"])
        self.assertEqual([fields["to"] for _, fields in lines],
                         ["b@example.org", "refused@example.org", "c@example.org", "d@example.org", ""])
        self.assertEqual([fields["exit"] for _, fields in lines], ["0", "69", "0", "0", "2"])
        self.assertIn("cannot send %s as it stands" % bad, lines[4][1]["reply"])
        lines = lines[:4]
        for time, fields in lines:
            self.assertRegex(time, ISO_TIME)
            self.assertEqual((fields["account"], fields["from"], fields["server"]),
                             ("-", "robot@example.org", "localhost:%d" % port))
            self.assertRegex(fields["tls"], r"^TLSv1\.[23]$")
            self.assertGreater(int(fields["size"]), 0)
        self.assertRegex(lines[0][1]["reply"], r"^250 ")
        self.assertIn("550 5.1.1 <refused@example.org>: no such user", lines[1][1]["reply"])
        self.assertRegex(lines[2][1]["reply"], r"^250 ")
        with open(delivery, "rb") as f:
            text = f.read()
        for secret in (modes.SECRET.encode(), b"AUTH", b"EHLO"):
            self.assertNotIn(secret, text)
        # The session log is a file of its own, with the dialogue in it.
        with open(session, "rb") as f:
            self.assertIn(b"EHLO", f.read())

    def test_syslog_gets_the_same_line_under_its_facility(self):
        if os.geteuid() != 0 or shutil.which("unshare") is None:
            self.skipTest("needs root for a mount namespace whose /dev/log is the test's socket")
        port, relay, _ = self.start()
        config = self.config(port, "syslog = local3\nlog = %s\n" % self.path("delivery.log"))
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        listener.bind(self.path("syslog.sock"))
        listener.settimeout(5)
        self.addCleanup(listener.close)
        # In this call's own mount namespace /dev is a fresh one holding the
        # devices a program needs and, as /dev/log, the socket above.
        script = ('F=$1; shift; mkdir -p $F/dev && mount --rbind /dev $F/dev && mount -t tmpfs none /dev && '
                  'for n in null zero urandom random; do touch /dev/$n && mount --bind $F/dev/$n /dev/$n; done && '
                  'touch /dev/log && mount --bind $F/syslog.sock /dev/log && exec "$@"')
        result = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh", self.folder,
                                 modes.SMTPQEL, "--sendmail", "b@example.org"], input=b"Subject: s\n\nx\n",
                                capture_output=True, timeout=modes.RUN_LIMIT, env=modes.configured(config))
        self.assertEqual(result.returncode, 0, result.stderr)
        datagram = listener.recv(65536).decode()
        # <PRI>: local3 (19) * 8 + info (6).
        match = re.match(r"^<(\d+)>.*?smtpqel\[\d+\]: (.*)$", datagram)
        self.assertIsNotNone(match, datagram)
        self.assertEqual(int(match.group(1)), 19 * 8 + 6)
        with open(self.path("delivery.log")) as f:
            self.assertEqual(match.group(2), f.read().rstrip("\n"))

    # The outbox

    def test_the_outbox_keeps_what_a_down_relay_cannot_take_and_flush_sends_each_message_once(self):
        port = modes.free_port()  # nothing listens there yet
        free_down_port = modes.free_port()  # nor ever there
        outbox = self.path("outbox")
        delivery = self.path("delivery.log")
        config = self.config(port, "queue = %s\nlog = %s\ntimeout = 5\n" % (outbox, delivery))
        for n in (1, 2, 3):
            result = self.sendmail(config, ["b%d@example.org" % n], b"Subject: message %d\n\nbody %d\n" % (n, n))
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn(b"warning: not sent now, queued as " + outbox.encode(), result.stderr)
        listing = modes.run(["--config", config, "--queue-list"])
        self.assertEqual(listing.returncode, 0, listing.stderr)
        listed = listing.stdout.decode().splitlines()
        self.assertEqual(listed[-1], "3 messages wait in " + outbox)
        self.assertEqual([re.search(r" to=(\S+)", line).group(1) for line in listed[:-1]],
                         ["b1@example.org", "b2@example.org", "b3@example.org"])
        for name in os.listdir(outbox):
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(outbox, name)).st_mode), 0o600, name)
        self.assertEqual([fields["outcome"] for _, fields in log_lines(delivery)], ["queued"] * 3)
        self.assertEqual({fields["exit"] for _, fields in log_lines(delivery)}, {"0"})

        # The relay comes up and refuses the second message for now: the other two go.
        relay = Relay(refuse_data_for_now=[2])
        _, _, controller = self.start(relay, port)
        flushed = modes.run(["--config", config, "--flush"])
        self.assertEqual(flushed.returncode, 7, flushed.stderr)
        self.assertIn(b"451 4.3.0 queue full, try later", flushed.stderr)
        self.assertEqual([r for _, r, _ in relay.envelopes], [["b1@example.org"], ["b3@example.org"]])
        listing = modes.run(["--config", config, "--queue-list"])
        self.assertEqual(listing.stdout.decode().splitlines()[-1], "1 message waits in " + outbox)
        self.assertIn(" to=b2@example.org", listing.stdout.decode())
        # The next flush sends what was kept and nothing twice; then the outbox is empty.
        flushed = modes.run(["--config", config, "--flush"])
        self.assertEqual(flushed.returncode, 0, flushed.stderr)
        flushed = modes.run(["--config", config, "--flush"])
        self.assertEqual(flushed.returncode, 0, flushed.stderr)
        subjects = [email.message_from_bytes(data)["Subject"] for _, _, data in relay.envelopes]
        self.assertEqual(subjects, ["message 1", "message 3", "message 2"])
        self.assertEqual(os.listdir(outbox), [])
        outcomes = [fields["outcome"] for _, fields in log_lines(delivery)]
        self.assertEqual(outcomes, ["queued"] * 3 + ["sent", "kept", "sent", "sent"])

        # A permanent refusal is not queued: the caller learns of it at once.
        result = self.sendmail(config, ["refused@example.org"], b"Subject: s\n\nx\n")
        self.assertEqual(result.returncode, 69, result.stderr)
        self.assertEqual(os.listdir(outbox), [])
        # Each account's messages go through that account: queued under "other", flushed with it.
        with open(config, "a") as f:
            f.write("[account other]\nfrom = other@example.org\nport = %d\n" % free_down_port)
        result = self.sendmail(config, ["--account", "other", "e@example.org"], b"Subject: other\n\nx\n")
        self.assertIn(b"queued as", result.stderr)
        self.assertEqual(modes.run(["--config", config, "--flush"]).returncode, 0)
        self.assertEqual(len(os.listdir(outbox)), 2)
        flushed = modes.run(["--config", config, "--account", "other", "--flush", "--server", "localhost:%d" % port])
        self.assertEqual(flushed.returncode, 0, flushed.stderr)
        self.assertEqual(relay.envelopes[-1][:2], ("other@example.org", ["e@example.org"]))
        self.assertEqual(os.listdir(outbox), [])
        # While the relay is up nothing waits; down again, a flush keeps all and stops at the first.
        result = self.sendmail(config, ["b4@example.org"], b"Subject: message 4\n\nx\n")
        self.assertEqual((result.returncode, result.stderr, os.listdir(outbox)), (0, b"", []))
        controller.stop()
        for n in (6, 7):
            result = self.sendmail(config, ["b%d@example.org" % n], b"Subject: message %d\n\nx\n" % n)
            self.assertIn(b"queued as", result.stderr)
        flushed = modes.run(["--config", config, "--flush"])
        self.assertEqual(flushed.returncode, 4, flushed.stderr)
        self.assertEqual(len(flushed.stderr.decode().strip().splitlines()), 1, flushed.stderr)
        self.assertEqual(len(os.listdir(outbox)), 4)


if __name__ == "__main__":
    warnings.filterwarnings("ignore", "Session.login_data")
    modes.SMTPQEL, modes.SOURCE = os.path.abspath(sys.argv[1]), sys.argv[2]
    with tempfile.TemporaryDirectory() as folder:
        modes.CERTS = os.path.join(folder, "certs")
        subprocess.run(["bash", os.path.join(modes.SOURCE, "tests/support/make-test-certs"), modes.CERTS], check=True)
        unittest.main(argv=[sys.argv[0], "-v"])
