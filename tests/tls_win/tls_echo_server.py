"""TLS servers on loopback for the Schannel channel tests, one port per kind.

Usage: tls_echo_server.py CERT_FOLDER PORT_FILE
Writes "kind port" lines to PORT_FILE once every port listens, then serves
until it is stopped. Every TLS kind speaks TLS 1.2 (what Wine's Schannel
speaks), sends a greeting right after the handshake in the same write as the
server's Finished, as an implicit-TLS mail server does, then:
  good, selfsigned, other, expired, future, unknownca, cnonly, partialwildcard,
  address, dnsaddress  echo every byte until the client's close_notify, and
      answer it with their own
  closing   end the session with a close_notify in that same write
  garbage   no TLS at all: a plaintext line instead of a ServerHello
  tls11     TLS 1.1 at most, which the client must refuse
  clientauth  requires a client certificate from the test CA; its greeting
      names the certificate's common name ("220 hello NAME"), then it echoes
"""
import os
import socket
import ssl
import sys
import threading
import warnings

GREETING = b"220 localhost ESMTP ready\r\n"
IDLE_LIMIT_S = 30
READ_SIZE = 65536

KINDS = {
    "good": ("localhost", "echo"),
    "selfsigned": ("selfsigned", "echo"),
    "other": ("other", "echo"),
    "expired": ("expired", "echo"),
    "future": ("future", "echo"),
    "unknownca": ("unknown", "echo"),
    "cnonly": ("cn-only", "echo"),
    "partialwildcard": ("partial-wildcard", "echo"),
    "address": ("address", "echo"),
    "dnsaddress": ("dns-address", "echo"),
    "closing": ("localhost", "close"),
    "garbage": (None, "garbage"),
    "tls11": ("localhost", "echo"),
    "clientauth": ("localhost", "whoami"),
}


def make_context(folder, cert, kind):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, cert + ".pem"), os.path.join(folder, cert + ".key"))
    if kind == "tls11":
        # Python warns that these versions are deprecated: refusing them is the point.
        warnings.simplefilter("ignore", DeprecationWarning)
        context.minimum_version = ssl.TLSVersion.TLSv1
        context.maximum_version = ssl.TLSVersion.TLSv1_1
        context.set_ciphers("DEFAULT:@SECLEVEL=0")
    else:
        context.minimum_version = ssl.TLSVersion.TLSv1_2
        context.maximum_version = ssl.TLSVersion.TLSv1_2
    if kind == "clientauth":
        context.verify_mode = ssl.CERT_REQUIRED
        context.load_verify_locations(os.path.join(folder, "ca.pem"))
    return context


def common_name(tls):
    for entry in tls.getpeercert().get("subject", ()):
        for key, value in entry:
            if key == "commonName":
                return value.encode()
    return b"?"



class Session:
    """One TLS session over memory buffers, so that what the server writes
    after the handshake can leave in one send with the handshake's end."""

    def __init__(self, conn, context):
        self.conn = conn
        self.incoming = ssl.MemoryBIO()
        self.outgoing = ssl.MemoryBIO()
        self.tls = context.wrap_bio(self.incoming, self.outgoing, server_side=True)

    def flush(self):
        data = self.outgoing.read()
        if data:
            self.conn.sendall(data)

    def fill(self):
        data = self.conn.recv(READ_SIZE)
        if not data:
            return False
        self.incoming.write(data)
        return True

    def handshake(self):
        while True:
            try:
                self.tls.do_handshake()
                return True
            except ssl.SSLWantReadError:
                self.flush()
                if not self.fill():
                    return False
            except ssl.SSLError:
                self.flush()  # the alert that tells the client why
                raise

    def close_notify(self):
        try:
            self.tls.unwrap()
        except (ssl.SSLWantReadError, ssl.SSLError):
            pass

    def echo(self):
        while self.fill():
            while True:
                try:
                    chunk = self.tls.read(READ_SIZE)
                except ssl.SSLWantReadError:
                    break
                if not chunk:  # the client's close_notify
                    self.close_notify()
                    self.flush()
                    return
                self.tls.write(chunk)
            self.flush()


def serve(conn, context, mode):
    with conn:
        conn.settimeout(IDLE_LIMIT_S)
        try:
            if mode == "garbage":
                conn.recv(READ_SIZE)
                conn.sendall(b"220 plain text, no TLS here\r\n")
                return
            session = Session(conn, context)
            if not session.handshake():
                return
            if mode == "whoami":
                session.tls.write(b"220 hello " + common_name(session.tls) + b"\r\n")
                mode = "echo"
            else:
                session.tls.write(GREETING)
            if mode == "close":
                session.close_notify()
            session.flush()
            if mode == "echo":
                session.echo()
        except (OSError, ssl.SSLError):
            pass


def listen(listener, context, mode):
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, context, mode), daemon=True).start()


def main():
    folder, port_file = sys.argv[1], sys.argv[2]
    lines = []
    for kind, (cert, mode) in KINDS.items():
        context = make_context(folder, cert, kind) if cert else None
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(16)
        lines.append("%s %d\n" % (kind, listener.getsockname()[1]))
        threading.Thread(target=listen, args=(listener, context, mode), daemon=True).start()
    temporary = port_file + ".part"
    with open(temporary, "w") as out:
        out.writelines(lines)
    os.replace(temporary, port_file)
    threading.Event().wait()


if __name__ == "__main__":
    main()
