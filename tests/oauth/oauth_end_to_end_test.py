#!/usr/bin/python3
"""smtpqel obtains its OAuth 2.0 tokens itself, end to end: a local HTTPS token
endpoint that answers as Microsoft's and Google's do (tests/support/
token_endpoint.py, which checks the signed assertions) and aiosmtpd with
STARTTLS, whose XOAUTH2 login takes only tokens that endpoint issued. Each
grant; the cache file (a second process asks nothing); a refused token
renewed once; the refresh token rotated in its file; the endpoint's errors
with their hints; and no secret, assertion or token in any output.

Usage: oauth_end_to_end_test.py PATH-TO-SMTPQEL SOURCE-DIR [TEST-NAME...]
With SMTPQEL_PROTECTED_FILES=1 (smtpqel.exe under Wine) a refresh token file
that smtpqel wrote is protected for the user (DPAPI), not clear text.
"""
import base64
import datetime
import json
import os
import shutil
import socket
import ssl
import stat
import subprocess
import sys
import tempfile
import threading
import unittest
import urllib.parse
import urllib.request

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import MISSING, SMTP, AuthResult
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.x509.oid import NameOID

SMTPQEL = None
SOURCE = None
CERTS = None
RUN_LIMIT = 60
PROTECTED_FILES = os.environ.get("SMTPQEL_PROTECTED_FILES") == "1"
TENANT = "0d2c6c8e-5a1b-4c3d-9e7f-0123456789ab"
CLIENT_ID = "6731de76-14a6-49ae-97bc-6eba6914391e"
CLIENT_SECRET = "Qx8~client-SECRET-value.k3"
MAILBOX = "reports@example.org"
GOOGLE_CLIENT = "1234-apps.googleusercontent.com"
GOOGLE_SECRET = "GOCSPX-google-secret-9z"
XOAUTH2_ERROR = b'{"status":"401","schemes":"bearer","scope":"https://outlook.office.com/SMTP.Send"}'


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def rsa_key():
    return rsa.generate_private_key(public_exponent=65537, key_size=2048)


def self_signed(key, name):
    subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, name)])
    now = datetime.datetime.now(datetime.timezone.utc)
    return (x509.CertificateBuilder().subject_name(subject).issuer_name(subject).public_key(key.public_key())
            .serial_number(x509.random_serial_number()).not_valid_before(now - datetime.timedelta(days=1))
            .not_valid_after(now + datetime.timedelta(days=30)).sign(key, hashes.SHA256()))


def pkcs8(key):
    return key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                             serialization.NoEncryption()).decode()


def read(path):
    with open(path) as f:
        return f.read()


def write_private(path, text, mode=0o600):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)
    return path


class Mailbox:
    """The SMTP side: XOAUTH2 in both forms (the response on the AUTH line or
    after an empty 334), a JSON error challenge for a token it does not take."""

    def __init__(self, endpoint, user):
        self.endpoint = endpoint
        self.user = user
        self.refused_tokens = set()
        self.refuse_all = False
        self.final_reply = None
        self.logins = []    # (form, user, token)
        self.sessions = 0
        self.messages = []

    @staticmethod
    def authenticator(server, session, envelope, mechanism, data):
        return AuthResult(success=False, handled=False)

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        self.sessions += 1
        session.host_name = hostname
        return responses

    async def auth_XOAUTH2(self, server, args):
        if len(args) >= 2:
            form, blob = "inline", base64.b64decode(args[1])
        else:
            form, blob = "after 334", await server.challenge_auth("")
            if blob is MISSING:
                return AuthResult(success=False, handled=True)
        fields = blob.split(b"\x01")
        user = fields[0][len(b"user="):].decode()
        token = fields[1][len(b"auth=Bearer "):].decode() if len(fields) > 1 else ""
        self.logins.append((form, user, token))
        if self.final_reply:
            return AuthResult(success=False, handled=False, message=self.final_reply)
        if user != self.user or token not in self.endpoint.issued or token in self.refused_tokens or self.refuse_all:
            answer = await server.challenge_auth(XOAUTH2_ERROR)
            if answer not in (b"", MISSING):
                return AuthResult(success=False, handled=False, message="501 5.5.2 the error challenge takes an empty line")
            return AuthResult(success=False, handled=False, message="535 5.7.8 Username and Password not accepted")
        return AuthResult(success=True, handled=False)

    async def handle_DATA(self, server, session, envelope):
        self.messages.append(envelope.original_content)
        return "250 Message accepted"


class LongLineSMTP(SMTP):
    """aiosmtpd reads every line, an AUTH response after a 334 too, with a
    limit of 1001 bytes, below the size of Microsoft's tokens; the command
    line keeps its 512 octets, so an AUTH line with such a token is still refused."""
    line_length_limit = 8192


class MailboxController(Controller):
    def factory(self):
        return LongLineSMTP(self.handler, **self.SMTP_kwargs)


class OAuthEndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.app_key = rsa_key()
        cls.app_certificate = self_signed(cls.app_key, "smtpqel test application")
        cls.account_key = rsa_key()

    def setUp(self):
        from token_endpoint import TokenEndpoint
        self.folder = tempfile.mkdtemp(prefix="oauth-e2e-")
        self.endpoint = TokenEndpoint(os.path.join(CERTS, "localhost.pem"), os.path.join(CERTS, "localhost.key"))
        self.endpoint.start()
        self.addCleanup(self.endpoint.stop)
        self.mailbox = Mailbox(self.endpoint, MAILBOX)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(CERTS, "localhost.pem"), os.path.join(CERTS, "localhost.key"))
        self.port = free_port()
        self.smtp = MailboxController(self.mailbox, hostname="127.0.0.1", port=self.port, tls_context=context,
                               require_starttls=True, authenticator=self.mailbox.authenticator, auth_required=True,
                               auth_exclude_mechanism=["PLAIN", "LOGIN"])
        self.smtp.start()
        self.addCleanup(self.smtp.stop)
        self.cache = os.path.join(self.folder, "cache")
        self.outputs = []
        self.secrets = [CLIENT_SECRET, GOOGLE_SECRET]

    def tearDown(self):
        # Every output of the test, searched for every secret it involved.
        searched = self.secrets + sorted(self.endpoint.issued) + self.endpoint.assertions + \
            list(self.endpoint.refresh) + [pkcs8(self.app_key).splitlines()[1], pkcs8(self.account_key).splitlines()[1]]
        for token in sorted(self.endpoint.issued):
            searched.append(base64.b64encode(("user=%s\x01auth=Bearer %s\x01\x01" % (MAILBOX, token)).encode()).decode())
        for name, text in self.outputs:
            for secret in searched:
                self.assertNotIn(secret, text, "a secret in " + name)

    # Helpers -------------------------------------------------------------
    def file(self, name, text, mode=0o600):
        return write_private(os.path.join(self.folder, name), text, mode)

    def send(self, *oauth, user=MAILBOX, cache=None, expect=0):
        log = os.path.join(self.folder, "session-%d.log" % len(self.outputs))
        args = [SMTPQEL, "--server", "localhost:%d" % self.port, "--tls", "starttls",
                "--cacert", os.path.join(CERTS, "ca.pem"), "--from", MAILBOX, "--to", "bob@example.org",
                "--subject", "OAuth", "--body", "Sent with a token smtpqel fetched.", "--user", user,
                "--log", log, "-v"] + list(oauth)
        env = dict(os.environ, XDG_CACHE_HOME=cache or self.cache)
        result = subprocess.run(args, input=b"", capture_output=True, timeout=RUN_LIMIT, env=env)
        stderr = result.stderr.decode(errors="replace")
        logged = ""
        if os.path.exists(log):
            with open(log, errors="replace") as f:
                logged = f.read()
        self.outputs += [("stdout", result.stdout.decode(errors="replace")), ("stderr", stderr), ("--log", logged)]
        self.assertEqual(result.returncode, expect, stderr)
        return stderr, logged

    def microsoft_secret(self, *more):
        self.endpoint.microsoft_app(TENANT, CLIENT_ID, secret=CLIENT_SECRET)
        return ["--oauth2-provider", "Microsoft", "--oauth2-tenant", TENANT, "--oauth2-client-id", CLIENT_ID,
                "--oauth2-client-secret-file", self.file("secret", CLIENT_SECRET + "\n"),
                "--oauth2-token-url", self.endpoint.url("/%s/oauth2/v2.0/token" % TENANT)] + list(more)

    def requests(self):
        return [r["fields"] for r in self.endpoint.requests]

    def assert_delivered_with_issued_token(self, form):
        self.assertEqual(len(self.mailbox.messages), 1)
        last = self.mailbox.logins[-1]
        self.assertEqual(last[:2], (form, MAILBOX))
        self.assertIn(last[2], self.endpoint.issued)

    # Grants --------------------------------------------------------------
    def test_client_credentials_with_a_secret(self):
        stderr, logged = self.send(*self.microsoft_secret())
        fields = self.requests()
        self.assertEqual(len(fields), 1)
        self.assertEqual(fields[0], dict(grant_type="client_credentials", client_id=CLIENT_ID,
                                         client_secret=CLIENT_SECRET, scope="https://outlook.office365.com/.default"))
        self.assertEqual(self.endpoint.requests[0]["content_type"], "application/x-www-form-urlencoded")
        # Microsoft's tokens pass the 512 octets of an AUTH line: the response goes after the 334.
        self.assert_delivered_with_issued_token("after 334")
        self.assertGreater(len(self.mailbox.logins[-1][2]), 1500)
        line = "OAuth token request to %s (client credentials with a secret): HTTP 200, token valid 3599 s" % \
            self.endpoint.url("/%s/oauth2/v2.0/token" % TENANT)
        self.assertIn(line, logged)
        self.assertIn(line, stderr)

    def test_client_credentials_with_a_certificate(self):
        self.endpoint.microsoft_app(TENANT, CLIENT_ID, certificate=self.app_certificate)
        pem = pkcs8(self.app_key) + self.app_certificate.public_bytes(serialization.Encoding.PEM).decode()
        url = self.endpoint.url("/%s/oauth2/v2.0/token" % TENANT)
        self.send("--oauth2-provider", "microsoft", "--oauth2-tenant", TENANT, "--oauth2-client-id", CLIENT_ID,
                  "--oauth2-certificate", self.file("app.pem", pem), "--oauth2-token-url", url)
        (fields,) = self.requests()
        self.assertNotIn("client_secret", fields)
        self.assertEqual(fields["client_assertion_type"], "urn:ietf:params:oauth:grant-type:jwt-bearer")
        # The endpoint verified the signature, the thumbprints and the claims; a refusal would have failed the send.
        self.assertEqual(len(self.endpoint.jtis), 1)
        self.assert_delivered_with_issued_token("after 334")

    def test_certificate_file_without_its_certificate_is_refused_before_any_request(self):
        self.endpoint.microsoft_app(TENANT, CLIENT_ID, certificate=self.app_certificate)
        stderr, _ = self.send("--oauth2-provider", "microsoft", "--oauth2-tenant", TENANT,
                              "--oauth2-client-id", CLIENT_ID, "--oauth2-certificate", self.file("key.pem", pkcs8(self.app_key)),
                              "--oauth2-token-url", self.endpoint.url("/%s/oauth2/v2.0/token" % TENANT), expect=5)
        self.assertIn("--oauth2-certificate", stderr)
        self.assertIn("no certificate", stderr)
        self.assertEqual(self.endpoint.count(), 0)
        self.assertEqual(self.mailbox.sessions, 0)

    def test_microsoft_refresh_token_rotates_in_its_file_keeping_its_mode(self):
        self.endpoint.microsoft_refresh("organizations", CLIENT_ID, "M.R3_first-refresh-token")
        refresh_file = self.file("refresh", "M.R3_first-refresh-token\n", 0o400)
        # No tenant: delegated grants go to "organizations".
        url = self.endpoint.url("/organizations/oauth2/v2.0/token")
        args = ["--oauth2-provider", "microsoft", "--oauth2-client-id", CLIENT_ID, "--oauth2-refresh-token-file",
                refresh_file, "--oauth2-token-url", url]
        stderr, _ = self.send(*args)
        (fields,) = self.requests()
        self.assertEqual(fields, dict(grant_type="refresh_token", client_id=CLIENT_ID,
                                      refresh_token="M.R3_first-refresh-token",
                                      scope="https://outlook.office.com/SMTP.Send offline_access"))
        (current,) = self.endpoint.refresh
        self.assertNotEqual(current, "M.R3_first-refresh-token")
        self.assertEqual(read(refresh_file), current)
        self.assertEqual(stat.S_IMODE(os.stat(refresh_file).st_mode), 0o400)
        self.assertIn("OAuth refresh token renewed in " + refresh_file, stderr)
        self.assert_delivered_with_issued_token("after 334")
        # The renewed token is the one that works next (an empty cache asks again).
        self.send(*args, cache=os.path.join(self.folder, "other-cache"))
        self.assertEqual(self.requests()[1]["refresh_token"], current)
        self.assertEqual(len(self.mailbox.messages), 2)

    def test_google_refresh_token_is_kept_when_not_rotated(self):
        self.endpoint.google_client(GOOGLE_CLIENT, GOOGLE_SECRET, "1//google-refresh-token")
        refresh_file = self.file("refresh", "1//google-refresh-token\n")
        self.send("--oauth2-provider", "google", "--oauth2-client-id", GOOGLE_CLIENT,
                  "--oauth2-client-secret-command", "echo " + GOOGLE_SECRET,
                  "--oauth2-refresh-token-file", refresh_file, "--oauth2-token-url", self.endpoint.url("/token"))
        (fields,) = self.requests()
        self.assertEqual(fields, dict(grant_type="refresh_token", client_id=GOOGLE_CLIENT, client_secret=GOOGLE_SECRET,
                                      refresh_token="1//google-refresh-token", scope="https://mail.google.com/"))
        self.assertEqual(read(refresh_file), "1//google-refresh-token\n")
        # Google's short tokens fit on the AUTH line.
        self.assert_delivered_with_issued_token("inline")

    def service_account(self, delegated=("https://mail.google.com/",)):
        email = "mailer@project.iam.gserviceaccount.com"
        self.endpoint.google_service_account(email, self.account_key.public_key(), "kid-0001", [MAILBOX], delegated)
        key = dict(type="service_account", project_id="project", private_key_id="kid-0001",
                   private_key=pkcs8(self.account_key), client_email=email, client_id="1077",
                   token_uri=self.endpoint.url("/token"))
        return ["--oauth2-provider", "google", "--oauth2-service-account", self.file("account.json", json.dumps(key))]

    def test_google_service_account_acts_for_the_mailbox(self):
        self.send(*self.service_account())
        (fields,) = self.requests()
        self.assertEqual(sorted(fields), ["assertion", "grant_type"])
        self.assertEqual(fields["grant_type"], "urn:ietf:params:oauth:grant-type:jwt-bearer")
        claims = json.loads(base64.urlsafe_b64decode(fields["assertion"].split(".")[1] + "=="))
        self.assertEqual((claims["sub"], claims["scope"]), (MAILBOX, "https://mail.google.com/"))
        self.assert_delivered_with_issued_token("inline")

    # Cache and renewal ---------------------------------------------------
    def test_a_second_process_takes_the_token_from_the_cache_file(self):
        args = self.microsoft_secret()
        self.send(*args)
        stderr, _ = self.send(*args)
        self.assertEqual(self.endpoint.count(), 1)
        self.assertIn("from the cache file", stderr)
        self.assertEqual(self.mailbox.logins[0][2], self.mailbox.logins[1][2])
        (name,) = os.listdir(os.path.join(self.cache, "smtpqel"))
        path = os.path.join(self.cache, "smtpqel", name)
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(path)).st_mode), 0o700)
        # The key holds the user: another mailbox gets a token of its own.
        self.mailbox.user = "other@example.org"
        self.send(*args, user="other@example.org")
        self.assertEqual(self.endpoint.count(), 2)
        # A cache file others may read is not trusted: the token is fetched anew.
        os.chmod(path, 0o644)
        self.mailbox.user = MAILBOX
        self.send(*args)
        self.assertEqual(self.endpoint.count(), 3)

    def test_a_refused_token_is_dropped_and_renewed_once(self):
        args = self.microsoft_secret()
        self.send(*args)
        self.mailbox.refused_tokens |= self.endpoint.issued  # revoked before it expired
        stderr, _ = self.send(*args)
        self.assertEqual(self.endpoint.count(), 2)
        refused, renewed = self.mailbox.logins[1:]
        self.assertIn(refused[2], self.mailbox.refused_tokens)
        self.assertNotIn(renewed[2], self.mailbox.refused_tokens)
        self.assertIn("the server refused the token", stderr)
        self.assertEqual(len(self.mailbox.messages), 2)
        # The renewed token replaced the refused one in the cache file.
        self.send(*args)
        self.assertEqual(self.endpoint.count(), 2)

    def test_a_token_refused_twice_ends_the_session(self):
        self.mailbox.refuse_all = True
        stderr, _ = self.send(*self.microsoft_secret(), expect=5)
        self.assertEqual(self.endpoint.count(), 2)
        self.assertEqual(len(self.mailbox.logins), 2)
        self.assertIn("535 5.7.8", stderr)
        self.assertIn("status 401", stderr)
        self.assertEqual(self.mailbox.messages, [])

    # --probe -------------------------------------------------------------
    def probe(self, *oauth, expect=0):
        args = [SMTPQEL, "--probe", "--server", "localhost:%d" % self.port, "--tls", "starttls",
                "--cacert", os.path.join(CERTS, "ca.pem"), "--user", MAILBOX] + list(oauth)
        result = subprocess.run(args, input=b"", capture_output=True, timeout=RUN_LIMIT,
                                env=dict(os.environ, XDG_CACHE_HOME=self.cache))
        stdout = result.stdout.decode(errors="replace")
        self.outputs += [("stdout", stdout), ("stderr", result.stderr.decode(errors="replace"))]
        self.assertEqual(result.returncode, expect, result.stderr)
        return stdout

    def test_probe_shows_the_claims_that_matter_and_what_is_wrong_with_them(self):
        cases = [
            ({}, ["aud: https://outlook.office365.com", "roles: SMTP.SendAsApp", "tid: " + TENANT,
                  "appid: " + CLIENT_ID, "(in 59 min)"], []),
            ({"aud": "https://graph.microsoft.com", "roles": ["Mail.Send"]}, ["aud: https://graph.microsoft.com"],
             ["the token is for Microsoft Graph", "hold no SMTP.SendAsApp"]),
            ({"roles": None, "scp": "Mail.Read offline_access", "exp": 1000}, ["scp: Mail.Read offline_access",
                                                                               "exp: 1000 (expired)"],
             ["the delegated scopes (scp) hold no SMTP.Send", "the token has expired"]),
        ]
        for claims, lines, warnings in cases:
            with self.subTest(claims):
                self.endpoint.claims = claims
                shown = self.probe(*self.microsoft_secret())
                self.assertIn("token: a JWT", shown)
                for line in lines:
                    self.assertIn(line, shown)
                shown_warnings = [l for l in shown.splitlines() if l.startswith("warning: ")]
                self.assertEqual(len(shown_warnings), len(warnings), shown)
                for warning in warnings:
                    self.assertTrue(any(warning in l for l in shown_warnings), warning)
                self.assertIn("server: localhost:%d" % self.port, shown)
                shutil.rmtree(self.cache, ignore_errors=True)
        self.assertEqual(self.mailbox.logins, [])
        self.assertEqual(self.mailbox.messages, [])

    def test_probe_of_an_opaque_token_and_of_a_refusal(self):
        self.endpoint.google_client(GOOGLE_CLIENT, GOOGLE_SECRET, "1//google-refresh-token")
        google = ["--oauth2-provider", "google", "--oauth2-client-id", GOOGLE_CLIENT,
                  "--oauth2-client-secret-file", self.file("gs", GOOGLE_SECRET + "\n"),
                  "--oauth2-refresh-token-file", self.file("refresh", "1//google-refresh-token\n"),
                  "--oauth2-token-url", self.endpoint.url("/token")]
        shown = self.probe(*google)
        self.assertRegex(shown, r"token: opaque \(not a JWT\), \d+ characters")
        self.assertNotIn("warning:", shown)
        self.endpoint.refresh.clear()
        shutil.rmtree(self.cache, ignore_errors=True)
        sessions = self.mailbox.sessions
        self.probe(*google, expect=5)
        self.assertIn("--oauth2-login again", self.outputs[-1][1])
        self.assertEqual(self.mailbox.sessions, sessions)  # no token, no connection

    # --oauth2-login -------------------------------------------------------
    def test_device_code_login_writes_the_refresh_token_that_then_sends(self):
        self.endpoint.microsoft_refresh(TENANT, CLIENT_ID, "M.R3_unused")
        refresh_file = os.path.join(self.folder, "new-refresh")
        login = ["--oauth2-provider", "microsoft", "--oauth2-tenant", TENANT, "--oauth2-client-id", CLIENT_ID,
                 "--oauth2-refresh-token-file", refresh_file,
                 "--oauth2-token-url", self.endpoint.url("/%s/oauth2/v2.0/token" % TENANT)]
        result = subprocess.run([SMTPQEL, "--oauth2-login", "--cacert", os.path.join(CERTS, "ca.pem"), "--oauth2-device-url",
                                 self.endpoint.url("/%s/oauth2/v2.0/devicecode" % TENANT)] + login,
                                input=b"", capture_output=True, timeout=RUN_LIMIT)
        stdout = result.stdout.decode()
        self.outputs += [("stdout", stdout), ("stderr", result.stderr.decode())]
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("open the page https://microsoft.com/devicelogin and enter the code ABCD-EFGH", stdout)
        self.assertIn("the refresh token is in " + refresh_file, stdout)
        polls = [r["fields"] for r in self.endpoint.requests[1:]]
        self.assertEqual(len(polls), 3)  # two answered authorization_pending
        self.assertEqual({p["grant_type"] for p in polls}, {"urn:ietf:params:oauth:grant-type:device_code"})
        self.assertEqual(self.endpoint.requests[0]["fields"],
                         dict(client_id=CLIENT_ID, scope="https://outlook.office.com/SMTP.Send offline_access"))
        self.assertEqual(stat.S_IMODE(os.stat(refresh_file).st_mode), 0o600)
        self.assertIn(read(refresh_file), self.endpoint.refresh)
        self.secrets += [p["device_code"] for p in polls]
        # The file is what the refresh token grant takes.
        self.send(*login)
        self.assert_delivered_with_issued_token("after 334")

    GOOGLE_AUTH = "https://accounts.example/o/oauth2/v2/auth"
    GOOGLE_CODE = "4/0AeanS0b-authorization-code"

    def google_login(self, redirect, challenge=None, name="google-refresh"):
        """Runs the Google sign-in and plays the browser: reads the page
        printed, checks its parameters, registers the code the page would have
        given for its challenge (or for another one) and comes back to the
        redirect URI with the query redirect(page's parameters) makes."""
        refresh_file = os.path.join(self.folder, name)
        args = [SMTPQEL, "--oauth2-login", "--cacert", os.path.join(CERTS, "ca.pem"), "--oauth2-provider", "google",
                "--oauth2-client-id", GOOGLE_CLIENT, "--oauth2-client-secret-file", self.file("gs", GOOGLE_SECRET + "\n"),
                "--oauth2-refresh-token-file", refresh_file, "--oauth2-token-url", self.endpoint.url("/token"),
                "--oauth2-auth-url", self.GOOGLE_AUTH]
        process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        watchdog = threading.Timer(RUN_LIMIT, process.kill)
        watchdog.start()
        self.addCleanup(watchdog.cancel)
        said = []
        while True:
            line = process.stdout.readline().decode()
            if not line:
                self.fail("no page printed: " + "".join(said) + process.stderr.read().decode(errors="replace"))
            said.append(line)
            if line.startswith("https://"):
                break
        page = urllib.parse.urlsplit(line.strip())
        self.assertEqual("%s://%s%s" % (page.scheme, page.netloc, page.path), self.GOOGLE_AUTH)
        query = dict(urllib.parse.parse_qsl(page.query, strict_parsing=True))
        self.assertEqual(len(urllib.parse.parse_qsl(page.query)), len(query), "a parameter given twice")
        redirect_uri = query["redirect_uri"]
        self.assertRegex(redirect_uri, r"^http://127\.0\.0\.1:\d+$")
        self.assertEqual({k: v for k, v in query.items() if k not in ("redirect_uri", "code_challenge", "state")},
                         dict(response_type="code", client_id=GOOGLE_CLIENT, scope="https://mail.google.com/",
                              code_challenge_method="S256", access_type="offline", prompt="consent"))
        self.assertRegex(query["code_challenge"], r"^[A-Za-z0-9_-]{43}$")  # base64url of 32 bytes
        self.assertGreaterEqual(len(query["state"]), 22)
        self.endpoint.google_code(GOOGLE_CLIENT, GOOGLE_SECRET, self.GOOGLE_CODE, challenge or query["code_challenge"],
                                  redirect_uri)
        self.secrets.append(self.GOOGLE_CODE)
        with urllib.request.urlopen(redirect_uri + "/?" + urllib.parse.urlencode(redirect(query)),
                                    timeout=RUN_LIMIT) as answer:
            shown = answer.read().decode()
            self.assertEqual(answer.headers.get_content_type(), "text/html")
        self.assertIn("You can close this window", shown)
        stdout, stderr = process.communicate(timeout=RUN_LIMIT)
        stdout, stderr = "".join(said) + stdout.decode(), stderr.decode()
        self.outputs += [("stdout", stdout), ("stderr", stderr), ("page", shown)]
        self.secrets += [r["fields"]["code_verifier"] for r in self.endpoint.requests if "code_verifier" in r["fields"]]
        return process.returncode, stdout, stderr, shown, refresh_file

    def test_google_login_with_pkce_writes_the_refresh_token_that_then_sends(self):
        status, stdout, stderr, shown, refresh_file = self.google_login(
            lambda page: dict(state=page["state"], code=self.GOOGLE_CODE, scope="https://mail.google.com/"))
        self.assertEqual(status, 0, stderr)
        self.assertIn("the sign-in is done", shown)
        self.assertIn("the refresh token is in " + refresh_file, stdout)
        (fields,) = self.requests()
        # The endpoint took the verifier only because its S256 is the page's challenge.
        self.assertEqual(sorted(fields), ["client_id", "client_secret", "code", "code_verifier", "grant_type",
                                          "redirect_uri"])
        self.assertEqual((fields["grant_type"], fields["code"], fields["client_secret"]),
                         ("authorization_code", self.GOOGLE_CODE, GOOGLE_SECRET))
        (issued_refresh,) = self.endpoint.refresh
        if PROTECTED_FILES:
            with open(refresh_file, "rb") as f:
                self.assertNotIn(issued_refresh.encode(), f.read())
        else:
            self.assertEqual(stat.S_IMODE(os.stat(refresh_file).st_mode), 0o600)
            self.assertEqual(read(refresh_file), issued_refresh)
        # The file is what the refresh token grant takes.
        self.send("--oauth2-provider", "google", "--oauth2-client-id", GOOGLE_CLIENT,
                  "--oauth2-client-secret-file", self.file("gs", GOOGLE_SECRET + "\n"),
                  "--oauth2-refresh-token-file", refresh_file, "--oauth2-token-url", self.endpoint.url("/token"))
        self.assertEqual(self.requests()[1]["refresh_token"], issued_refresh)
        self.assert_delivered_with_issued_token("inline")

    def test_google_login_refuses_a_foreign_state_a_refusal_and_a_code_for_another_challenge(self):
        other_challenge = base64.urlsafe_b64encode(os.urandom(32)).rstrip(b"=").decode()
        cases = [
            ("wrong state", lambda page: dict(state=page["state"][:-1] + "x", code=self.GOOGLE_CODE), None,
             "another sign-in's state", 0),
            ("no state", lambda page: dict(code=self.GOOGLE_CODE), None, "without the sign-in's state", 0),
            ("declined", lambda page: dict(state=page["state"], error="access_denied"), None,
             "the sign-in was declined", 0),
            ("another challenge", lambda page: dict(state=page["state"], code=self.GOOGLE_CODE), other_challenge,
             "refused the authorization code: invalid_grant", 1),
        ]
        for name, redirect, challenge, words, requests in cases:
            with self.subTest(name):
                self.endpoint.requests.clear()
                status, stdout, stderr, shown, refresh_file = self.google_login(redirect, challenge, name)
                self.assertEqual(status, 5, stderr)
                self.assertIn(words, stderr)
                self.assertIn("did not succeed", shown)
                self.assertEqual(self.endpoint.count(), requests)
                self.assertFalse(os.path.exists(refresh_file))
                self.assertNotIn("the refresh token is in", stdout)

    # Errors --------------------------------------------------------------
    def test_endpoint_refusals_end_the_session_before_it_connects_with_their_hint(self):
        def wrong_secret():
            args = self.microsoft_secret()
            self.endpoint.tenants[TENANT][CLIENT_ID]["secret"] = "the-real-secret-value"
            return args

        def expired_secret():
            args = self.microsoft_secret()
            self.endpoint.tenants[TENANT][CLIENT_ID]["expired_secret"] = True
            return args

        def unknown_client():
            args = self.microsoft_secret()
            self.endpoint.tenants[TENANT] = {}
            return args

        def unknown_tenant():
            args = self.microsoft_secret()
            del self.endpoint.tenants[TENANT]
            return args

        def revoked_refresh_token():
            self.endpoint.microsoft_refresh(TENANT, CLIENT_ID, "M.R3_current")
            return ["--oauth2-provider", "microsoft", "--oauth2-tenant", TENANT, "--oauth2-client-id", CLIENT_ID,
                    "--oauth2-refresh-token-file", self.file("refresh", "M.R3_revoked\n"),
                    "--oauth2-token-url", self.endpoint.url("/%s/oauth2/v2.0/token" % TENANT)]

        def delegation_not_granted():
            return self.service_account(delegated=())

        cases = [
            (wrong_secret, ["invalid_client", "AADSTS7000215",
                            "Use the client secret's Value, not its ID (--oauth2-client-secret-file)"]),
            (expired_secret, ["AADSTS7000222", "The client secret has expired"]),
            (unknown_client, ["AADSTS700016", "(--oauth2-client-id) is not found in the tenant (--oauth2-tenant)"]),
            (unknown_tenant, ["AADSTS90002", "The tenant (--oauth2-tenant) is not found"]),
            (revoked_refresh_token, ["invalid_grant", "AADSTS70008", "run smtpqel --oauth2-login again"]),
            (delegation_not_granted, ["unauthorized_client", "Domain-wide delegation is not granted"]),
        ]
        for make, words in cases:
            with self.subTest(make.__name__):
                self.endpoint.requests.clear()
                stderr, _ = self.send(*make(), expect=5)
                for word in words:
                    self.assertIn(word, stderr)
                self.assertIn("refused the", stderr)
                self.assertNotIn("Trace ID", stderr)  # the description's first line only
                self.assertEqual(self.endpoint.count(), 1)
                self.assertEqual(self.mailbox.sessions, 0)

    def test_mail_server_refusals_after_an_issued_token_are_explained(self):
        cases = [
            ("535 5.7.3 Authentication unsuccessful", "SMTP.SendAsApp"),
            ("535 5.7.139 Authentication unsuccessful, SmtpClientAuthentication is disabled for the Tenant.",
             "it must be switched on"),
        ]
        for reply, words in cases:
            with self.subTest(reply):
                self.mailbox.final_reply = reply
                stderr, _ = self.send(*self.microsoft_secret(), cache=os.path.join(self.folder, reply[:9]), expect=5)
                self.assertIn(reply.split(",")[0], stderr)
                self.assertIn(words, stderr)
                self.assertNotIn("user name or password", stderr)

    def test_settings_that_make_no_grant_are_refused_in_words(self):
        url = self.endpoint.url("/%s/oauth2/v2.0/token" % TENANT)
        cases = [
            (["--oauth2-provider", "microsoft", "--oauth2-client-id", CLIENT_ID,
              "--oauth2-client-secret-file", self.file("s", "x\n")],
             "--oauth2-tenant is required for client credentials"),
            (["--oauth2-provider", "microsoft", "--oauth2-tenant", TENANT, "--oauth2-client-id", CLIENT_ID,
              "--oauth2-token-url", url], "OAuth needs a credential"),
            (["--oauth2-provider", "microsoft", "--oauth2-tenant", TENANT, "--oauth2-client-id", CLIENT_ID,
              "--oauth2-refresh-token-file", self.file("open-refresh", "r\n", 0o644), "--oauth2-token-url", url],
             "can be read or written by others"),
        ]
        for args, words in cases:
            with self.subTest(words):
                stderr, _ = self.send(*args, expect=5)
                self.assertIn(words, stderr)
        self.assertEqual(self.endpoint.count(), 0)
        self.assertEqual(self.mailbox.sessions, 0)


if __name__ == "__main__":
    SMTPQEL, SOURCE = sys.argv[1], sys.argv[2]
    sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
    with tempfile.TemporaryDirectory() as folder:
        CERTS = os.path.join(folder, "certs")
        subprocess.run(["bash", os.path.join(SOURCE, "tests/support/make-test-certs"), CERTS], check=True)
        unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[3:])
