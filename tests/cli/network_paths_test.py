#!/usr/bin/python3
"""smtpqel over both address families and through a list of servers, in
network and mount namespaces of the test's own: only loopback
exists there, with addresses the test gives it, an /etc/hosts of the test's
own bound over the real one, and nftables rules that drop packets. Nothing
outside is ever reached. Exits 77 (skipped) where the namespaces cannot be
made.

Usage: network_paths_test.py PATH-TO-SMTPQEL [RUNNER...]
(RUNNER: the program that starts it, such as Wine's loader for smtpqel.exe.)
"""
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from loopback_server import LoopbackServer  # noqa: E402

SMTPQEL = None
RUNNER = []
RUN_LIMIT = 30

DROPPED6 = "fd00:77::10"     # answers nothing: every packet to it is dropped
ANSWERING4 = "10.77.0.10"    # the same name's IPv4 address, which answers
UNROUTED6 = "fd00:88::1"     # no route: the connect fails at once
UNROUTED4 = "10.88.0.1"
HOSTS = f"""127.0.0.1 localhost
::1 localhost
{DROPPED6} dual.test
{ANSWERING4} dual.test
{ANSWERING4} four.test
::1 six.test
::1 both.test
127.0.0.1 both.test
{UNROUTED6} nowhere.test
{UNROUTED4} nowhere.test
"""


def sh(*args):
    subprocess.run(args, check=True, capture_output=True)


def set_up_namespace(work):
    sh("ip", "link", "set", "lo", "up")
    sh("ip", "addr", "add", DROPPED6 + "/128", "dev", "lo")
    sh("ip", "addr", "add", ANSWERING4 + "/32", "dev", "lo")
    # Dropped on the way out, so the connect to it waits as over a broken path.
    sh("nft", "add", "table", "inet", "paths")
    sh("nft", "add", "chain", "inet", "paths", "out", "{ type filter hook output priority 0; }")
    sh("nft", "add", "rule", "inet", "paths", "out", "ip6", "daddr", DROPPED6, "counter", "drop")
    hosts = os.path.join(work, "hosts")
    with open(hosts, "w") as f:
        f.write(HOSTS)
    sh("mount", "--bind", hosts, "/etc/hosts")


def dropped_packets():
    out = subprocess.run(["nft", "list", "chain", "inet", "paths", "out"], capture_output=True, text=True).stdout
    return int(out.split("packets ")[1].split()[0])


def closed_port(family, host):
    with socket.socket(family) as s:
        s.bind((host, 0))
        return s.getsockname()[1]


class ScriptedServer(LoopbackServer):
    """Accepts connections on one address and speaks a small SMTP: a greeting
    (or none), then 250 to everything, 354 to DATA. after_data "close" drops
    the connection once the message data begins. Records each connection's
    commands and when it was accepted."""

    def __init__(self, host, greeting="220 scripted.test ready", after_data="accept", helo="250 ok"):
        self.greeting = greeting
        self.helo = helo
        self.after_data = after_data
        self.sessions = []       # each: the command lines of one connection
        self.accepted_at = []    # time.monotonic() of each accept
        self.messages = []
        super().__init__(10, host)

    def serve(self, conn):
        self.accepted_at.append(time.monotonic())
        try:
            self._serve(conn)
        except OSError:
            pass

    def _serve(self, conn):
        commands = []
        self.sessions.append(commands)
        f = conn.makefile("rwb")
        if self.greeting is None:
            f.readline()  # silent: waits for the client to give up
            return
        f.write(self.greeting.encode() + b"\r\n")
        f.flush()
        if not self.greeting.startswith("220"):
            return
        while True:
            line = f.readline()
            if not line:
                return
            commands.append(line.decode().rstrip("\r\n"))
            verb = line.split(b" ")[0].strip().upper()
            if verb == b"DATA":
                if self.after_data == "close":
                    f.write(b"354 go on\r\n")
                    f.flush()
                    f.readline()
                    conn.shutdown(socket.SHUT_RDWR)
                    return
                f.write(b"354 go on\r\n")
                f.flush()
                body = []
                for data in f:
                    if data == b".\r\n":
                        break
                    body.append(data)
                self.messages.append(b"".join(body))
                f.write(b"250 kept\r\n")
            elif verb in (b"HELO", b"EHLO"):
                f.write(self.helo.encode() + b"\r\n")
            elif verb == b"QUIT":
                f.write(b"221 bye\r\n")
                f.flush()
                return
            else:
                f.write(b"250 ok\r\n")
            f.flush()


def run(servers, *extra):
    args = RUNNER + [SMTPQEL]
    for server in servers:
        args += ["--server", server]
    args += ["--from", "a@example.com", "--to", "b@example.com", "--subject", "paths", "--body", "x", "-v"]
    args += list(extra)
    started = time.monotonic()
    result = subprocess.run(args, capture_output=True, text=True, timeout=RUN_LIMIT)
    return result, started, time.monotonic() - started


def bracketed(host, port):
    return (f"[{host}]" if ":" in host else host) + f":{port}"


class BothFamilies(unittest.TestCase):
    def test_an_ipv6_only_server_is_reached_by_address_and_by_name(self):
        server = ScriptedServer("::1")
        self.addCleanup(server.close)
        for given in (f"[::1]:{server.port}", f"six.test:{server.port}"):
            with self.subTest(given=given):
                result, _, _ = run([given])
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(server.messages[-1].split(b"\r\n\r\n", 1)[1], b"x\r\n")
        # The log names the address a name led to.
        self.assertIn(f"Note: connected to six.test at [::1]:{server.port}", result.stderr)

    def test_a_name_whose_ipv6_path_drops_packets_connects_over_ipv4_within_half_a_second(self):
        server = ScriptedServer(ANSWERING4)
        self.addCleanup(server.close)
        before = dropped_packets()
        result, started, _ = run([f"dual.test:{server.port}"], "--timeout", "20")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertGreater(dropped_packets(), before, "the IPv6 address was not tried first")
        self.assertIn(f"Note: connected to dual.test at {ANSWERING4}:{server.port}", result.stderr)
        fallback = server.accepted_at[0] - started
        # The same run to a name with the IPv4 address alone: what the IPv6 attempt's head start cost.
        _, started4, _ = run([f"four.test:{server.port}"], "--timeout", "20")
        extra = fallback - (server.accepted_at[1] - started4)
        print(f"happy eyeballs fallback: {fallback * 1000:.0f} ms from the program's start to the IPv4 accept, "
              f"{extra * 1000:.0f} ms more than to an IPv4-only name", file=sys.stderr)
        # The IPv4 attempt waits for the IPv6 one's head start, whatever the start-up costs.
        self.assertGreater(fallback, 0.2, "the IPv4 attempt did not wait for the IPv6 one's head start")
        # A runner's start-up (Wine's) is no part of the fallback: there the difference counts.
        if not RUNNER:
            self.assertLess(fallback, 0.5)
        self.assertLess(extra, 0.5)

    def test_refused_and_unreachable_addresses_of_both_families_fail_at_once(self):
        refused6 = closed_port(socket.AF_INET6, "::1")
        refused4 = closed_port(socket.AF_INET, "127.0.0.1")
        cases = [
            (f"[::1]:{refused6}", f"connection refused by [::1]:{refused6}"),
            (f"127.0.0.1:{refused4}", f"connection refused by 127.0.0.1:{refused4}"),
            (f"[{UNROUTED6}]:25", f"[{UNROUTED6}]:25"),
            (f"{UNROUTED4}:25", f"{UNROUTED4}:25"),
            (f"both.test:{refused4}", f"connection refused by both.test:{refused4}"),
            ("nowhere.test:25", "nowhere.test:25"),
        ]
        for server, words in cases:
            with self.subTest(server=server):
                result, _, elapsed = run([server], "--timeout", "20")
                self.assertEqual(result.returncode, 4, result.stderr)
                self.assertIn(words, result.stderr)
                self.assertLess(elapsed, 5, "a refusal or an unreachable network waited for the time-out")

    def test_a_name_with_addresses_of_both_families_tells_each_failed_attempt(self):
        port = closed_port(socket.AF_INET, "127.0.0.1")
        result, _, _ = run([f"both.test:{port}"])
        self.assertEqual(result.returncode, 4, result.stderr)
        self.assertIn(f"Note: no connection to [::1]:{port} (error 10061)", result.stderr)
        self.assertIn(f"Note: no connection to 127.0.0.1:{port} (error 10061)", result.stderr)


class Failover(unittest.TestCase):
    def delivering(self):
        server = ScriptedServer("::1")
        self.addCleanup(server.close)
        return server

    def test_the_next_server_takes_the_message_after_the_first_failed_before_the_envelope(self):
        refused = closed_port(socket.AF_INET, "127.0.0.1")
        greeting421 = ScriptedServer("127.0.0.1", greeting="421 4.3.2 too busy")
        silent = ScriptedServer("127.0.0.1", greeting=None)
        for server in (greeting421, silent):
            self.addCleanup(server.close)
        cases = [
            ("refusing", f"127.0.0.1:{refused}", f"connection refused by 127.0.0.1:{refused}"),
            ("greeting 421", f"127.0.0.1:{greeting421.port}", "421 4.3.2 too busy"),
            ("absent", "absent.invalid:25", "cannot resolve host absent.invalid"),
            ("silent", f"127.0.0.1:{silent.port}", "timed out waiting for the server's greeting after 1 second"),
        ]
        for name, first, cause in cases:
            with self.subTest(first=name):
                second = self.delivering()
                result, _, _ = run([first, f"[::1]:{second.port}"], "--timeout", "1")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(len(second.messages), 1)
                note = [line for line in result.stderr.splitlines() if line.startswith(f"Note: {first} failed")]
                self.assertEqual(len(note), 1, result.stderr)
                self.assertIn(cause, note[0])
                self.assertTrue(note[0].endswith(f"; trying [::1]:{second.port}"), note[0])

    def test_one_value_with_a_list_is_the_same_as_the_option_repeated(self):
        refused = closed_port(socket.AF_INET, "127.0.0.1")
        second = self.delivering()
        result, _, _ = run([f"127.0.0.1:{refused}; [::1]:{second.port}"])
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(len(second.messages), 1)

    def test_when_every_server_fails_the_text_names_each_with_its_cause(self):
        refused = closed_port(socket.AF_INET, "127.0.0.1")
        busy = ScriptedServer("::1", greeting="421 4.3.2 too busy")
        self.addCleanup(busy.close)
        result, _, _ = run([f"127.0.0.1:{refused}", "absent.invalid", f"[::1]:{busy.port}"])
        # The last server's cause decides the status: 421 is "try again later".
        self.assertEqual(result.returncode, 7, result.stderr)
        self.assertEqual(result.stderr.splitlines()[-1],
                         "smtpqel: the server refused for now; try again later: no server took the session: "
                         f"connection refused by 127.0.0.1:{refused}; cannot resolve host absent.invalid; "
                         f"[::1]:{busy.port}: the server refused the session: 421 4.3.2 too busy")
        tried = [line for line in result.stderr.splitlines() if " failed (" in line]
        self.assertEqual(len(tried), 2, result.stderr)

    def test_each_server_is_judged_by_its_own_session(self):
        # The first server's refused HELO is not the step the second one timed out at.
        refusing = ScriptedServer("127.0.0.1", helo="554 5.7.1 not you")
        silent = ScriptedServer("::1", greeting=None)
        for server in (refusing, silent):
            self.addCleanup(server.close)
        result, _, _ = run([f"127.0.0.1:{refusing.port}", f"[::1]:{silent.port}"], "--timeout", "1")
        self.assertEqual(result.returncode, 6, result.stderr)
        self.assertEqual(result.stderr.splitlines()[-1],
                         f"smtpqel: no server took the session: 127.0.0.1:{refusing.port}: HELO example.com refused: "
                         "554 5.7.1 not you; "
                         f"[::1]:{silent.port}: timed out waiting for the server's greeting after 1 second; "
                         "if this port expects TLS from the first byte, use --tls tls")

    def test_a_failure_once_the_message_data_began_does_not_go_on_to_the_next_server(self):
        dropping = ScriptedServer("127.0.0.1", after_data="close")
        self.addCleanup(dropping.close)
        second = self.delivering()
        result, _, _ = run([f"127.0.0.1:{dropping.port}", f"[::1]:{second.port}"])
        self.assertNotEqual(result.returncode, 0)
        self.assertEqual(len(dropping.sessions), 1)
        self.assertIn("DATA", dropping.sessions[0])
        self.assertEqual(second.sessions, [], "the message went on to a second server")


def main():
    global SMTPQEL
    global RUNNER
    SMTPQEL = os.path.abspath(sys.argv[1])
    RUNNER = sys.argv[2:]
    if not os.environ.get("SMTPQEL_IN_NAMESPACE"):
        probe = subprocess.run(["unshare", "-rnm", "true"], capture_output=True)
        if probe.returncode != 0:
            print("skipped: cannot create the namespaces: " + probe.stderr.decode(errors="replace"))
            sys.exit(77)
        env = dict(os.environ, SMTPQEL_IN_NAMESPACE="1")
        sys.exit(subprocess.run(["unshare", "-rnm", sys.executable, os.path.abspath(__file__)] + sys.argv[1:],
                                env=env).returncode)
    with tempfile.TemporaryDirectory() as work:
        set_up_namespace(work)
        if RUNNER:
            # The runner's first start (a Wine prefix made, its server started) is no connection's cost.
            subprocess.run(RUNNER + [SMTPQEL, "--version"], capture_output=True, timeout=300)
        unittest.main(argv=[sys.argv[0]], verbosity=2)


if __name__ == "__main__":
    main()
