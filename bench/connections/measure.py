#!/usr/bin/python3
"""Many small messages, timed side by side with smtp-source against one smtp-sink.

measure.py --bench PATH [--rounds N] [--client-cpu C] [--sink-cpu C]

(c) 16 sessions at once, 5,000 messages, one connection each: one process with
    16 threads and a TSMTP each (connection_bench threads), and
    smtp-source -s 16; for comparison the same threads with Pipelining set.
(d) 1,000 messages in sequence: over one kept connection (connection_bench
    kept: RSET between messages, pipelined envelopes), smtp-source -d -s 1
    (one connection too), and our own one connection per message
    (connection_bench each).

Every client runs pinned to the same one CPU and the sink to another
(taskset), the peers of one case run in turn in each round, and the median of
the rounds is printed. Everything listens and connects on 127.0.0.1 only.
"""
import argparse
import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
# The sink, the pinned timing and the medians of the single-send benchmark.
_spec = importlib.util.spec_from_file_location("send_measure", os.path.join(HERE, "..", "send", "measure.py"))
send = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(send)

SENDER, RECIPIENT = "bench@example.com", "sink@example.com"


def run_case(args, title, count, clients):
    runs = {name: [] for name in clients}
    for _ in range(args.rounds):
        for name, cmd in clients.items():
            runs[name].append(send.timed(cmd, args.client_cpu))
    result = {name: send.median_runs(r) for name, r in runs.items()}
    print(f"\n{title}, median of {args.rounds}")
    print(f"    {'client':34} {'wall s':>8} {'msg/s':>9} {'CPU s':>8}")
    rate = {}
    for name, r in result.items():
        rate[name] = count / r.wall
        print(f"    {name:34} {r.wall:8.3f} {rate[name]:9.0f} {r.cpu:8.3f}")
    return rate


def goal(text, ratio, wanted):
    print(f"    {text}: {ratio:5.2f}x   goal >= {wanted}x   {'met' if ratio >= wanted else 'MISSED'}")
    return ratio >= wanted


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--client-cpu", type=int, default=2)
    parser.add_argument("--sink-cpu", type=int, default=3)
    parser.add_argument("--messages", type=int, default=5000)
    parser.add_argument("--sequence", type=int, default=1000)
    args = parser.parse_args()
    print(f"clients on CPU {args.client_cpu}, smtp-sink on CPU {args.sink_cpu}")
    sink = send.Sink(args.sink_cpu)
    server = f"127.0.0.1:{sink.port}"
    source = [send.SOURCE, "-f", SENDER, "-t", RECIPIENT]
    met = []
    try:
        n = args.messages
        rate = run_case(args, f"(c) {n} messages, 16 sessions at once, one connection each", n, {
            "TSMTP, 16 threads, one process": [args.bench, "threads", server, str(n), "16"],
            "smtp-source -s 16": source + ["-s", "16", "-m", str(n), server],
            # Not the goal's figure: smtp-source speaks in lock step, this
            # saves two of the seven round trips a message.
            "TSMTP, 16 threads, pipelined": [args.bench, "threads-pipelined", server, str(n), "16"],
        })
        met.append(goal("16 threads / smtp-source -s 16", rate["TSMTP, 16 threads, one process"] /
                        rate["smtp-source -s 16"], 1))
        print(f"    16 threads pipelined / smtp-source -s 16: "
              f"{rate['TSMTP, 16 threads, pipelined'] / rate['smtp-source -s 16']:5.2f}x")
        n = args.sequence
        rate = run_case(args, f"(d) {n} messages in sequence", n, {
            "TSMTP, one kept connection": [args.bench, "kept", server, str(n)],
            "smtp-source -d -s 1": source + ["-d", "-s", "1", "-m", str(n), server],
            "TSMTP, one connection each": [args.bench, "each", server, str(n)],
        })
        kept = rate["TSMTP, one kept connection"]
        met.append(goal("kept connection / smtp-source -d", kept / rate["smtp-source -d -s 1"], 1))
        met.append(goal("kept connection / one connection each", kept / rate["TSMTP, one connection each"], 3))
    finally:
        sink.stop()
    return 0 if all(met) else 1


if __name__ == "__main__":
    sys.exit(main())
