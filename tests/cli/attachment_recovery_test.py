#!/usr/bin/python3
"""Attachments recovered by the decoders people use: Python's email package,
munpack (mpack) and uudeview, on messages smtpqel saved (MIME) and sent to a
real server (uuencode), with names beyond ASCII, a name long enough for
several RFC 2231 pieces, textual and binary files. Every attachment must come
back whole, and named: Python and uudeview with its real name, munpack under
a name of its own making (it decodes neither form of a name beyond ASCII) but
never as a nameless "partN" or not at all.

Usage: attachment_recovery_test.py PATH-TO-SMTPQEL
"""
import email
import email.policy
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

from aiosmtpd.controller import Controller

SMTPQEL = None
RUN_LIMIT = 30

LONG_GREEK = "Ωμέγα σημειώσεις με πολύ μεγάλο όνομα αρχείου για δοκιμή.txt"
FILES = {
    LONG_GREEK: "Γειά σου, κόσμε.\r\nΔεύτερη γραμμή.\r\n".encode(),
    "δεδομένα.bin": bytes(range(256)) * 12,
    "notes.txt": b"plain notes\r\n",
}


def as_decoded(files):
    """What a decoder gives back: a text's CR LF line breaks become the local
    line feed, the bytes of a binary file stay exactly as they were."""
    return {name: data.replace(b"\r\n", b"\n") if name.endswith(".txt") else data for name, data in files.items()}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(args):
    return subprocess.run([SMTPQEL] + args, capture_output=True, timeout=RUN_LIMIT)


def tool(*args):
    return subprocess.run(list(args), capture_output=True, timeout=RUN_LIMIT)


class Keep:
    def __init__(self):
        self.messages = []

    async def handle_DATA(self, server, session, envelope):
        self.messages.append(envelope.original_content)
        return "250 OK"


class AttachmentRecovery(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.paths = []
        for name, data in FILES.items():
            path = os.path.join(self.tmp, name)
            with open(path, "wb") as f:
                f.write(data)
            self.paths.append(path)

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def saved_mime_message(self):
        out = os.path.join(self.tmp, "saved.eml")
        args = ["--save", out, "--from", "ann@site.example", "--to", "bob@site.example",
                "--subject", "files", "--body", "The files."]
        for path in self.paths:
            args += ["--attach", path]
        result = run(args)
        self.assertEqual(result.returncode, 0, result.stderr)
        return out

    def unpacked(self, folder):
        found = {}
        for name in os.listdir(folder):
            if name.endswith(".desc"):
                continue
            with open(os.path.join(folder, name), "rb") as f:
                found[name] = f.read()
        return found

    def test_python_reads_every_part_named_and_without_defects(self):
        with open(self.saved_mime_message(), "rb") as f:
            message = email.message_from_binary_file(f, policy=email.policy.default)
        defects = [(part.get_content_type(), type(d).__name__) for part in message.walk() for d in part.defects]
        self.assertEqual(defects, [])
        got = {part.get_filename(): part.get_payload(decode=True) for part in message.iter_attachments()}
        self.assertEqual(as_decoded(got), as_decoded(FILES))
        for part in message.iter_attachments():
            self.assertEqual(part.get_content_disposition(), "attachment", part.get_filename())

    def test_rfc2231_pieces_hold_whole_characters(self):
        with open(self.saved_mime_message(), "rb") as f:
            text = f.read().decode("ascii")
        pieces = re.findall(r"filename\*\d+\*=(?:utf-8'')?([^;\r\n]*)", text)
        self.assertGreater(len(pieces), 1, "the long name was not cut into pieces")
        for piece in pieces:
            raw = re.sub(r"%([0-9A-F]{2})", lambda m: chr(int(m.group(1), 16)), piece).encode("latin-1")
            raw.decode("utf-8")  # raises for a piece that cuts a character

    def test_uudeview_recovers_every_mime_attachment_by_its_real_name(self):
        if shutil.which("uudeview") is None:
            self.skipTest("uudeview is not installed")
        out = os.path.join(self.tmp, "uu")
        os.mkdir(out)
        tool("uudeview", "-i", "-q", "-p", out + "/", self.saved_mime_message())
        self.assertEqual(as_decoded(self.unpacked(out)), as_decoded(FILES))

    def test_munpack_saves_every_attachment_under_a_name(self):
        # munpack reads no RFC 2231 and decodes no encoded word: it saves a
        # file under the word as written (so a name must stay short enough for
        # the file system). It reads messages as a Unix mailbox holds them,
        # with line feeds (a CR before a soft break becomes a byte of text).
        if shutil.which("munpack") is None:
            self.skipTest("munpack is not installed")
        os.remove(self.paths[0])
        short = os.path.join(self.tmp, "σημειώσεις.txt")
        with open(short, "wb") as f:
            f.write(FILES[LONG_GREEK])
        self.paths[0] = short
        with open(self.saved_mime_message(), "rb") as f:
            stored = f.read().replace(b"\r\n", b"\n")
        message = os.path.join(self.tmp, "mailbox-form.eml")
        with open(message, "wb") as f:
            f.write(stored)
        out = os.path.join(self.tmp, "mp")
        os.mkdir(out)
        result = subprocess.run(["munpack", "-q", message], cwd=out, capture_output=True, timeout=RUN_LIMIT)
        self.assertEqual(result.returncode, 0, result.stderr)
        found = self.unpacked(out)
        self.assertEqual(len(found), 3, sorted(found))
        self.assertEqual([n for n in found if re.fullmatch(r"part\d+", n)], [], "an attachment lost its name")
        self.assertEqual(found["notes.txt"], b"plain notes\n")
        self.assertEqual(sorted(found.values()), sorted(as_decoded(FILES).values()))

    def test_uudeview_decodes_uuencoded_blocks_sent_to_a_server(self):
        if shutil.which("uudeview") is None:
            self.skipTest("uudeview is not installed")
        keep = Keep()
        port = free_port()
        controller = Controller(keep, hostname="127.0.0.1", port=port, ready_timeout=10)
        controller.start()
        try:
            result = run(["--server", "127.0.0.1:%d" % port, "--uuencode", "--from", "ann@site.example",
                          "--to", "bob@site.example", "--subject", "uu", "--body", "The files.",
                          "--attach", self.paths[1], "--attach", self.paths[2]])
            self.assertEqual(result.returncode, 0, result.stderr)
        finally:
            controller.stop()
        self.assertEqual(len(keep.messages), 1)
        received = os.path.join(self.tmp, "received.eml")
        with open(received, "wb") as f:
            f.write(keep.messages[0])
        out = os.path.join(self.tmp, "uu")
        os.mkdir(out)
        tool("uudeview", "-i", "-q", "-p", out + "/", received)
        # The begin line holds the name in ASCII: one "_" per Greek letter.
        self.assertEqual(as_decoded(self.unpacked(out)),
                         as_decoded({"________.bin": FILES["δεδομένα.bin"], "notes.txt": FILES["notes.txt"]}))


if __name__ == "__main__":
    SMTPQEL = sys.argv.pop(1)
    unittest.main(verbosity=2)
