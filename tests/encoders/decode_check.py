#!/usr/bin/python3
"""Decodes the encoders' output with Python's own decoders and compares.

Usage: decode_check.py base64|qp|uu FOLDER

For every FOLDER/NAME.enc (the encoder's lines, each ended by CR LF) the
decoded bytes must equal FOLDER/NAME.expect. Base64 lines are decoded one by
one with validation (each line is whole Base64 on its own); quoted-printable
text with quopri.decodestring; uuencoded lines one by one with
binascii.a2b_uu, which rejects stray characters after a line's data.
Prints one line per file that fails; the exit status is the number of them.
"""
import base64
import binascii
import pathlib
import quopri
import sys


def decode(mode, data):
    lines = data.split(b"\r\n")[:-1]
    if mode == "base64":
        return b"".join(base64.b64decode(line, validate=True) for line in lines)
    if mode == "qp":
        return quopri.decodestring(data)
    if mode == "uu":
        return b"".join(binascii.a2b_uu(line) for line in lines)
    raise SystemExit(f"unknown mode {mode}")


def main():
    mode, folder = sys.argv[1], pathlib.Path(sys.argv[2])
    failures = 0
    checked = 0
    for encoded in sorted(folder.glob("*.enc")):
        checked += 1
        expected = encoded.with_suffix(".expect").read_bytes()
        data = encoded.read_bytes()
        try:
            if data and not data.endswith(b"\r\n"):
                raise ValueError("the last line has no CR LF")
            decoded = decode(mode, data)
        except (binascii.Error, ValueError) as error:
            print(f"{encoded.name}: {error}")
            failures += 1
            continue
        if decoded != expected:
            at = next((i for i, (a, b) in enumerate(zip(decoded, expected)) if a != b), min(len(decoded), len(expected)))
            print(f"{encoded.name}: decoded {len(decoded)} bytes, expected {len(expected)}, first difference at {at}")
            failures += 1
    print(f"{checked} files checked, {failures} failed")
    if checked == 0:
        sys.exit(101)
    sys.exit(min(failures, 100))


main()
