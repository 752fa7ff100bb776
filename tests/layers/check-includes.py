#!/usr/bin/python3
"""Checks that no source file includes a header of a layer above its own.

The layers, lowest first, and what each may include besides itself, are the
table in docs/architecture.md; this script holds the same table. Exits 1 and
names every include that goes up or sideways."""
import pathlib
import re
import sys

ALLOWED = {
    "platform": set(),
    "encoders": {"platform"},
    "mailbase": {"platform"},
    "message": {"platform", "encoders", "mailbase"},
    "oauth": {"platform", "encoders", "mailbase"},
    "smtp": {"platform", "encoders", "mailbase", "message", "oauth"},
    "automation": {"platform"},
    "mailer": {"platform", "encoders", "mailbase", "message", "oauth", "smtp", "automation"},
    "cli": {"platform", "encoders", "mailbase", "message", "oauth", "smtp"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z]+)/')


def main(root):
    root = pathlib.Path(root)
    wrong = []
    for layer, allowed in ALLOWED.items():
        for path in sorted((root / layer).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if match and match.group(1) != layer and match.group(1) in ALLOWED and match.group(1) not in allowed:
                    wrong.append(f"{path.relative_to(root)}:{number}: {layer}/ includes {match.group(1)}/")
    for line in wrong:
        print(line)
    print(f"{len(wrong)} includes across layers that the table does not allow")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
