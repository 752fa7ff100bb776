#!/usr/bin/python3
"""Peak memory of one large prepared message, side by side with msmtp.

measure.py --smtpqel PATH [--mib N] [--line-mib N] [--rounds N] [--client-cpu C] [--sink-cpu C]

Two messages are written to a temporary folder: one of --mib MiB (default
200) of ordinary 78-octet lines (every tenth starting with a dot), and one
whose body is a single line of --line-mib MiB (default 100). Each goes to
one smtp-sink through

  smtpqel --send FILE           (the file named on the command line)
  smtpqel --sendmail < FILE     (the sendmail mode, the message on standard input)
  msmtp < FILE                  (when msmtp is installed; skipped with a note)

The body is read while it is sent, so the peak resident set (GNU time's %M)
must stay at or below 32 MiB whatever the size; the overlong line is refused
(smtpqel exits 2 with --send, 65 in the sendmail mode) as soon as it is seen.
Wall time and client CPU are printed as well. The worst peak of the rounds
is shown; the exit status is 1 when a smtpqel peak passes the goal.
"""
import argparse
import os
import shutil
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing is left in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "send"))
import measure as send  # noqa: E402  (the sink and the timed runs of bench/send)

MiB = 1 << 20
GOAL_KIB = 32 * 1024
FROM, TO = "bench@example.com", "sink@example.com"


def ordinary_message(path, mib):
    line = b"The quick brown fox jumps over the lazy dog, again and again and again ....\n"
    dotted = b"." + line[1:]
    block = (dotted + line * 9) * 1000
    with open(path, "wb") as f:
        f.write(b"From: " + FROM.encode() + b"\nTo: " + TO.encode() + b"\nSubject: large prepared message\n\n")
        for _ in range(mib * MiB // len(block) + 1):
            f.write(block)


def long_line_message(path, mib):
    with open(path, "wb") as f:
        f.write(b"From: " + FROM.encode() + b"\nTo: " + TO.encode() + b"\nSubject: one long line\n\nfirst line\n")
        chunk = b"x" * MiB
        for _ in range(mib):
            f.write(chunk)
        f.write(b"\n")


def sendmail_config(folder, port):
    path = os.path.join(folder, "smtpqel.conf")
    with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as f:
        f.write(f"server = 127.0.0.1\nport = {port}\ntls = none\nfrom = {FROM}\n")
    return path


def msmtp_config(folder):
    # An empty file of its own, so that no user or system file takes part.
    path = os.path.join(folder, "msmtprc")
    os.close(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600))
    return path


def measure(args, sink, folder, name, path, statuses):
    port = sink.port
    config = sendmail_config(folder, port)
    clients = {
        "smtpqel --send FILE": ([args.smtpqel, "--server", f"127.0.0.1:{port}", "--tls", "none", "--from", FROM,
                                 "--to", TO, "--send", path], None, statuses[0]),
        "smtpqel --sendmail < FILE": (["env", f"SMTPQEL_CONFIG={config}", args.smtpqel, "--sendmail", TO], path,
                                      statuses[1]),
    }
    msmtp = shutil.which("msmtp")
    if msmtp:
        clients["msmtp < FILE"] = ([msmtp, "-C", msmtp_config(folder), "--host=127.0.0.1", f"--port={port}",
                                    "--auth=off", "--tls=off", f"--from={FROM}", TO], path, None)
    size = os.path.getsize(path) / MiB
    print(f"\n{name}: {size:.0f} MiB")
    worst = 0
    for label, (cmd, stdin, status) in clients.items():
        # A peer's own status is shown, not judged: it is not the subject here.
        runs = [send.timed(cmd, args.client_cpu, status, stdin) for _ in range(args.rounds)]
        run = send.median_runs(runs)
        note = f"   exit {runs[-1].status}" if runs[-1].status else ""
        print(f"  {label:28s} peak {run.max_rss_kib / 1024:7.1f} MiB   wall {run.wall:6.2f} s   "
              f"cpu {run.cpu:6.2f} s{note}")
        if label.startswith("smtpqel"):
            worst = max(worst, run.max_rss_kib)
    if not msmtp:
        print("  msmtp                        not installed: skipped (apt-get install msmtp)")
    return worst


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--smtpqel", required=True)
    parser.add_argument("--mib", type=int, default=200)
    parser.add_argument("--line-mib", type=int, default=100)
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--client-cpu", type=int, default=0)
    parser.add_argument("--sink-cpu", type=int, default=1)
    args = parser.parse_args()
    for tool in (send.SINK, "taskset", "/usr/bin/time"):
        if not shutil.which(tool):
            raise SystemExit(f"{tool} is missing (bash .ci/install-deps)")
    print(f"clients on CPU {args.client_cpu}, smtp-sink on CPU {args.sink_cpu}; goal: a peak of at most "
          f"{GOAL_KIB // 1024} MiB for smtpqel")
    sink = send.Sink(args.sink_cpu)
    try:
        with tempfile.TemporaryDirectory() as folder:
            ordinary = os.path.join(folder, "ordinary.eml")
            ordinary_message(ordinary, args.mib)
            worst = measure(args, sink, folder, "ordinary lines", ordinary, (0, 0))
            os.unlink(ordinary)
            line = os.path.join(folder, "long-line.eml")
            long_line_message(line, args.line_mib)
            worst = max(worst, measure(args, sink, folder, "one line too long", line, (2, 65)))
    finally:
        sink.stop()
    print(f"\nsmtpqel's worst peak: {worst / 1024:.1f} MiB ({'within' if worst <= GOAL_KIB else 'OVER'} the goal)")
    return 0 if worst <= GOAL_KIB else 1


if __name__ == "__main__":
    sys.exit(main())
