#!/usr/bin/python3
"""What OAuth adds to a cron-style send (one process per message), side by side
with msmtp, whose way to OAuth is passwordeval running a token script.

measure.py --smtpqel PATH [--rounds N] [--sends N]

Against the tests' local HTTPS token endpoint (tests/support/token_endpoint.py,
Google-style refresh token grant: opaque tokens short enough for an AUTH line,
which msmtp needs) and aiosmtpd with STARTTLS on loopback, each --sends runs of:
  smtpqel, static token   --oauth2-token-file: no OAuth work at all (the baseline)
  smtpqel, cached token   --oauth2-*: the token from the cache file
  smtpqel, fetched token  --oauth2-*: an empty cache each run, so every run asks the endpoint
  msmtp, passwordeval     curl to the endpoint and jq, every run (msmtp keeps no token)
Wall time and CPU time (user + system of the process and what it waited for,
from wait4) per send; the median of the rounds is printed.
"""
import argparse
import logging
import warnings
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "support"))
sys.path.insert(0, os.path.join(ROOT, "tests", "oauth"))

import oauth_end_to_end_test as e2e  # noqa: E402  (the Mailbox server and helpers)
from token_endpoint import TokenEndpoint  # noqa: E402

CLIENT, SECRET, REFRESH = "bench-client", "bench-secret", "1//bench-refresh"


def timed(args, env):
    """Wall seconds and CPU seconds of one run (which must succeed)."""
    start = time.perf_counter()
    process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               env=env)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise SystemExit("%s failed: %s" % (args[0], process.stderr.read().decode(errors="replace")))
    return wall, usage.ru_utime + usage.ru_stime


def main():
    # aiosmtpd's deprecation note, one a login.
    logging.disable(logging.WARNING)
    warnings.filterwarnings("ignore", category=DeprecationWarning)
    parser = argparse.ArgumentParser()
    parser.add_argument("--smtpqel", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--sends", type=int, default=20)
    options = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="oauth-bench-")
    certs = os.path.join(folder, "certs")
    subprocess.run(["bash", os.path.join(ROOT, "tests/support/make-test-certs"), certs], check=True)
    ca = os.path.join(certs, "ca.pem")
    endpoint = TokenEndpoint(os.path.join(certs, "localhost.pem"), os.path.join(certs, "localhost.key"))
    endpoint.google_client(CLIENT, SECRET, REFRESH)
    endpoint.start()
    mailbox = e2e.Mailbox(endpoint, e2e.MAILBOX)
    import ssl
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(certs, "localhost.pem"), os.path.join(certs, "localhost.key"))
    port = e2e.free_port()
    smtp = e2e.MailboxController(mailbox, hostname="127.0.0.1", port=port, tls_context=context, require_starttls=True,
                                 authenticator=mailbox.authenticator, auth_required=True,
                                 auth_exclude_mechanism=["PLAIN", "LOGIN"])
    smtp.start()
    url = endpoint.url("/token")
    files = {name: e2e.write_private(os.path.join(folder, name), text) for name, text in
             {"secret": SECRET + "\n", "refresh": REFRESH + "\n"}.items()}
    token = endpoint.google(None, dict(grant_type="refresh_token", client_id=CLIENT, client_secret=SECRET,
                                       refresh_token=REFRESH))["access_token"]
    files["token"] = e2e.write_private(os.path.join(folder, "token"), token + "\n")
    common = [options.smtpqel, "--server", "localhost:%d" % port, "--tls", "starttls", "--cacert", ca,
              "--from", e2e.MAILBOX, "--to", "bob@example.org", "--subject", "cron", "--body", "nightly report",
              "--user", e2e.MAILBOX]
    oauth = ["--oauth2-provider", "google", "--oauth2-client-id", CLIENT, "--oauth2-client-secret-file",
             files["secret"], "--oauth2-refresh-token-file", files["refresh"], "--oauth2-token-url", url]
    token_script = e2e.write_private(os.path.join(folder, "token-script"), (
        "#!/bin/sh\ncurl -s --cacert %s -d grant_type=refresh_token -d client_id=%s -d client_secret=%s "
        "-d refresh_token=%s %s | jq -r .access_token\n") % (ca, CLIENT, SECRET, REFRESH, url), 0o700)
    msmtprc = e2e.write_private(os.path.join(folder, "msmtprc"), (
        "account bench\nhost localhost\nport %d\ntls on\ntls_starttls on\ntls_trust_file %s\nauth xoauth2\n"
        "user %s\nfrom %s\npasswordeval %s\naccount default : bench\n") % (port, ca, e2e.MAILBOX, e2e.MAILBOX,
                                                                          token_script))
    message = os.path.join(folder, "message")
    with open(message, "w") as f:
        f.write("From: %s\nTo: bob@example.org\nSubject: cron\n\nnightly report\n" % e2e.MAILBOX)
    cache = os.path.join(folder, "cache")
    base_env = dict(os.environ, XDG_CACHE_HOME=cache)

    def fresh_cache_env():
        shutil.rmtree(cache, ignore_errors=True)
        return base_env

    subprocess.run(common + oauth, env=base_env, check=True, capture_output=True)  # fills the cache
    cases = [
        ("smtpqel, static token", lambda: (common + ["--oauth2-token-file", files["token"]], base_env)),
        ("smtpqel, cached token", lambda: (common + oauth, base_env)),
        ("smtpqel, fetched token", lambda: (common + oauth, fresh_cache_env())),
        ("msmtp, passwordeval", lambda: (["msmtp", "-C", msmtprc, "-t"], base_env)),
    ]
    results = {name: [] for name, _ in cases}
    for _ in range(options.rounds):
        for name, make in cases:
            walls, cpus = [], []
            for _ in range(options.sends):
                args, env = make()
                if args[0] == "msmtp":
                    with open(message, "rb") as f:
                        start = time.perf_counter()
                        process = subprocess.Popen(args, stdin=f, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                                   env=env)
                        _, status, usage = os.wait4(process.pid, 0)
                        walls.append(time.perf_counter() - start)
                        cpus.append(usage.ru_utime + usage.ru_stime)
                        if os.waitstatus_to_exitcode(status) != 0:
                            raise SystemExit("msmtp failed: " + process.stderr.read().decode(errors="replace"))
                else:
                    wall, cpu = timed(args, env)
                    walls.append(wall)
                    cpus.append(cpu)
            results[name].append((statistics.median(walls), statistics.median(cpus)))
    smtp.stop()
    endpoint.stop()
    print("per send, median of %d rounds of %d sends (token endpoint and aiosmtpd with STARTTLS on loopback)" %
          (options.rounds, options.sends))
    print("%-24s %10s %10s" % ("", "wall ms", "CPU ms"))
    for name, _ in cases:
        wall = statistics.median(r[0] for r in results[name]) * 1000
        cpu = statistics.median(r[1] for r in results[name]) * 1000
        print("%-24s %10.1f %10.1f" % (name, wall, cpu))
    print("token endpoint requests: %d; messages delivered: %d" % (endpoint.count(), len(mailbox.messages)))
    shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
