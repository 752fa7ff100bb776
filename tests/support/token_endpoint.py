"""A local OAuth 2.0 token endpoint over HTTPS for the tests, answering as
Microsoft's identity platform and Google's do: form-encoded POSTs, their JSON
tokens and their JSON errors (Microsoft's with AADSTS codes). Client
assertions and service account assertions are checked as those endpoints
check them (RS256 signature by python3-cryptography, thumbprints, audience,
issuer, subject, lifetime).

    endpoint = TokenEndpoint(cert_pem, key_pem)   # the server's TLS certificate
    endpoint.microsoft_app(...) / .microsoft_refresh(...) / .google_client(...) / .google_service_account(...)
    endpoint.start(); url = endpoint.url("/tenant-id/oauth2/v2.0/token"); ...; endpoint.stop()

Every request is kept in endpoint.requests (path and form fields); issued
access tokens in endpoint.issued, which the test's SMTP server accepts.
"""
import base64
import hashlib
import http.server
import json
import os
import secrets
import ssl
import threading
import time
import urllib.parse

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding

JWT_BEARER = "urn:ietf:params:oauth:grant-type:jwt-bearer"
MS_APP_SCOPE = "https://outlook.office365.com/.default"
GOOGLE_SCOPE = "https://mail.google.com/"


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def unb64url(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


class Refusal(Exception):
    def __init__(self, status, body):
        super().__init__(body.get("error"))
        self.status = status
        self.body = body


def aad_error(status, error, code, text):
    return Refusal(status, {"error": error, "error_description": "AADSTS%d: %s\r\nTrace ID: 0000\r\nTimestamp: now" %
                            (code, text), "error_codes": [code], "trace_id": "0000", "correlation_id": "1111"})


def verify_jwt(assertion, public_key):
    """The header and claims of an RS256 JWT whose signature public_key verifies."""
    parts = assertion.split(".")
    if len(parts) != 3:
        raise ValueError("not a JWT")
    public_key.verify(unb64url(parts[2]), (parts[0] + "." + parts[1]).encode(), padding.PKCS1v15(), hashes.SHA256())
    header = json.loads(unb64url(parts[0]))
    if header.get("alg") != "RS256" or header.get("typ") != "JWT":
        raise ValueError("header %r" % header)
    return header, json.loads(unb64url(parts[1]))


class TokenEndpoint:
    def __init__(self, cert, key):
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(cert, key)
        self.lock = threading.Lock()
        self.requests = []
        self.issued = set()      # every access token handed out
        self.assertions = []     # every assertion received (to search outputs for)
        self.jtis = set()
        self.tenants = {}        # tenant -> {client_id: app}
        self.refresh = {}        # refresh token -> (client_id, rotates)
        self.google_clients = {}  # client_id -> secret
        self.service_accounts = {}  # client_email -> (public key, key id, mailboxes, delegated scopes)
        self.lifetime = 3599
        self.device_codes = {}   # device code -> [client_id, polls still pending]
        self.pending_polls = 2
        self.claims = {}          # claims that replace (None: remove) those of the Microsoft tokens issued
        self.codes = {}           # authorization code -> (client_id, code_challenge, redirect_uri)

    # Registration -------------------------------------------------------
    def microsoft_app(self, tenant, client_id, secret=None, certificate=None, expired_secret=False):
        self.tenants.setdefault(tenant, {})[client_id] = dict(secret=secret, certificate=certificate,
                                                              expired_secret=expired_secret)

    def microsoft_refresh(self, tenant, client_id, refresh_token):
        self.tenants.setdefault(tenant, {}).setdefault(client_id, dict(secret=None, certificate=None,
                                                                       expired_secret=False))
        self.refresh[refresh_token] = (client_id, True)

    def google_client(self, client_id, secret, refresh_token):
        self.google_clients[client_id] = secret
        self.refresh[refresh_token] = (client_id, False)

    def google_code(self, client_id, secret, code, challenge, redirect_uri):
        """An authorization code Google's sign-in page handed to the browser
        for a PKCE challenge (S256) and a redirect URI; it is good once."""
        self.google_clients[client_id] = secret
        with self.lock:
            self.codes[code] = (client_id, challenge, redirect_uri)

    def google_service_account(self, email, public_key, key_id, mailboxes, scopes):
        self.service_accounts[email] = (public_key, key_id, set(mailboxes), set(scopes))

    # Server -------------------------------------------------------------
    def start(self):
        endpoint = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                fields = dict(urllib.parse.parse_qsl(self.rfile.read(length).decode(), keep_blank_values=True))
                with endpoint.lock:
                    endpoint.requests.append(dict(path=self.path, fields=fields,
                                                  content_type=self.headers.get("Content-Type", "")))
                try:
                    status, body = 200, endpoint.answer(self.path, fields)
                except Refusal as refusal:
                    status, body = refusal.status, refusal.body
                data = json.dumps(body).encode()
                self.send_response(status)
                self.send_header("Content-Type", "application/json; charset=utf-8")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.socket = self.context.wrap_socket(self.server.socket, server_side=True)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.server.shutdown()
        self.server.server_close()

    def url(self, path):
        return "https://localhost:%d%s" % (self.server.server_address[1], path)

    def count(self):
        with self.lock:
            return len(self.requests)

    # Answers ------------------------------------------------------------
    def answer(self, path, fields):
        if path == "/token":
            return self.google(path, fields)
        parts = path.strip("/").split("/")
        if len(parts) == 4 and parts[1:] == ["oauth2", "v2.0", "token"]:
            return self.microsoft(parts[0], path, fields)
        if len(parts) == 4 and parts[1:] == ["oauth2", "v2.0", "devicecode"]:
            return self.device_code(parts[0], fields)
        raise Refusal(404, {"error": "not_found"})

    def issue(self, token, refresh=None, scope=None):
        with self.lock:
            self.issued.add(token)
        body = {"token_type": "Bearer", "expires_in": self.lifetime, "ext_expires_in": self.lifetime,
                "access_token": token}
        if refresh:
            body["refresh_token"] = refresh
        if scope:
            body["scope"] = scope
        return body

    def microsoft_token(self, tenant, client_id, claims):
        now = int(time.time())
        payload = dict(aud="https://outlook.office365.com", iss="https://sts.windows.net/%s/" % tenant, tid=tenant,
                       appid=client_id, iat=now, nbf=now, exp=now + self.lifetime, oid=secrets.token_hex(16),
                       uti=secrets.token_urlsafe(600), **claims)
        for name, value in self.claims.items():
            if value is None:
                payload.pop(name, None)
            else:
                payload[name] = value
        header = {"typ": "JWT", "alg": "RS256", "x5t": b64url(os.urandom(20))}
        return ".".join([b64url(json.dumps(header).encode()), b64url(json.dumps(payload).encode()),
                         b64url(os.urandom(256))])

    def microsoft(self, tenant, path, fields):
        if tenant not in self.tenants and tenant != "organizations":
            raise aad_error(400, "invalid_request", 90002, "Tenant '%s' not found." % tenant)
        apps = self.tenants.get(tenant) or {k: v for t in self.tenants.values() for k, v in t.items()}
        client_id = fields.get("client_id", "")
        if client_id not in apps:
            raise aad_error(400, "unauthorized_client", 700016,
                            "Application with identifier '%s' was not found in the directory." % client_id)
        app = apps[client_id]
        grant = fields.get("grant_type")
        if grant == "client_credentials":
            if fields.get("scope") != MS_APP_SCOPE:
                raise aad_error(400, "invalid_scope", 1002012, "The provided value for scope is not valid.")
            if "client_assertion" in fields:
                self.check_client_assertion(fields, app, self.url(path))
            elif fields.get("client_secret") != app["secret"] or app["secret"] is None:
                raise aad_error(401, "invalid_client", 7000215, "Invalid client secret provided. Ensure the secret "
                                "being sent in the request is the client secret value, not the client secret ID.")
            elif app["expired_secret"]:
                raise aad_error(401, "invalid_client", 7000222, "The provided client secret keys are expired.")
            return self.issue(self.microsoft_token(tenant, client_id, dict(roles=["SMTP.SendAsApp"])))
        if grant == "refresh_token":
            old = fields.get("refresh_token", "")
            with self.lock:
                known = self.refresh.get(old)
                if not known or known[0] != client_id:
                    raise aad_error(400, "invalid_grant", 70008, "The provided authorization code or refresh token "
                                    "has expired due to inactivity.")
                if "SMTP.Send" not in fields.get("scope", ""):
                    raise aad_error(400, "invalid_scope", 70011, "The provided value for scope is not valid.")
                new = "M.R3_" + secrets.token_urlsafe(48)
                del self.refresh[old]
                self.refresh[new] = known
            return self.issue(self.microsoft_token(tenant, client_id, dict(scp="SMTP.Send", upn="mailbox")), new)
        if grant == "urn:ietf:params:oauth:grant-type:device_code":
            return self.poll_device_code(tenant, client_id, fields.get("device_code", ""))
        raise Refusal(400, {"error": "unsupported_grant_type", "error_description": "AADSTS70003: grant"})

    def device_code(self, tenant, fields):
        """Microsoft's device code endpoint; the token endpoint then answers
        authorization_pending self.pending_polls times before the tokens."""
        if fields.get("client_id") not in self.tenants.get(tenant, {}):
            raise aad_error(400, "unauthorized_client", 700016, "Application not found in the directory.")
        code = "DC_" + secrets.token_urlsafe(24)
        with self.lock:
            self.device_codes[code] = [fields["client_id"], self.pending_polls]
        return {"device_code": code, "user_code": "ABCD-EFGH", "verification_uri": "https://microsoft.com/devicelogin",
                "expires_in": 900, "interval": 1,
                "message": "To sign in, use a web browser to open the page https://microsoft.com/devicelogin "
                           "and enter the code ABCD-EFGH to authenticate."}

    def poll_device_code(self, tenant, client_id, code):
        with self.lock:
            known = self.device_codes.get(code)
            if not known or known[0] != client_id:
                raise aad_error(400, "invalid_grant", 70000, "The device code is not valid.")
            if known[1] > 0:
                known[1] -= 1
                raise aad_error(400, "authorization_pending", 70016, "OAuth 2.0 device flow error. Authorization is pending.")
            del self.device_codes[code]
            refresh = "M.R3_" + secrets.token_urlsafe(48)
            self.refresh[refresh] = (client_id, True)
        return self.issue(self.microsoft_token(tenant, client_id, dict(scp="SMTP.Send", upn="mailbox")), refresh)

    def check_client_assertion(self, fields, app, audience):
        assertion = fields["client_assertion"]
        with self.lock:
            self.assertions.append(assertion)
        if fields.get("client_assertion_type") != JWT_BEARER or app["certificate"] is None:
            raise aad_error(401, "invalid_client", 700027, "Client assertion failed signature validation.")
        certificate = app["certificate"]
        der = certificate.public_bytes(serialization.Encoding.DER)
        try:
            header, claims = verify_jwt(assertion, certificate.public_key())
        except Exception as e:
            raise aad_error(401, "invalid_client", 700027, "Client assertion failed signature validation: %s" % e)
        now = time.time()
        problems = []
        if header.get("x5t#S256") != b64url(hashlib.sha256(der).digest()):
            problems.append("x5t#S256")
        if header.get("x5t") != b64url(hashlib.sha1(der).digest()):
            problems.append("x5t")
        if claims.get("aud") != audience:
            problems.append("aud %r" % claims.get("aud"))
        if claims.get("iss") != fields["client_id"] or claims.get("sub") != fields["client_id"]:
            problems.append("iss/sub")
        if not claims.get("jti") or claims["jti"] in self.jtis:
            problems.append("jti")
        if not (claims.get("nbf", now + 99) <= now + 5 and now < claims.get("exp", 0) <= now + 600):
            problems.append("nbf/exp")
        if problems:
            raise aad_error(401, "invalid_client", 700024, "Client assertion is not valid: " + ", ".join(problems))
        self.jtis.add(claims["jti"])

    def google(self, path, fields):
        grant = fields.get("grant_type")
        if grant == "refresh_token":
            known = self.refresh.get(fields.get("refresh_token", ""))
            client_id = fields.get("client_id", "")
            if self.google_clients.get(client_id) != fields.get("client_secret"):
                raise Refusal(401, {"error": "invalid_client", "error_description": "The OAuth client was not found."})
            if not known or known[0] != client_id:
                raise Refusal(400, {"error": "invalid_grant", "error_description": "Token has been expired or revoked."})
            return self.issue("ya29." + secrets.token_urlsafe(120), scope=GOOGLE_SCOPE)
        if grant == "authorization_code":
            client_id = fields.get("client_id", "")
            if self.google_clients.get(client_id) != fields.get("client_secret"):
                raise Refusal(401, {"error": "invalid_client", "error_description": "The OAuth client was not found."})
            with self.lock:
                known = self.codes.pop(fields.get("code", ""), None)
            verifier = fields.get("code_verifier", "")
            if not known or known[0] != client_id:
                raise Refusal(400, {"error": "invalid_grant", "error_description": "Malformed auth code."})
            if not (43 <= len(verifier) <= 128) or b64url(hashlib.sha256(verifier.encode()).digest()) != known[1]:
                raise Refusal(400, {"error": "invalid_grant", "error_description": "Invalid code verifier."})
            if fields.get("redirect_uri") != known[2]:
                raise Refusal(400, {"error": "redirect_uri_mismatch", "error_description": "Bad Request"})
            refresh = "1//0g" + secrets.token_urlsafe(64)
            with self.lock:
                self.refresh[refresh] = (client_id, False)
            return dict(self.issue("ya29." + secrets.token_urlsafe(120), scope=GOOGLE_SCOPE), refresh_token=refresh)
        if grant == JWT_BEARER:
            assertion = fields.get("assertion", "")
            with self.lock:
                self.assertions.append(assertion)
            try:
                unverified = json.loads(unb64url(assertion.split(".")[1]))
                public_key, key_id, mailboxes, scopes = self.service_accounts[unverified["iss"]]
                header, claims = verify_jwt(assertion, public_key)
            except Exception:
                raise Refusal(400, {"error": "invalid_grant", "error_description": "Invalid JWT Signature."})
            now = time.time()
            if header.get("kid") != key_id or claims.get("aud") != self.url(path) or \
                    not (claims.get("iat", 0) <= now + 5 and now < claims.get("exp", 0) <= claims["iat"] + 3600):
                raise Refusal(400, {"error": "invalid_grant", "error_description": "Invalid JWT: claims"})
            if claims.get("sub") not in mailboxes:
                raise Refusal(400, {"error": "invalid_grant", "error_description": "Invalid email or User ID"})
            if claims.get("scope") not in scopes:
                raise Refusal(401, {"error": "unauthorized_client", "error_description": "Client is unauthorized to "
                              "retrieve access tokens using this method, or client not authorized for any of the "
                              "scopes requested."})
            return self.issue("ya29.c." + secrets.token_urlsafe(120))
        raise Refusal(400, {"error": "unsupported_grant_type", "error_description": "Invalid grant_type: %s" % grant})
