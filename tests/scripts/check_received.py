#!/usr/bin/python3
"""Checks what the mail sink received for one script case.

Usage: check_received.py CASE WORKDIR

WORKDIR/mail holds the messages (NNN.eml, NNN.json, from mail_sink.py) and
WORKDIR/files the attachments the script sent. Prints one line per fault and
exits 1 when there is any.
"""
import binascii
import email
import email.policy
import glob
import json
import os
import re
import sys

faults = []


def expect(condition, what):
    if not condition:
        faults.append(what)
    return condition


def received(workdir):
    messages = []
    for eml in sorted(glob.glob(os.path.join(workdir, "mail", "*.eml"))):
        with open(eml, "rb") as f:
            raw = f.read()
        with open(eml[:-4] + ".json") as f:
            envelope = json.load(f)
        messages.append((raw, email.message_from_bytes(raw, policy=email.policy.default), envelope))
    return messages


def original(workdir, name):
    with open(os.path.join(workdir, "files", name), "rb") as f:
        return f.read()


def text_body(message):
    """The first text/plain part (or the whole message) as text, line ends as LF."""
    part = message.get_body(preferencelist=("plain",)) if message.is_multipart() else message
    return part.get_content().replace("\r\n", "\n")


def uudecode_blocks(body):
    """{file name: bytes} of every "begin MODE NAME" ... "end" block."""
    blocks, name, data = {}, None, b""
    for line in body.split("\n"):
        if name is None:
            if line.startswith("begin "):
                name, data = line.split(" ", 2)[2], b""
        elif line == "end":
            blocks[name] = data
            name = None
        elif line and line != "`":
            data += binascii.a2b_uu(line)
    return blocks


def only_message(messages):
    """The one message that should have arrived, or None (a fault noted)."""
    if expect(len(messages) == 1, "%d messages, expected 1" % len(messages)):
        return messages[0]
    return None


def check_headers_common(message):
    expect("Date" in message, "no Date header")
    expect("Message-ID" in message, "no Message-ID header")
    expect(message["X-mailer"] == "QEL SMTP ASP Component (v1.0)", "X-mailer is %r" % message["X-mailer"])


def case_mime(workdir, messages):
    one = only_message(messages)
    if not one:
        return
    raw, message, envelope = one
    check_headers_common(message)
    expect(envelope["from"] == "shop@sender.test", "envelope sender %r" % envelope["from"])
    expect(sorted(envelope["to"]) == sorted(["ann@rcpt.test", "bob@rcpt.test", "carol@rcpt.test", "hidden@rcpt.test"]),
           "envelope recipients %r" % envelope["to"])
    expect(str(message["From"]) == "Web Shop <shop@sender.test>", "From %r" % str(message["From"]))
    expect([a.addr_spec for a in message["To"].addresses] == ["ann@rcpt.test", "bob@rcpt.test"], "To %r" % str(message["To"]))
    expect(message["To"].addresses[0].display_name == "Ann Reader", "To display name %r" % str(message["To"]))
    expect(str(message["CC"]) == "<carol@rcpt.test>" or str(message["CC"]) == "carol@rcpt.test", "CC %r" % str(message["CC"]))
    expect(b"hidden@rcpt.test" not in raw, "the blind-copy address shows in the message")
    expect(message["Subject"] == "Order 1234", "Subject %r" % message["Subject"])
    expect(message["X-Priority"] == "3", "X-Priority %r" % message["X-Priority"])
    expect(message["Priority"] == "urgent", "Priority %r" % message["Priority"])
    expect(message.get_content_type() == "multipart/mixed", "content type %s" % message.get_content_type())
    expect(text_body(message).rstrip("\n") == "Thank you for your order.\n.A line that starts with a dot\nBye",
           "body %r" % text_body(message))
    attachments = {part.get_filename(): part for part in message.iter_attachments() if part.get_filename()}
    expect(sorted(attachments) == ["data.bin", "notes.txt"], "attachments %r" % sorted(attachments))
    if "data.bin" in attachments:
        part = attachments["data.bin"]
        expect(part["Content-Transfer-Encoding"] == "base64", "data.bin encoding %r" % part["Content-Transfer-Encoding"])
        expect(part.get_content() == original(workdir, "data.bin"), "data.bin differs from the original")
    if "notes.txt" in attachments:
        part = attachments["notes.txt"]
        expect(part.get_content_type() == "text/plain", "notes.txt type %s" % part.get_content_type())
        expect(part["Content-Transfer-Encoding"] == "quoted-printable", "notes.txt encoding %r" % part["Content-Transfer-Encoding"])
        expect(part.get_payload(decode=True) == original(workdir, "notes.txt"), "notes.txt differs from the original")
    # The log is written when the object is released: commands and replies.
    log_path = os.path.join(workdir, "session.log")
    if expect(os.path.exists(log_path), "no session log after the object was released"):
        with open(log_path, "rb") as f:
            log = f.read()
        expect(b"MAIL FROM:<shop@sender.test>" in log, "the log lacks MAIL FROM")
        expect(b"Subject:  Order 1234" in log, "the log lacks the Subject header")
        expect(b"Thank you for your order" not in log, "the log holds the body")


def case_uuencode(workdir, messages):
    one = only_message(messages)
    if not one:
        return
    raw, message, _ = one
    check_headers_common(message)
    expect(message["X-Encoding"] == "UUENCODE", "X-Encoding %r" % message["X-Encoding"])
    expect(message["X-Priority"] == "2", "X-Priority %r for Priority 2.5" % message["X-Priority"])
    expect("Mime-Version" not in message, "a MIME header in a uuencoded message")
    body = text_body(message)
    expect(body.startswith("Two files follow.\n"), "body %r" % body[:60])
    blocks = uudecode_blocks(body)
    expect(sorted(blocks) == ["data.bin", "notes.txt"], "uuencoded blocks %r" % sorted(blocks))
    for name in blocks:
        expect(blocks[name] == original(workdir, name), "%s differs from the original" % name)


def case_two_messages(workdir, messages):
    if not expect(len(messages) == 2, "%d messages, expected 2" % len(messages)):
        return
    first, second = messages[0][1], messages[1][1]
    expect(messages[0][2]["to"] == ["first@rcpt.test"] and messages[1][2]["to"] == ["second@rcpt.test"],
           "recipients %r %r" % (messages[0][2]["to"], messages[1][2]["to"]))
    expect(text_body(first).strip() == "Reset link for the first user: https://site.test/r/AAA111",
           "first body %r" % text_body(first))
    expect(text_body(second).strip() == "Reset link for the second user: https://site.test/r/BBB222",
           "second body %r (the first message's text must not run on)" % text_body(second))


def case_partial_delivery(workdir, messages):
    one = only_message(messages)
    if one:
        expect(one[2]["to"] == ["ann@rcpt.test", "carol@rcpt.test"], "recipients %r" % one[2]["to"])
        expect(text_body(one[1]).strip() == "For those who can read it.", "body %r" % text_body(one[1]))


def case_kept_connection(workdir, messages):
    if not expect(len(messages) == 3, "%d messages, expected 3" % len(messages)):
        return
    to = [m[2]["to"] for m in messages]
    expect(to == [["first@rcpt.test"], ["second@rcpt.test"], ["third@rcpt.test"]], "recipients %r" % to)
    ports = [m[2]["client_port"] for m in messages]
    expect(ports[0] == ports[1], "the first two messages came over different connections: %r" % ports)
    expect(ports[2] != ports[1], "the message after Disconnect came over the old connection: %r" % ports)


def case_missing_attachment(workdir, messages):
    one = only_message(messages)
    if not one:
        return
    message = one[1]
    expect(not any(part.get_filename() for part in message.walk()), "an attachment part was sent")
    body = text_body(message)
    expect("See the attachments." in body, "body %r" % body)
    expect("**2 file(s) were attached to this" in body, "no note about the attachments: %r" % body)


def case_example(workdir, messages):
    one = only_message(messages)
    if not one:
        return
    message = one[1]
    expect(str(message["From"]) == "Order Desk <orders@example.com>", "From %r" % str(message["From"]))
    expect(one[2]["to"] == ["pat@rcpt.test"], "envelope recipients %r" % one[2]["to"])
    expect(message["Subject"] == "Your order 4711", "Subject %r" % message["Subject"])
    expect(text_body(message).startswith("Hello,\n\nthank you for your order."), "body %r" % text_body(message))
    parts = [part for part in message.iter_attachments() if part.get_filename() == "data.bin"]
    if expect(len(parts) == 1, "no data.bin attachment"):
        expect(parts[0].get_content() == original(workdir, "data.bin"), "data.bin differs from the original")


def longest_line(raw):
    return max(len(line) for line in raw.split(b"\r\n"))


def case_latin1(workdir, messages):
    if not expect(len(messages) == 2, "%d messages, expected 2" % len(messages)):
        return
    for (raw, message, _), charset in zip(messages, ("utf-8", "iso-8859-1")):
        expect(message["Subject"] == "Gr\u00fc\u00dfe aus K\u00f6ln " + "\u00e9" * 40, "Subject %r" % message["Subject"])
        expect(message["From"].addresses[0].display_name == "J\u00f6rg M\u00fcller", "From %r" % str(message["From"]))
        expect(message["To"].addresses[0].display_name == "Ren\u00e9e Fran\u00e7ois", "To %r" % str(message["To"]))
        expect(message.get_content_charset() == charset, "charset %r, expected %s" % (message.get_content_charset(), charset))
        expect(text_body(message).rstrip("\n") == "Caf\u00e9 = 3 \u00a3\nEnde \u00bf", "body %r" % text_body(message))
        expect(all(b < 128 for b in raw), "8-bit bytes on the wire")
        expect(longest_line(raw) <= 78, "a line of %d octets" % longest_line(raw))


def case_unicode(workdir, messages):
    one = only_message(messages)
    if not one:
        return
    raw, message, _ = one
    expect(message["Subject"] == "\u2713 \u0417\u0434\u0440\u0430\u0432\u0441\u0442\u0432\u0443\u0439 \U0001F600 \u20ac",
           "Subject %r" % message["Subject"])
    expect(message["From"].addresses[0].display_name == "Zo\u00eb \u65e5\u672c", "From %r" % str(message["From"]))
    expect(message["To"].addresses[0].display_name == "\u0418\u0432\u0430\u043d", "To %r" % str(message["To"]))
    wide = "".join(chr(0x41 + i % 26) for i in range(1200))
    expect(text_body(message).rstrip("\n") == "\u65e5\u672c\u8a9e \u20ac\n" + wide + "\nend", "body %r" % text_body(message)[:80])
    expect(all(b < 128 for b in raw), "8-bit bytes on the wire")
    expect(longest_line(raw) <= 998, "a line of %d octets" % longest_line(raw))
    name = "\u03a9mega-\u65e5\u672c.txt"
    parts = [part for part in message.iter_attachments() if part.get_filename() == name]
    if expect(len(parts) == 1, "no attachment named %r: %r" % (name, [p.get_filename() for p in message.iter_attachments()])):
        expect(parts[0].get_payload(decode=True) == original(workdir, name), "the attachment differs from the original")


def tree(part):
    if not part.is_multipart():
        return part.get_content_type()
    return part.get_content_type() + "(" + ",".join(tree(p) for p in part.iter_parts()) + ")"


def check_html_message(workdir, one, text):
    """The alternative with its text, the related HTML and logo, the cid found."""
    raw, message, _ = one
    expect(tree(message) == "multipart/alternative(text/plain,multipart/related(text/html,image/png))",
           "structure " + tree(message))
    expect(all(not p.defects for p in message.walk()) and not message.defects, "defects in the message")
    expect(text_body(message) == text, "text part %r" % text_body(message))
    related = list(message.iter_parts())[1]
    html, logo = list(related.iter_parts())
    expect('src="cid:logo.png"' in html.get_content(), "the HTML names no cid:logo.png")
    expect(str(logo["Content-ID"]) == "<logo.png>", "Content-ID %r" % str(logo["Content-ID"]))
    expect(logo.get_content_disposition() == "inline", "disposition %r" % logo.get_content_disposition())
    expect(logo.get_payload(decode=True) == original(workdir, "logo.png"), "the logo's bytes differ")


def case_html(workdir, messages):
    one = only_message(messages)
    if not one:
        return
    raw, message, _ = one
    check_headers_common(message)
    check_html_message(workdir, one, "Plain news for text readers.\n")
    expect(message.get_all("Reply-To") == ["Help Desk <help@sender.test>"], "Reply-To %r" % message.get_all("Reply-To"))
    expect(message.get_all("X-Campaign") == ["spring"], "X-Campaign %r" % message.get_all("X-Campaign"))
    expect(message.get_all("Subject") == ["News"], "Subject %r" % message.get_all("Subject"))
    # The saved file is the message that was sent, but for its own date and identifier.
    with open(os.path.join(workdir, "saved.eml"), "rb") as f:
        saved = f.read()
    stamp = re.compile(rb"(?m)^(Date|Message-ID): .*\r$")
    expect(stamp.sub(rb"\1: -\r", saved) == stamp.sub(rb"\1: -\r", raw), "the saved message differs from the sent one")


def case_html_text(workdir, messages):
    """HTML alone: the text part made from it; the added field cleared."""
    one = only_message(messages)
    if not one:
        return
    message = one[1]
    check_html_message(workdir, one, "Caf\u00e9 & more\n\nSee the shop (https://shop.test/)\nand the logo\n")
    expect(message.get_all("Reply-To") == ["help@sender.test"], "Reply-To %r" % message.get_all("Reply-To"))
    expect("X-Dropped" not in message, "a cleared header was sent")


def case_nothing(workdir, messages):
    expect(len(messages) == 0, "%d messages arrived, expected none" % len(messages))


def case_port25(workdir, messages):
    one = only_message(messages)
    if one:
        body = text_body(one[1])
        expect(body.strip() == "Sent to the standard port.", "body %r" % body)


CASES = {
    "mime": case_mime,
    "uuencode": case_uuencode,
    "two-messages": case_two_messages,
    "missing-attachment": case_missing_attachment,
    "required-attachment": case_nothing,
    "rejected-recipient": case_nothing,
    "partial-delivery": case_partial_delivery,
    "kept-connection": case_kept_connection,
    "refused": case_nothing,
    "error-report": case_nothing,
    "port25": case_port25,
    "latin1": case_latin1,
    "unicode": case_unicode,
    "example": case_example,
    "html": case_html,
    "html-text": case_html_text,
}

if __name__ == "__main__":
    case, workdir = sys.argv[1], sys.argv[2]
    CASES[case](workdir, received(workdir))
    for fault in faults:
        print("FAIL %s: %s" % (case, fault))
    sys.exit(1 if faults else 0)
