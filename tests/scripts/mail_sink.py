#!/usr/bin/python3
"""A loopback SMTP server for the script tests, on aiosmtpd.

Usage: mail_sink.py HOST PORT FOLDER PORTFILE

Listens on HOST:PORT (PORT 0: a free port), writes the port it got to
PORTFILE once it accepts connections, and keeps every message it receives in
FOLDER as NNN.eml (the DATA bytes as received, dot-unstuffed) and NNN.json
(the envelope, with the client's port, which tells connections apart). A recipient whose local part begins with "reject" is refused
with 550, so the tests can watch a rejected RCPT TO.
"""
import asyncio
import json
import os
import sys

from aiosmtpd.smtp import SMTP


class KeepMessages:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.lower().startswith("reject"):
            return "550 5.1.1 <%s>: mailbox unavailable" % address
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, "%03d" % self.count)
        with open(base + ".json", "w") as f:
            json.dump({"helo": session.host_name, "from": envelope.mail_from, "to": envelope.rcpt_tos,
                       "client_port": session.peer[1]}, f)
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        return "250 2.0.0 Message accepted"


async def serve(host, port, folder, portfile):
    loop = asyncio.get_running_loop()
    handler = KeepMessages(folder)
    server = await loop.create_server(lambda: SMTP(handler, hostname="sink.test"), host, port)
    actual = server.sockets[0].getsockname()[1]
    with open(portfile + ".tmp", "w") as f:
        f.write("%d\n" % actual)
    os.replace(portfile + ".tmp", portfile)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    host, port, folder, portfile = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    os.makedirs(folder, exist_ok=True)
    asyncio.run(serve(host, port, folder, portfile))
