#!/usr/bin/python3
"""The DLL obtains its OAuth tokens itself under Wine: VBScript through
cscript sets the OAuth members and CAFile, against the local token endpoint
of tests/support/token_endpoint.py (which checks the signed assertions) and
aiosmtpd with STARTTLS taking only tokens that endpoint issued (the Mailbox
of tests/oauth). Client credentials with a secret and with a PEM
certificate, a refused token renewed once, LastError for AADSTS7000215; no
secret, assertion or token in the script's output or the SMTPLog.

Run by run-oauth-dll-tests, which registers the DLL in a Wine prefix of its
own and exports the Wine environment.
Usage: dll_oauth_test.py SOURCE-DIR WORK-DIR
"""
import os
import subprocess
import sys
import unittest

SOURCE, WORK = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(SOURCE, "tests", "support"))
sys.path.insert(0, os.path.join(SOURCE, "tests", "oauth"))
# The module, not its test class: a class imported here would run here too.
import oauth_end_to_end_test as native  # noqa: E402
from oauth_end_to_end_test import CLIENT_ID, CLIENT_SECRET, MAILBOX, TENANT, pkcs8  # noqa: E402
from cryptography.hazmat.primitives import serialization  # noqa: E402

CERTS = native.CERTS = os.path.join(WORK, "certs")
SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "oauth_cases.vbs")
RUN_LIMIT = 120


def winpath(path):
    return "Z:" + path.replace("/", "\\")


class DllOAuth(unittest.TestCase):
    """The servers, keys and the search of every output for secrets are those
    of the native end-to-end test (its setUp and tearDown); only the client
    differs: cscript and the DLL instead of the command line."""

    @classmethod
    def setUpClass(cls):
        native.OAuthEndToEnd.setUpClass.__func__(cls)

    def setUp(self):
        native.OAuthEndToEnd.setUp(self)
        self.url = self.endpoint.url("/%s/oauth2/v2.0/token" % TENANT)
        self.secrets.append("the-secret-id-not-its-value")

    def tearDown(self):
        native.OAuthEndToEnd.tearDown(self)

    def run_case(self, case, credential):
        log = os.path.join(WORK, "session-%s-%d.log" % (case, len(self.outputs)))
        args = [os.environ["SMTPQEL_WINE"], "cscript", "//nologo", winpath(SCRIPT), case, str(self.port),
                self.url, winpath(os.path.join(CERTS, "ca.pem")), credential, winpath(log)]
        result = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, timeout=RUN_LIMIT)
        output = result.stdout.decode("cp437", errors="replace").replace("\r", "")
        logged = ""
        if os.path.exists(log):
            with open(log, errors="replace") as f:
                logged = f.read()
        self.outputs += [("cscript output", output), ("SMTPLog", logged)]
        self.assertEqual(result.returncode, 0, output)
        lines = output.strip().splitlines()
        self.assertTrue(lines, "cscript printed nothing")
        return lines[-1], logged

    def assert_sent_with_issued_token(self, last, count=1):
        self.assertEqual(last, "SENT")
        self.assertEqual(len(self.mailbox.messages), count)
        form, user, token = self.mailbox.logins[-1]
        self.assertEqual((form, user), ("after 334", MAILBOX))  # Microsoft's tokens pass 512 octets
        self.assertIn(token, self.endpoint.issued)

    def test_client_credentials_with_a_secret(self):
        self.endpoint.microsoft_app(TENANT, CLIENT_ID, secret=CLIENT_SECRET)
        last, logged = self.run_case("secret", CLIENT_SECRET)
        self.assert_sent_with_issued_token(last)
        (request,) = self.endpoint.requests
        self.assertEqual(request["fields"], dict(grant_type="client_credentials", client_id=CLIENT_ID,
                                                 client_secret=CLIENT_SECRET,
                                                 scope="https://outlook.office365.com/.default"))
        self.assertIn("OAuth token request to %s (client credentials with a secret): HTTP 200" % self.url, logged)

    def test_client_credentials_with_a_pem_certificate(self):
        self.endpoint.microsoft_app(TENANT, CLIENT_ID, certificate=self.app_certificate)
        pem = os.path.join(WORK, "app.pem")
        with open(pem, "w") as f:
            f.write(pkcs8(self.app_key) + self.app_certificate.public_bytes(serialization.Encoding.PEM).decode())
        last, _ = self.run_case("certificate", winpath(pem))
        self.assert_sent_with_issued_token(last)
        (request,) = self.endpoint.requests
        self.assertNotIn("client_secret", request["fields"])
        # The endpoint verified the signature, thumbprints and claims; one assertion, one jti.
        self.assertEqual(len(self.endpoint.jtis), 1)

    def test_a_refused_token_is_renewed_once(self):
        self.endpoint.microsoft_app(TENANT, CLIENT_ID, secret=CLIENT_SECRET)
        # The first token the endpoint issues is refused by the mail server
        # (revoked before it expired); the object drops it and asks again.
        original = self.endpoint.issue
        first = []

        def issue_and_revoke_first(token, *args, **kwargs):
            if not first:
                first.append(token)
                self.mailbox.refused_tokens.add(token)
            return original(token, *args, **kwargs)

        self.endpoint.issue = issue_and_revoke_first
        last, _ = self.run_case("secret", CLIENT_SECRET)
        self.assert_sent_with_issued_token(last)
        self.assertEqual(len(self.endpoint.requests), 2)
        refused, renewed = self.mailbox.logins
        self.assertEqual(refused[2], first[0])
        self.assertNotEqual(renewed[2], first[0])

    def test_the_wrong_secret_is_in_last_error_with_its_hint(self):
        self.endpoint.microsoft_app(TENANT, CLIENT_ID, secret=CLIENT_SECRET)
        last, _ = self.run_case("refused", "the-secret-id-not-its-value")
        self.assertTrue(last.startswith("LASTERROR "), last)
        self.assertIn("AADSTS7000215", last)
        self.assertIn("OAuthClientSecret", last)
        self.assertIn("Value, not its ID", last)
        self.assertEqual(self.mailbox.sessions, 0, "a failed token request ends the session before it connects")


if __name__ == "__main__":
    subprocess.run(["bash", os.path.join(SOURCE, "tests/support/make-test-certs"), CERTS], check=True)
    unittest.main(argv=[sys.argv[0], "-v"])
