#!/usr/bin/python3
"""The Happy Eyeballs fallback time: smtpqel sends to a name whose IPv6
address drops every packet while its IPv4 address answers, and to a name with
the IPv4 address alone, ROUNDS times each, in the network and mount
namespaces of the network paths test (tests/cli/network_paths_test.py, whose
set-up and scripted server this uses). Prints, per name, the median and the
largest time from the program's start to the server's accept, and the
median difference: what the broken IPv6 path costs. The goal is under 0.5 s.

Usage: measure.py PATH-TO-SMTPQEL [ROUNDS] [RUNNER...]
"""
import os
import statistics
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "cli"))
import network_paths_test as paths  # noqa: E402


def accept_times(server, name, rounds):
    times = []
    for _ in range(rounds):
        result, started, _ = paths.run([f"{name}:{server.port}"], "--timeout", "20")
        if result.returncode != 0:
            sys.exit(f"the send to {name} failed: {result.stderr}")
        times.append(server.accepted_at[-1] - started)
    return times


def main():
    paths.SMTPQEL = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    paths.RUNNER = sys.argv[3:]
    if not os.environ.get("SMTPQEL_IN_NAMESPACE"):
        env = dict(os.environ, SMTPQEL_IN_NAMESPACE="1")
        sys.exit(subprocess.run(["unshare", "-rnm", sys.executable, os.path.abspath(__file__)] + sys.argv[1:],
                                env=env).returncode)
    with tempfile.TemporaryDirectory() as work:
        paths.set_up_namespace(work)
        if paths.RUNNER:
            subprocess.run(paths.RUNNER + [paths.SMTPQEL, "--version"], capture_output=True, timeout=300)
        server = paths.ScriptedServer(paths.ANSWERING4)
        try:
            dual = accept_times(server, "dual.test", rounds)
            four = accept_times(server, "four.test", rounds)
        finally:
            server.close()
    for name, times in (("IPv6 dropped, IPv4 answers", dual), ("IPv4 only", four)):
        print(f"{name:28} median {statistics.median(times) * 1000:6.0f} ms   max {max(times) * 1000:6.0f} ms")
    extra = statistics.median(dual) - statistics.median(four)
    print(f"fallback cost (median difference): {extra * 1000:.0f} ms  (goal: under 500 ms)")


if __name__ == "__main__":
    main()
