"""HTTPS endpoints on loopback for the WinHTTP form post and signing tests.

Usage: https_form_server.py CERT_FOLDER SIGNER_CERT PORT_FILE
Writes "kind port" lines to PORT_FILE once every port listens, then serves
until it is stopped. Every kind answers the same paths; only "good" has a
certificate the client may trust (localhost, by the test CA):
  good       localhost.pem     wrongname  other.pem     expired  expired.pem
  unknownca  unknown.pem
Paths (all POST):
  /echo          200, the Content-Type line and the body received
  /status/NNN    status NNN with a JSON error body
  /redirect      307 to /echo on the same port (must not be followed)
  /slow          waits 5 s before answering
  /big           200 with 300000 bytes of 'x'
  /verify        body message=B64URL&signature=B64URL: 200 "valid" when the
                 signature is RS256 by SIGNER_CERT's key, else 400 with why
  /bodies        the number of request bodies the other kinds received whole
A further port, "token", is the token endpoint of the native tests
(tests/support/token_endpoint.py) on localhost.pem, with Microsoft
applications registered in tenant "contoso.example": app-secret and
app-wrong-secret with the secret "right-secret", app-pem and app-store with
SIGNER_CERT, and app-delegated with the refresh token "rt-1" (rotated on use).
"""
import base64
import http.server
import os
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

from cryptography import x509
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import padding

KINDS = {"good": "localhost", "wrongname": "other", "expired": "expired", "unknownca": "unknown"}
lock = threading.Lock()
bodies_elsewhere = [0]


def unb64url(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def make_handler(kind, signer):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def answer(self, status, body, headers=()):
            data = body if isinstance(body, bytes) else body.encode()
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length)
            if kind != "good" and len(body) == length and length > 0:
                with lock:
                    bodies_elsewhere[0] += 1
            path = self.path
            if path == "/echo":
                self.answer(200, b"Content-Type: " + self.headers.get("Content-Type", "").encode() + b"\n" + body)
            elif path.startswith("/status/"):
                self.answer(int(path[8:]), '{"error":"invalid_client","error_description":"AADSTS7000215: x"}',
                            [("Content-Type", "application/json")])
            elif path == "/redirect":
                self.answer(307, "", [("Location", "/echo")])
            elif path == "/slow":
                time.sleep(5)
                self.answer(200, "late")
            elif path == "/big":
                self.answer(200, b"x" * 300000)
            elif path == "/verify":
                form = urllib.parse.parse_qs(body.decode())
                try:
                    signer.public_key().verify(unb64url(form["signature"][0]), unb64url(form["message"][0]),
                                               padding.PKCS1v15(), hashes.SHA256())
                    self.answer(200, "valid")
                except (InvalidSignature, KeyError, ValueError) as e:
                    self.answer(400, "invalid: " + type(e).__name__)
            elif path == "/bodies":
                time.sleep(0.3)  # lets a refused connection's handler finish
                with lock:
                    self.answer(200, str(bodies_elsewhere[0]))
            else:
                self.answer(404, "no such path")

    return Handler


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that refuses the certificate drops the connection


def main():
    folder, signer_path, port_file = sys.argv[1:4]
    with open(signer_path, "rb") as f:
        signer = x509.load_pem_x509_certificate(f.read())
    lines = []
    for kind, cert in KINDS.items():
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(folder, cert + ".pem"), os.path.join(folder, cert + ".key"))
        server = Server(("127.0.0.1", 0), make_handler(kind, signer))
        server.socket = context.wrap_socket(server.socket, server_side=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        lines.append("%s %d\n" % (kind, server.server_address[1]))
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
    from token_endpoint import TokenEndpoint
    endpoint = TokenEndpoint(os.path.join(folder, "localhost.pem"), os.path.join(folder, "localhost.key"))
    for client in ("app-secret", "app-wrong-secret"):
        endpoint.microsoft_app("contoso.example", client, secret="right-secret")
    for client in ("app-pem", "app-store"):
        endpoint.microsoft_app("contoso.example", client, certificate=signer)
    endpoint.microsoft_refresh("contoso.example", "app-delegated", "rt-1")
    endpoint.start()
    lines.append("token %d\n" % endpoint.server.server_address[1])
    with open(port_file + ".tmp", "w") as f:
        f.writelines(lines)
    os.rename(port_file + ".tmp", port_file)
    threading.Event().wait()


if __name__ == "__main__":
    main()
