"""A real SMTP server for end-to-end tests: aiosmtpd on 127.0.0.1:PORT that
keeps every message it accepts, exactly as received (after un-stuffing), as
NNNN.eml in FOLDER. Prints "ready" once it listens; ends on SIGTERM or when
its standard input closes.

Usage: /usr/bin/python3 smtp_sink.py PORT FOLDER [options]
  --starttls CERT KEY   offer STARTTLS and require it before MAIL
  --tls CERT KEY        TLS from the first byte (implicit TLS)
  --tls-max VERSION     highest TLS version offered: 1.0, 1.1, 1.2 or 1.3
  --close-at-mail       end the connection (TLS close_notify first) at MAIL FROM
"""
import argparse
import os
import signal
import socket
import ssl
import sys
import threading

from aiosmtpd.controller import Controller


class KeepMessages:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0
        self.lock = threading.Lock()
        self.close_at_mail = False

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if self.close_at_mail:
            server.transport.close()
            return "421 closing"
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            name = os.path.join(self.folder, "%04d.eml" % self.count)
        # Written under another name first, so a reader never sees half a message.
        with open(name + ".part", "wb") as f:
            f.write(envelope.original_content)
        os.rename(name + ".part", name)
        return "250 OK kept"


class PlainStartController(Controller):
    """Checks that the server runs with a plain connection: the library's own
    check speaks TLS, and fails against a server that offers only old versions."""

    def _trigger_server(self):
        with socket.create_connection((self.hostname, self.port), 1.0):
            pass


TLS_VERSIONS = {"1.0": ssl.TLSVersion.TLSv1, "1.1": ssl.TLSVersion.TLSv1_1,
                "1.2": ssl.TLSVersion.TLSv1_2, "1.3": ssl.TLSVersion.TLSv1_3}


def server_context(cert, key, highest):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    if highest:
        if TLS_VERSIONS[highest] < ssl.TLSVersion.TLSv1_2:
            # Old versions are off at the default security level.
            context.set_ciphers("DEFAULT:@SECLEVEL=0")
            context.minimum_version = ssl.TLSVersion.TLSv1
        context.maximum_version = TLS_VERSIONS[highest]
    return context


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("folder")
    parser.add_argument("--starttls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    parser.add_argument("--tls-max", choices=sorted(TLS_VERSIONS))
    parser.add_argument("--close-at-mail", action="store_true")
    args = parser.parse_args()
    handler = KeepMessages(args.folder)
    handler.close_at_mail = args.close_at_mail
    options = dict(hostname="127.0.0.1", port=args.port, data_size_limit=256 * 1024 * 1024)
    if args.starttls:
        options.update(tls_context=server_context(*args.starttls, args.tls_max), require_starttls=True)
    if args.tls:
        options.update(ssl_context=server_context(*args.tls, args.tls_max))
    controller = PlainStartController(handler, **options)
    controller.start()
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    threading.Thread(target=lambda: (sys.stdin.read(), stop.set()), daemon=True).start()
    print("ready", flush=True)
    stop.wait()
    controller.stop()


if __name__ == "__main__":
    main()
