"""A real SMTP server for end-to-end tests: aiosmtpd on 127.0.0.1:PORT that
keeps every message it accepts, exactly as received (after un-stuffing), as
NNNN.eml in FOLDER. Prints "ready" once it listens; ends on SIGTERM or when
its standard input closes.

Usage: /usr/bin/python3 smtp_sink.py PORT FOLDER [options]
  --starttls CERT KEY   offer STARTTLS and require it before MAIL
  --tls CERT KEY        TLS from the first byte (implicit TLS)
  --tls-max VERSION     highest TLS version offered: 1.0, 1.1, 1.2 or 1.3
  --close-at-mail       end the connection (TLS close_notify first) at MAIL FROM
  --auth USER SECRET    offer AUTH PLAIN, LOGIN and XOAUTH2 and require it before
                        MAIL: SECRET is the password, and the XOAUTH2 token
  --auth-only MECH      offer only this mechanism (repeatable)
  --auth-reply REPLY    answer every login with REPLY instead of judging it
  --offer-requiretls    offer REQUIRETLS once TLS is up (RFC 8689) and accept
                        it on MAIL FROM there; each kept message gets the MAIL
                        FROM parameters it came with beside it, as NNNN.mail
  --client-ca CA        ask every TLS client for a certificate by CA and refuse
                        the handshake without one
  --auth-external       offer AUTH EXTERNAL and require a login before MAIL: it
                        holds for a client whose TLS certificate was checked
"""
import argparse
import base64
import os
import signal
import socket
import ssl
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult

XOAUTH2_ERROR = b'{"status":"401","schemes":"bearer","scope":"https://mail.example.com/"}'


class KeepMessages:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0
        self.lock = threading.Lock()
        self.close_at_mail = False
        self.user = None
        self.secret = None
        self.auth_reply = None

    def check(self, user, secret):
        if self.auth_reply:
            return AuthResult(success=False, handled=False, message=self.auth_reply)
        return AuthResult(success=user == self.user and secret == self.secret, handled=False)

    def authenticator(self, server, session, envelope, mechanism, data):
        return self.check(data.login.decode(), data.password.decode())

    async def auth_XOAUTH2(self, server, args):
        if len(args) < 2:
            return AuthResult(success=False, handled=False, message="501 5.5.2 initial response needed")
        fields = base64.b64decode(args[1]).split(b"\x01")
        user = fields[0][len(b"user="):].decode() if fields[0].startswith(b"user=") else ""
        token = fields[1][len(b"auth=Bearer "):].decode() if len(fields) > 1 else ""
        result = self.check(user, token)
        if not result.success and not self.auth_reply:
            # The provider's way: a JSON error in a 334, then the final reply.
            await server.challenge_auth(XOAUTH2_ERROR)
            return AuthResult(success=False, handled=False, message="535 5.7.8 Username and Password not accepted")
        return result

    async def auth_EXTERNAL(self, server, args):
        # RFC 4422 appendix A: the identity is the certificate's; "=" asks for no other.
        certified = server.transport.get_extra_info("peercert")
        if not certified or len(args) < 2 or args[1] != "=":
            return AuthResult(success=False, handled=False, message="535 5.7.8 no certificate to log in with")
        return AuthResult(success=True, handled=False)

    async def auth_CRAM__MD5(self, server, args):
        return AuthResult(success=False, handled=False)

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


class KeepMessagesOfferingRequireTls(KeepMessages):
    """Offers REQUIRETLS only inside TLS, as RFC 8689 asks of a server, and
    notes the MAIL FROM parameters of each message it keeps."""

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        if server._tls_protocol:
            responses.insert(len(responses) - 1, "250-REQUIRETLS")
        return responses

    async def handle_DATA(self, server, session, envelope):
        status = await super().handle_DATA(server, session, envelope)
        with open(os.path.join(self.folder, "%04d.mail" % self.count), "w") as f:
            f.write(" ".join(envelope.mail_options) + "\n")
        return status


class RequireTlsSMTP(SMTP):
    """aiosmtpd refuses MAIL FROM parameters it does not know: REQUIRETLS is
    taken off (and kept in the options) before it looks, inside TLS only."""

    async def smtp_MAIL(self, arg):
        if arg and self._tls_protocol and arg.upper().endswith(" REQUIRETLS"):
            arg = arg[:-len(" REQUIRETLS")]
            self.envelope.mail_options.append("REQUIRETLS")
        await super().smtp_MAIL(arg)


class PlainStartController(Controller):
    """Checks that the server runs with a plain connection: the library's own
    check speaks TLS, and fails against a server that offers only old versions."""

    server_class = SMTP

    def _trigger_server(self):
        with socket.create_connection((self.hostname, self.port), 1.0):
            pass

    def factory(self):
        return self.server_class(self.handler, **self.SMTP_kwargs)


TLS_VERSIONS = {"1.0": ssl.TLSVersion.TLSv1, "1.1": ssl.TLSVersion.TLSv1_1,
                "1.2": ssl.TLSVersion.TLSv1_2, "1.3": ssl.TLSVersion.TLSv1_3}


def server_context(cert, key, highest, client_ca=None):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    if client_ca:
        context.verify_mode = ssl.CERT_REQUIRED
        context.load_verify_locations(client_ca)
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
    parser.add_argument("--auth", nargs=2, metavar=("USER", "SECRET"))
    parser.add_argument("--auth-only", action="append")
    parser.add_argument("--auth-reply")
    parser.add_argument("--offer-requiretls", action="store_true")
    parser.add_argument("--client-ca")
    parser.add_argument("--auth-external", action="store_true")
    args = parser.parse_args()
    handler = (KeepMessagesOfferingRequireTls if args.offer_requiretls else KeepMessages)(args.folder)
    handler.close_at_mail = args.close_at_mail
    options = dict(hostname="127.0.0.1", port=args.port, data_size_limit=256 * 1024 * 1024)
    if args.starttls:
        options.update(tls_context=server_context(*args.starttls, args.tls_max, args.client_ca), require_starttls=True)
    if args.tls:
        options.update(ssl_context=server_context(*args.tls, args.tls_max, args.client_ca))
    every = ["PLAIN", "LOGIN", "XOAUTH2", "CRAM-MD5", "EXTERNAL"]
    if not args.auth and not args.auth_external:
        # The handler's own mechanisms stay as they were; EXTERNAL is asked for.
        options.update(auth_exclude_mechanism=["EXTERNAL"])
    if args.auth or args.auth_external:
        if args.auth:
            handler.user, handler.secret = args.auth
        handler.auth_reply = args.auth_reply
        only = (args.auth_only or ["PLAIN", "LOGIN", "XOAUTH2"]) if args.auth else []
        if args.auth_external:
            only = only + ["EXTERNAL"]
        # aiosmtpd counts an implicit-TLS connection as plain text: there AUTH
        # is allowed without its own STARTTLS.
        options.update(authenticator=handler.authenticator, auth_required=True,
                       auth_require_tls=not args.tls,
                       auth_exclude_mechanism=[m for m in every if m not in only])
    controller = PlainStartController(handler, **options)
    if args.offer_requiretls:
        controller.server_class = RequireTlsSMTP
    controller.start()
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    threading.Thread(target=lambda: (sys.stdin.read(), stop.set()), daemon=True).start()
    print("ready", flush=True)
    stop.wait()
    controller.stop()


if __name__ == "__main__":
    main()
