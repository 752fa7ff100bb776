"""Takes a received message apart with Python's email package (policy
default), as a mail reader would, and writes what it found for a test to
compare: OUTDIR/summary.txt and one file per attachment.

summary.txt holds one fact per line, texts as hex of their UTF-8 bytes:
  subject HEX | from_name HEX | to_name HEX (one per address) | body HEX
  to_address HEX (one per address) | body_charset NAME
  longest_line N                       (octets of the longest raw line)
  part N NAME_HEX CONTENT_TYPE FILE CHARSET   (a MIME attachment, decoded)
  uu N NAME_HEX FILE STATUS            (a uuencoded block, through uudecode)
  structure TEXT                       (the content types as a tree: a(b,c(d)))
  html HEX                             (the text/html body, decoded)
  inline N CID_HEX CONTENT_TYPE FILE DISPOSITION   (every part with a Content-ID)
  cid_ref CID_HEX RESOLVED             (each "cid:" in the HTML; 1 when a part has it)
  header NAME_HEX COUNT VALUE_HEX      (each top-level field, its count, its first value)
  defects N

Usage: /usr/bin/python3 examine_message.py MESSAGE OUTDIR
"""
import email
import email.policy
import os
import re
import subprocess
import sys


def hexof(text):
    return (text or "").encode("utf-8", "surrogateescape").hex() or "-"


def structure(part):
    if not part.is_multipart():
        return part.get_content_type()
    return part.get_content_type() + "(" + ",".join(structure(p) for p in part.iter_parts()) + ")"


def main():
    path, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    with open(path, "rb") as f:
        raw = f.read()
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    facts = []
    facts.append("subject " + hexof(str(msg.get("Subject", ""))))
    sender = msg["From"]
    facts.append("from_name " + hexof(sender.addresses[0].display_name if sender and sender.addresses else ""))
    if msg["To"]:
        for address in msg["To"].addresses:
            facts.append("to_name " + hexof(address.display_name))
            facts.append("to_address " + hexof(address.addr_spec))
    body = msg.get_body(preferencelist=("plain",))
    text = body.get_content() if body is not None else ""
    facts.append("body " + hexof(text))
    facts.append("body_charset " + ((body.get_content_charset() if body is not None else None) or "-"))
    facts.append("longest_line %d" % max(len(line) for line in raw.split(b"\r\n")))
    for n, part in enumerate(msg.iter_attachments()):
        name = os.path.join(out, "part-%d" % n)
        with open(name, "wb") as f:
            f.write(part.get_payload(decode=True))
        facts.append("part %d %s %s %s %s" % (n, hexof(part.get_filename()), part.get_content_type(), name,
                                              part.get_content_charset() or "-"))
    # Uuencoded blocks live in the body text: "begin 600 NAME" ... "end".
    blocks = re.findall(r"^begin 600 (.*?)\r?\n(.*?^end)\r?$", text, re.S | re.M)
    for n, (filename, block) in enumerate(blocks):
        source = os.path.join(out, "uu-%d.txt" % n)
        target = os.path.join(out, "uu-%d" % n)
        with open(source, "w", encoding="latin-1", newline="\n") as f:
            f.write("begin 600 %s\n%s\n" % (filename, block.replace("\r\n", "\n")))
        status = subprocess.run(["uudecode", "-o", target, source], capture_output=True).returncode
        facts.append("uu %d %s %s %d" % (n, hexof(filename), target, status))
    facts.append("structure " + structure(msg))
    html = msg.get_body(preferencelist=("html",))
    html_text = html.get_content() if html is not None else ""
    facts.append("html " + hexof(html_text))
    ids = []
    for n, part in enumerate(p for p in msg.walk() if p["Content-ID"]):
        name = os.path.join(out, "inline-%d" % n)
        with open(name, "wb") as f:
            f.write(part.get_payload(decode=True))
        cid = str(part["Content-ID"]).strip().strip("<>")
        ids.append(cid)
        facts.append("inline %d %s %s %s %s" % (n, hexof(cid), part.get_content_type(), name,
                                                part.get_content_disposition() or "-"))
    for ref in re.findall(r'cid:([^"\'>\s]+)', html_text):
        facts.append("cid_ref %s %d" % (hexof(ref), 1 if ref in ids else 0))
    seen = []
    for key in msg.keys():
        if key.lower() not in [k.lower() for k in seen]:
            seen.append(key)
            facts.append("header %s %d %s" % (hexof(key), len(msg.get_all(key)), hexof(str(msg[key]))))
    defects = len(msg.defects) + sum(len(p.defects) for p in msg.walk())
    facts.append("defects %d" % defects)
    with open(os.path.join(out, "summary.txt"), "w") as f:
        f.write("\n".join(facts) + "\n")


if __name__ == "__main__":
    main()
