#!/usr/bin/python3
"""show-mail.py MAILDIR ORIGINAL...: prints each message of the maildir as a
reader would see it (headers decoded, body text, attachments) and, for every
attachment, its name, size and SHA-256 next to those of the original file of
the same name."""
import email.policy
import hashlib
import mailbox
import os
import sys

maildir, originals = sys.argv[1], sys.argv[2:]
by_name = {os.path.basename(p): p for p in originals}


def lf(data):
    return data.replace(b"\r\n", b"\n")


def digest(data):
    return hashlib.sha256(data).hexdigest()


messages = list(mailbox.Maildir(maildir, factory=None))
if not messages:
    sys.exit("no message arrived")
all_match = True
for raw in messages:
    msg = email.message_from_bytes(raw.as_bytes(), policy=email.policy.default)
    print("Headers (decoded):")
    for name, value in msg.items():
        print(f"  {name}: {value}")
    body = msg.get_body(preferencelist=("plain",))
    print(f"Body ({body.get_content_type()}, charset {body.get_content_charset()}):")
    for line in body.get_content().replace("\r\n", "\n").rstrip("\n").split("\n"):
        print("  | " + line)
    print("Attachments:")
    for part in msg.iter_attachments():
        name = part.get_filename()
        data = part.get_payload(decode=True)
        print(f"  {name}  ({part.get_content_type()}, {part['content-transfer-encoding']})")
        print(f"    arrived:  {len(data):>9} bytes  sha256 {digest(data)}")
        original = by_name.get(name)
        if original is None:
            print("    original: none of that name")
            all_match = False
            continue
        with open(original, "rb") as f:
            expected = f.read()
        if expected == data:
            verdict = "identical"
        elif part.get_content_maintype() == "text" and lf(expected) == lf(data):
            verdict = "the same text (text travels with CR LF line breaks)"
        else:
            verdict = "DIFFERENT"
            all_match = False
        print(f"    original: {len(expected):>9} bytes  sha256 {digest(expected)}  {verdict}")
print("Every attachment arrived intact." if all_match else "Some attachment did not arrive intact.")
sys.exit(0 if all_match else 1)
