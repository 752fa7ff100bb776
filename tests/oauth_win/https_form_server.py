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
  /token         a token endpoint as Microsoft's answers: client credentials
                 with the secret "right-secret" or with an RS256 assertion by
                 SIGNER_CERT's key (x5t#S256, aud, iss = sub, nbf, exp
                 checked), and the refresh token "rt-1", which it rotates to
                 "rt-2"; the wrong secret gets AADSTS7000215
"""
import base64
import hashlib
import http.server
import json
import os
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

from cryptography import x509
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding

KINDS = {"good": "localhost", "wrongname": "other", "expired": "expired", "unknownca": "unknown"}
lock = threading.Lock()
bodies_elsewhere = [0]


def unb64url(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def token_answer(form, signer, port):
    """(status, JSON body) for a token request."""
    def refusal(status, error, description):
        return status, {"error": error, "error_description": description, "error_codes": [0]}
    grant = form.get("grant_type", "")
    client = form.get("client_id", "")
    granted = {"token_type": "Bearer", "expires_in": 3599, "access_token": "at-" + grant + "-for-" + client}
    if grant == "client_credentials" and "client_secret" in form:
        if form["client_secret"] != "right-secret":
            return refusal(401, "invalid_client", "AADSTS7000215: Invalid client secret provided.\r\nTrace ID: 1")
        return 200, granted
    if grant == "client_credentials" and "client_assertion" in form:
        try:
            head, claims, signature = form["client_assertion"].split(".")
            signer.public_key().verify(unb64url(signature), (head + "." + claims).encode(), padding.PKCS1v15(),
                                       hashes.SHA256())
            header = json.loads(unb64url(head))
            body = json.loads(unb64url(claims))
        except (InvalidSignature, ValueError) as e:
            return refusal(401, "invalid_client", "AADSTS700027: assertion refused: " + type(e).__name__)
        der = signer.public_bytes(serialization.Encoding.DER)
        expected_x5t = base64.urlsafe_b64encode(hashlib.sha256(der).digest()).rstrip(b"=").decode()
        now = time.time()
        problems = [what for what, ok in (
            ("alg", header.get("alg") == "RS256"),
            ("x5t#S256", header.get("x5t#S256") == expected_x5t),
            ("aud", body.get("aud") == "https://localhost:%d/token" % port),
            ("iss", body.get("iss") == client),
            ("sub", body.get("sub") == client),
            ("nbf", body.get("nbf", now + 1) <= now + 60),
            ("exp", now < body.get("exp", 0) <= now + 900),
            ("form", form.get("client_assertion_type") == "urn:ietf:params:oauth:grant-type:jwt-bearer"),
        ) if not ok]
        if problems:
            return refusal(401, "invalid_client", "AADSTS700027: wrong " + ", ".join(problems))
        return 200, granted
    if grant == "refresh_token":
        if form.get("refresh_token") != "rt-1":
            return refusal(400, "invalid_grant", "AADSTS70008: The refresh token has expired.")
        return 200, dict(granted, refresh_token="rt-2")
    return refusal(400, "unsupported_grant_type", "AADSTS70003: unsupported grant")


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
            elif path == "/token":
                form = {k: v[0] for k, v in urllib.parse.parse_qs(body.decode()).items()}
                status, answer = token_answer(form, signer, self.server.server_address[1])
                self.answer(status, json.dumps(answer), [("Content-Type", "application/json")])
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
    with open(port_file + ".tmp", "w") as f:
        f.writelines(lines)
    os.rename(port_file + ".tmp", port_file)
    threading.Event().wait()


if __name__ == "__main__":
    main()
