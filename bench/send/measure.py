#!/usr/bin/python3
"""A whole send, timed side by side with its peers against one smtp-sink.

measure.py --smtpqel PATH --session-loop PATH [--rounds N] [--client-cpu C] [--sink-cpu C]

(a) One message with a binary attachment of each --sizes (MiB; default 10
    and 50): smtpqel, Python smtplib + email (MIMEApplication, send_message),
    and smtp-source -F and curl shipping a prebuilt message of the same size. Wall time, client CPU time
    (user + system of the client process, from wait4) and peak memory.
(b) 1,000 small messages, one session each, one after the other: smtpqel
    started once per message (as a script would), the component in one process
    (session_loop), smtp-source -s 1 -m 1000, and a Python smtplib loop.

Every client runs pinned to one CPU and the sink to another (taskset), the
peers of one case run in turn in each round, and the median of the rounds is
printed. Everything listens and connects on 127.0.0.1 only.
"""
import argparse
import base64
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def postfix_program(name):
    """Postfix's NAME from the package unpacked in the build's tool cache."""
    helper = os.path.join(ROOT, "tests", "support", "postfix-program")
    return subprocess.run([helper, name], check=True, capture_output=True, text=True).stdout.strip()


SINK = postfix_program("smtp-sink")
SOURCE = postfix_program("smtp-source")
PYTHON = "/usr/bin/python3"
MiB = 1 << 20
RUN_LIMIT = 600  # seconds any one client run may take

PY_ONE_MESSAGE = r"""
import smtplib, sys
from email.mime.application import MIMEApplication
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
port, path = int(sys.argv[1]), sys.argv[2]
msg = MIMEMultipart()
msg["From"] = "bench@example.com"
msg["To"] = "sink@example.com"
msg["Subject"] = "bench"
msg.attach(MIMEText("See the attachment."))
with open(path, "rb") as f:
    part = MIMEApplication(f.read(), Name="payload.bin")
part["Content-Disposition"] = 'attachment; filename="payload.bin"'
msg.attach(part)
if port == 0:  # the prebuilt message for smtp-source
    sys.stdout.write(msg.as_string())
    sys.exit()
with smtplib.SMTP("127.0.0.1", port) as s:
    s.send_message(msg)
"""

PY_MANY_SESSIONS = r"""
import smtplib, sys
from email.message import EmailMessage
port, count = int(sys.argv[1]), int(sys.argv[2])
for i in range(count):
    msg = EmailMessage()
    msg["From"] = "bench@example.com"
    msg["To"] = "sink@example.com"
    msg["Subject"] = "bench"
    msg.set_content("A short message, one of many.")
    with smtplib.SMTP("127.0.0.1", port) as s:
        s.send_message(msg)
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, limit=5.0):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


class Sink:
    """Postfix's smtp-sink on a free loopback port, pinned to its own CPU."""

    def __init__(self, cpu):
        for _ in range(5):
            self.port = free_port()
            cmd = ["taskset", "-c", str(cpu), SINK, "-u", "nobody", f"127.0.0.1:{self.port}", "1024"]
            self.proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if wait_for_port(self.port) and self.proc.poll() is None:
                return
            self.stop()
        raise SystemExit("smtp-sink did not start")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(5)


class Run:
    def __init__(self, wall, cpu, max_rss_kib, stderr=""):
        self.wall, self.cpu, self.max_rss_kib, self.stderr = wall, cpu, max_rss_kib, stderr


def timed(cmd, cpu, expected_status=0, stdin=None):
    """Runs cmd pinned to cpu, its standard input from the file stdin when
    given; wall time, user + system CPU and peak RSS of the client process
    (taskset execs it, so wait4 sees the client itself), and what it wrote to
    standard error, and its exit status. Any exit status but expected_status
    ends the benchmark (None takes any)."""
    # Linux keeps a process's peak across exec, and a child forked from this
    # script starts with the script's own pages (the payload it made): the
    # peak is read by GNU time of its own child instead, which starts small.
    rss_file = tempfile.NamedTemporaryFile(prefix="rss-", delete=False)
    rss_file.close()
    start = time.monotonic()
    source = open(stdin, "rb") if stdin else subprocess.DEVNULL
    proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rss_file.name, "taskset", "-c", str(cpu)] + cmd,
                            stdin=source, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if stdin:
        source.close()
    deadline = start + RUN_LIMIT
    while True:
        pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        if pid:
            break
        if time.monotonic() > deadline:
            proc.kill()
            raise SystemExit(f"{cmd[0]} ran longer than {RUN_LIMIT} s")
        time.sleep(0.001)
    wall = time.monotonic() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    err = proc.stderr.read().decode(errors="replace")
    if expected_status is not None and proc.returncode != expected_status:
        raise SystemExit(f"{' '.join(cmd)} ended with status {proc.returncode}: {err.strip()}")
    with open(rss_file.name) as f:
        max_rss_kib = int(f.read().split()[-1])
    os.unlink(rss_file.name)
    run = Run(wall, usage.ru_utime + usage.ru_stime, max_rss_kib, err)
    run.status = proc.returncode
    return run


def median_runs(runs):
    return Run(statistics.median(r.wall for r in runs), statistics.median(r.cpu for r in runs),
               max(r.max_rss_kib for r in runs))


def encoded_size(n):
    """Bytes of the Base64 lines of an n-byte attachment as they go out: 76
    characters a line, each line ended by CR LF."""
    chars = 4 * ((n + 2) // 3)
    return chars + 2 * ((chars + 75) // 76)


def prebuilt_message(path, out):
    """The message Python builds for the attachment, as smtp-source -F wants
    it (LF line ends; it adds CR LF and the dot-stuffing itself)."""
    with open(out, "w") as f:
        subprocess.run([PYTHON, "-c", PY_ONE_MESSAGE, "0", path], stdout=f, check=True, timeout=RUN_LIMIT)
    return os.path.getsize(out)


def one_message(args, sink, tmp, mib):
    path = os.path.join(tmp, f"payload-{mib}MiB.bin")
    with open(path, "wb") as f:
        f.write(os.urandom(mib * MiB))
    eml = os.path.join(tmp, f"prebuilt-{mib}MiB.eml")
    eml_size = prebuilt_message(path, eml)
    server = f"127.0.0.1:{sink.port}"
    clients = {
        "smtpqel": [args.smtpqel, "--server", server, "--from", "bench@example.com", "--to", "sink@example.com",
                    "--subject", "bench", "--body", "See the attachment.", "--attach", path],
        # The same file as a uuencoded block: streamed the same way.
        "smtpqel --uuencode": [args.smtpqel, "--server", server, "--from", "bench@example.com", "--to",
                               "sink@example.com", "--subject", "bench", "--body", "See the attachment.",
                               "--uuencode", "--attach", path],
        "python smtplib+email": [PYTHON, "-c", PY_ONE_MESSAGE, str(sink.port), path],
        "smtp-source -F": [SOURCE, "-m", "1", "-s", "1", "-f", "bench@example.com", "-t", "sink@example.com",
                           "-F", eml, server],
        # curl does no encoding at all: it ships the prebuilt message.
        "curl, prebuilt message": ["curl", "-s", "--url", f"smtp://{server}", "--mail-from", "bench@example.com",
                                   "--mail-rcpt", "sink@example.com", "--upload-file", eml],
    }
    runs = {name: [] for name in clients}
    for _ in range(args.rounds):
        for name, cmd in clients.items():
            runs[name].append(timed(cmd, args.client_cpu))
    result = {name: median_runs(r) for name, r in runs.items()}
    enc = encoded_size(mib * MiB)
    print(f"\n(a) one message with a {mib} MiB binary attachment (Base64 part {enc / MiB:.1f} MiB, "
          f"prebuilt message {eml_size / MiB:.1f} MiB), median of {args.rounds}")
    print(f"    {'client':24} {'wall s':>8} {'CPU s':>8} {'max RSS MiB':>12}")
    for name, r in result.items():
        print(f"    {name:24} {r.wall:8.3f} {r.cpu:8.3f} {r.max_rss_kib / 1024:12.1f}")
    q, p, s = result["smtpqel"], result["python smtplib+email"], result["smtp-source -F"]
    c = result["curl, prebuilt message"]
    wall_vs_curl = q.wall / c.wall
    print(f"    wall, smtpqel / curl:        {wall_vs_curl:6.2f}x   goal <= 1.2x  {'met' if wall_vs_curl <= 1.2 else 'MISSED'}")
    limit = 32.0  # MiB, whatever the attachment's size
    speedup = p.wall / q.wall
    cpu_ratio = q.cpu / s.cpu if s.cpu > 0 else float("inf")
    rss = q.max_rss_kib / 1024
    print(f"    wall, python / smtpqel:      {speedup:6.2f}x   goal >= 5x    {'met' if speedup >= 5 else 'MISSED'}")
    print(f"    CPU, smtpqel / smtp-source:  {cpu_ratio:6.2f}x   goal <= 1x    {'met' if cpu_ratio <= 1 else 'MISSED'}")
    print(f"    peak memory, smtpqel:        {rss:6.1f} MiB   goal <= {limit:.0f} MiB   {'met' if rss <= limit else 'MISSED'}")
    uu = result["smtpqel --uuencode"]
    uu_rss = uu.max_rss_kib / 1024
    uu_cpu = uu.cpu / s.cpu if s.cpu > 0 else float("inf")
    print(f"    uuencode, wall / curl:       {uu.wall / c.wall:6.2f}x   CPU / smtp-source {uu_cpu:5.2f}x   "
          f"peak {uu_rss:.1f} MiB   {'met' if uu_rss <= limit and uu_cpu <= 1 else 'MISSED'}")
    return speedup >= 5 and cpu_ratio <= 1 and rss <= limit and wall_vs_curl <= 1.2 and uu_rss <= limit


def many_sessions(args, sink, count):
    server = f"127.0.0.1:{sink.port}"
    one_by_one = os.path.join(os.path.dirname(os.path.abspath(__file__)), "one-by-one")
    clients = {
        "smtpqel, a process each": ["bash", one_by_one, str(count), args.smtpqel, "--server", server, "--from",
                                    "bench@example.com", "--to", "sink@example.com", "--subject", "bench",
                                    "--body", "A short message, one of many."],
        "TSMTP loop, one process": [args.session_loop, server, str(count)],
        "smtp-source -s 1": [SOURCE, "-s", "1", "-m", str(count), "-f", "bench@example.com", "-t",
                             "sink@example.com", server],
        "python smtplib loop": [PYTHON, "-c", PY_MANY_SESSIONS, str(sink.port), str(count)],
        # The floor of any client started once per message: starting a
        # program that does nothing, as often.
        "/bin/true, a process each": ["bash", one_by_one, str(count), "/bin/true"],
    }
    runs = {name: [] for name in clients}
    for _ in range(args.rounds):
        for name, cmd in clients.items():
            runs[name].append(timed(cmd, args.client_cpu))
    result = {name: median_runs(r) for name, r in runs.items()}
    print(f"\n(b) {count} small messages, one session each, in sequence, median of {args.rounds}")
    print(f"    {'client':26} {'wall s':>8} {'msg/s':>9} {'CPU s':>8}")
    rate = {}
    for name, r in result.items():
        rate[name] = count / r.wall
        print(f"    {name:26} {r.wall:8.3f} {rate[name]:9.0f} {r.cpu:8.3f}")
    source = rate["smtp-source -s 1"]
    ratio = rate["TSMTP loop, one process"] / source
    print(f"    TSMTP loop, one process / smtp-source: {ratio:5.2f}x   goal >= 1x   {'met' if ratio >= 1 else 'MISSED'}")
    # A program started once per message cannot match a one-process client:
    # starting /bin/true as often is slower already. Its cost is shown instead.
    starts = result["smtpqel, a process each"].cpu - result["/bin/true, a process each"].cpu
    print(f"    smtpqel, a process each / smtp-source: {rate['smtpqel, a process each'] / source:5.2f}x   "
          f"(CPU beyond starting /bin/true: {starts / count * 1000:.2f} ms a message)")
    print(f"    smtpqel, a process each / python loop: {rate['smtpqel, a process each'] / rate['python smtplib loop']:5.2f}x")
    return rate["TSMTP loop, one process"] >= source


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--smtpqel", required=True)
    parser.add_argument("--session-loop", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--client-cpu", type=int, default=2)
    parser.add_argument("--sink-cpu", type=int, default=3)
    parser.add_argument("--sessions", type=int, default=1000)
    parser.add_argument("--sizes", default="10,50", help="attachment sizes in MiB")
    args = parser.parse_args()
    for tool in (SINK, SOURCE, "taskset"):
        if not shutil.which(tool):
            raise SystemExit(f"{tool} is missing (bash .ci/install-deps)")
    print(f"clients on CPU {args.client_cpu}, smtp-sink on CPU {args.sink_cpu}")
    sink = Sink(args.sink_cpu)
    try:
        with tempfile.TemporaryDirectory() as tmp:
            met = [one_message(args, sink, tmp, int(mib)) for mib in args.sizes.split(",")]
        met.append(many_sessions(args, sink, args.sessions))
    finally:
        sink.stop()
    return 0 if all(met) else 1


if __name__ == "__main__":
    sys.exit(main())
