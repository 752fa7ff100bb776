#!/usr/bin/python3
"""Sends over TLS, timed side by side with their peers against one private Postfix.

measure.py --smtpqel PATH --session-loop PATH [--rounds N] [--sessions N]
           [--wait-seconds S] [--client-cpu C] [--server-cpu C]

(a) One message with a 10 MiB and one with a 100 MiB binary attachment over
    STARTTLS: smtpqel; Python smtplib with starttls(), the MIME built by
    Python's email package in the same run (its encoding counts, as ours
    does); curl --ssl-reqd uploading a prebuilt message of the same size. Wall
    time, client CPU (user + system, from wait4) and peak memory (max RSS).
(b) What one handshake costs: N small messages, one session each, one after
    the other, over STARTTLS and in plain text to the same port, the CPU per
    session of each and the difference: smtpqel and curl started once per
    message, and the component in one process (session_loop with a CA file).
(c) A wait on a silent TLS server (openssl s_server: it completes the
    handshake, then never sends the greeting): smtpqel's CPU over a time-out
    of S seconds, less that of a 1-second time-out, over the wall time between
    them; under 1 % of a core is the goal.

Clients run pinned to one CPU and the servers to another (taskset), the
peers of one case run in turn in each round, and the median of the rounds is
printed. Everything listens and connects on loopback only (localhost, the name
in the test certificate).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bench", "send"))
from measure import MiB, PYTHON, RUN_LIMIT, encoded_size, free_port, median_runs, timed, wait_for_port  # noqa: E402

PRIVATE_POSTFIX = os.path.join(ROOT, "tests", "support", "private-postfix")
MAKE_CERTS = os.path.join(ROOT, "tests", "support", "make-test-certs")
ONE_BY_ONE = os.path.join(ROOT, "bench", "send", "one-by-one")
OPENSSL = "/usr/bin/openssl"
CURL = "/usr/bin/curl"
SENDER, RECIPIENT = "bench@example.com", "sink@example.com"
WAIT_FLOOR_S = 1         # the short time-out whose cost (start, handshake) is taken off
WAIT_GOAL_PERCENT = 1.0  # of one core, while nothing comes
EXIT_TIMED_OUT = 6       # smtpqel's exit status for a server that never answered

# Builds the message (mode "send": and sends it over STARTTLS; "write": writes
# it with CR LF line ends, as smtplib would send it, for curl to upload).
PY_MESSAGE = r"""
import smtplib, ssl, sys
from email.mime.application import MIMEApplication
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
mode, path = sys.argv[1], sys.argv[2]
msg = MIMEMultipart()
msg["From"] = "bench@example.com"
msg["To"] = "sink@example.com"
msg["Subject"] = "bench"
msg.attach(MIMEText("See the attachment."))
if path != "-":
    with open(path, "rb") as f:
        part = MIMEApplication(f.read(), Name="payload.bin")
    part["Content-Disposition"] = 'attachment; filename="payload.bin"'
    msg.attach(part)
if mode == "write":
    sys.stdout.buffer.write(msg.as_bytes(policy=msg.policy.clone(linesep="\r\n")))
    sys.exit()
port, cafile = int(sys.argv[3]), sys.argv[4]
with smtplib.SMTP("localhost", port) as s:
    s.starttls(context=ssl.create_default_context(cafile=cafile))
    s.send_message(msg)
"""


class PrivatePostfix:
    """tests/support/private-postfix in a folder of its own, pinned to a CPU
    (its daemons inherit the master's affinity)."""

    def __init__(self, folder, certs, cpu):
        self.folder = folder
        out = subprocess.run(["taskset", "-c", str(cpu), PRIVATE_POSTFIX, "start", folder, "--certs", certs],
                             capture_output=True, text=True, timeout=60)
        if out.returncode != 0:
            raise SystemExit(f"the private Postfix did not start: {out.stderr.strip()}")
        ports = dict(word.split("=") for word in out.stdout.split())
        self.starttls_port = int(ports["starttls"])

    def stop(self):
        subprocess.run([PRIVATE_POSTFIX, "stop", self.folder], timeout=60)


class SilentTlsServer:
    """openssl s_server: handshakes, then sends nothing (its standard input
    stays open and empty)."""

    def __init__(self, certs, cpu):
        self.port = free_port()
        self.proc = subprocess.Popen(
            ["taskset", "-c", str(cpu), OPENSSL, "s_server", "-quiet", "-accept", f"127.0.0.1:{self.port}",
             "-cert", os.path.join(certs, "localhost.pem"), "-key", os.path.join(certs, "localhost.key")],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for_port(self.port):
            self.stop()
            raise SystemExit("openssl s_server did not start")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(5)


def rounds_of(clients, args, expected_status=0):
    runs = {name: [] for name in clients}
    for _ in range(args.rounds):
        for name, cmd in clients.items():
            runs[name].append(timed(cmd, args.client_cpu, expected_status))
    result = {name: median_runs(r) for name, r in runs.items()}
    for name, r in result.items():
        r.stderr = runs[name][-1].stderr
    return result


def big_message(args, postfix, ca, tmp, mib):
    path = os.path.join(tmp, f"payload-{mib}MiB.bin")
    with open(path, "wb") as f:
        f.write(os.urandom(mib * MiB))
    eml = os.path.join(tmp, f"prebuilt-{mib}MiB.eml")
    with open(eml, "wb") as f:
        subprocess.run([PYTHON, "-c", PY_MESSAGE, "write", path], stdout=f, check=True, timeout=RUN_LIMIT)
    port = postfix.starttls_port
    result = rounds_of({
        "smtpqel": [args.smtpqel, "--server", f"localhost:{port}", "--tls", "starttls", "--cacert", ca,
                    "--from", SENDER, "--to", RECIPIENT, "--subject", "bench", "--body", "See the attachment.",
                    "--attach", path],
        "python smtplib+email": [PYTHON, "-c", PY_MESSAGE, "send", path, str(port), ca],
        "curl --ssl-reqd": [CURL, "-sS", "--ssl-reqd", "--cacert", ca, "--mail-from", SENDER, "--mail-rcpt",
                            RECIPIENT, "--upload-file", eml, f"smtp://localhost:{port}/bench.example"],
    }, args)
    enc = encoded_size(mib * MiB)
    print(f"\n(a) one message with a {mib} MiB binary attachment over STARTTLS (Base64 part {enc / MiB:.1f} MiB, "
          f"prebuilt message {os.path.getsize(eml) / MiB:.1f} MiB), median of {args.rounds}")
    print(f"    {'client':24} {'wall s':>8} {'CPU s':>8} {'max RSS MiB':>12}")
    for name, r in result.items():
        print(f"    {name:24} {r.wall:8.3f} {r.cpu:8.3f} {r.max_rss_kib / 1024:12.1f}")
    q = result["smtpqel"]
    for name in ("python smtplib+email", "curl --ssl-reqd"):
        p = result[name]
        print(f"    {name} / smtpqel:  wall {p.wall / q.wall:5.2f}x   CPU {p.cpu / q.cpu:5.2f}x   "
              f"max RSS {p.max_rss_kib / q.max_rss_kib:5.2f}x")
    os.remove(path)
    os.remove(eml)


def handshakes(args, postfix, ca, tmp):
    count, port = args.sessions, postfix.starttls_port
    server = f"localhost:{port}"
    tiny = os.path.join(tmp, "tiny.eml")
    with open(tiny, "wb") as f:
        subprocess.run([PYTHON, "-c", PY_MESSAGE, "write", "-"], stdout=f, check=True, timeout=RUN_LIMIT)
    smtpqel = [args.smtpqel, "--server", server, "--from", SENDER, "--to", RECIPIENT, "--subject", "bench",
               "--body", "A short message, one of many."]
    curl = [CURL, "-sS", "--mail-from", SENDER, "--mail-rcpt", RECIPIENT, "--upload-file", tiny,
            f"smtp://localhost:{port}/bench.example"]
    pairs = {
        "smtpqel, a process each": (["bash", ONE_BY_ONE, str(count)] + smtpqel + ["--tls", "starttls", "--cacert", ca],
                                    ["bash", ONE_BY_ONE, str(count)] + smtpqel + ["--tls", "none"]),
        "curl, a process each": (["bash", ONE_BY_ONE, str(count)] + curl + ["--ssl-reqd", "--cacert", ca],
                                 ["bash", ONE_BY_ONE, str(count)] + curl),
        "TSMTP loop, one process": ([args.session_loop, server, str(count), ca], [args.session_loop, server, str(count)]),
    }
    clients = {}
    for name, (tls, plain) in pairs.items():
        clients[(name, "tls")] = tls
        clients[(name, "plain")] = plain
    result = rounds_of(clients, args)
    print(f"\n(b) {count} small messages, one session each, in sequence, median of {args.rounds}: "
          "CPU per session in ms")
    print(f"    {'client':26} {'STARTTLS':>9} {'plain':>9} {'handshake':>10} {'wall s TLS':>11} {'plain':>7}")
    per_handshake = {}
    for name in pairs:
        tls, plain = result[(name, "tls")], result[(name, "plain")]
        per_handshake[name] = (tls.cpu - plain.cpu) * 1000 / count
        print(f"    {name:26} {tls.cpu * 1000 / count:9.2f} {plain.cpu * 1000 / count:9.2f} "
              f"{per_handshake[name]:10.2f} {tls.wall:11.3f} {plain.wall:7.3f}")
    ours, theirs = per_handshake["smtpqel, a process each"], per_handshake["curl, a process each"]
    print(f"    handshake CPU, smtpqel / curl: {ours / theirs:5.2f}x" if theirs > 0 else
          "    handshake CPU of curl too small to compare")


def silent_wait(args, certs, ca):
    server = SilentTlsServer(certs, args.server_cpu)
    try:
        def client(seconds):
            return [args.smtpqel, "--server", f"localhost:{server.port}", "--tls", "tls", "--cacert", ca,
                    "--timeout", str(seconds), "--from", SENDER, "--to", RECIPIENT, "--body", "never sent", "-v"]
        result = rounds_of({"floor": client(WAIT_FLOOR_S), "wait": client(args.wait_seconds)}, args, EXIT_TIMED_OUT)
    finally:
        server.stop()
    floor, wait = result["floor"], result["wait"]
    transcript = wait.stderr.strip().splitlines()
    handshake_done = any(line.startswith("TLS: ") and line.endswith(", verified") for line in transcript)
    if not handshake_done or "timed out" not in transcript[-1]:
        raise SystemExit(f"smtpqel did not wait after a completed handshake: {wait.stderr.strip()}")
    percent = 100 * (wait.cpu - floor.cpu) / (wait.wall - floor.wall)
    print(f"\n(c) waiting for the greeting of a silent TLS server, median of {args.rounds}")
    print(f"    time-out {WAIT_FLOOR_S} s: wall {floor.wall:6.3f} s, CPU {floor.cpu * 1000:7.2f} ms")
    print(f"    time-out {args.wait_seconds} s: wall {wait.wall:6.3f} s, CPU {wait.cpu * 1000:7.2f} ms")
    print(f"    ({transcript[-1]})")
    print(f"    whole {args.wait_seconds}-second run, start and handshake included: "
          f"{100 * wait.cpu / wait.wall:.3f} % of a core")
    met = percent < WAIT_GOAL_PERCENT
    print(f"    CPU while waiting: {percent:.3f} % of a core   goal < {WAIT_GOAL_PERCENT} %   "
          f"{'met' if met else 'MISSED'}")
    return met


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--smtpqel", required=True)
    parser.add_argument("--session-loop", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--sessions", type=int, default=200)
    parser.add_argument("--wait-seconds", type=int, default=10)
    parser.add_argument("--sizes", default="10,100", help="attachment sizes in MiB")
    parser.add_argument("--client-cpu", type=int, default=2)
    parser.add_argument("--server-cpu", type=int, default=3)
    args = parser.parse_args()
    # A bundle named in the environment is read whole by OpenSSL at every
    # program start (about 36 ms of processor time); every client here is
    # given the test CA, so none needs it, and without it the system store is
    # read lazily from its hashed folder.
    if os.environ.pop("SSL_CERT_FILE", None) is not None:
        print("SSL_CERT_FILE removed from the environment of every client")
    for tool in ("taskset", CURL, OPENSSL):
        if not shutil.which(tool):
            raise SystemExit(f"{tool} is missing (bash .ci/install-deps)")
    print(f"clients on CPU {args.client_cpu}, Postfix and openssl s_server on CPU {args.server_cpu}")
    with tempfile.TemporaryDirectory() as tmp:
        os.chmod(tmp, 0o755)  # Postfix's daemons (mail_owner) work in it
        certs = os.path.join(tmp, "certs")
        subprocess.run([MAKE_CERTS, certs], check=True, stdout=subprocess.DEVNULL)
        ca = os.path.join(certs, "ca.pem")
        postfix = PrivatePostfix(os.path.join(tmp, "postfix"), certs, args.server_cpu)
        try:
            for mib in (int(s) for s in args.sizes.split(",")):
                big_message(args, postfix, ca, tmp, mib)
            handshakes(args, postfix, ca, tmp)
        finally:
            postfix.stop()
        met = silent_wait(args, certs, ca)
    return 0 if met else 2


if __name__ == "__main__":
    sys.exit(main())
