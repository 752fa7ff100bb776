#!/usr/bin/python3
"""mail-server.py PORT MAILDIR CERT KEY USER PASSWORD-FILE: a local mail server
for the demo, as a provider's submission port behaves: aiosmtpd on
127.0.0.1:PORT that offers STARTTLS and requires it, then requires a login
(USER and the password in PASSWORD-FILE), and keeps every message it accepts
in MAILDIR. Runs until SIGTERM."""
import signal
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.handlers import Mailbox
from aiosmtpd.smtp import AuthResult

port, maildir, cert, key, user, password_file = sys.argv[1:7]
with open(password_file) as f:
    password = f.readline().rstrip("\r\n")


def authenticator(server, session, envelope, mechanism, data):
    return AuthResult(success=data.login.decode() == user and data.password.decode() == password, handled=False)


context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
controller = Controller(Mailbox(maildir), hostname="127.0.0.1", port=int(port), tls_context=context,
                        require_starttls=True, authenticator=authenticator, auth_required=True)
controller.start()
stop = threading.Event()
signal.signal(signal.SIGTERM, lambda *_: stop.set())
stop.wait()
controller.stop()
