#!/usr/bin/python3
"""One message to 50 recipients over STARTTLS with a login, through a link with a
50 ms round trip: smtpqel beside msmtp and curl, in one run.

measure.py --smtpqel PATH [--rounds N] [--delay-ms 25]

The link is a TCP proxy on loopback that holds every piece of data 25 ms in
each direction (no netem needed). It counts the round trips of a session: the
times the client sent again after it had been waiting for the server. The
server is aiosmtpd with STARTTLS required and AUTH PLAIN/LOGIN, offering
PIPELINING (--no-pipelining: not) but no CHUNKING, which it cannot serve.
"""
import argparse, asyncio, os, ssl, statistics, subprocess, sys, tempfile, threading, time

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult

RECIPIENTS = [f"r{i}@example.com" for i in range(50)]
USER, PASSWORD = "bench", "bench-secret"


class Sink:
    def __init__(self, pipelining):
        self.count = 0
        self.pipelining = pipelining

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        # aiosmtpd reads command after command from its stream, so it serves a
        # pipelining client as it is; it only does not say so.
        session.host_name = hostname
        if self.pipelining:
            responses.insert(len(responses) - 1, "250-PIPELINING")
        return responses

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        return "250 OK"


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = getattr(auth_data, "login", None) == USER.encode() and auth_data.password == PASSWORD.encode()
    return AuthResult(success=ok)


class DelayingProxy:
    """Forwards 127.0.0.1:port to target, holding data delay seconds each way."""

    def __init__(self, target_port, delay):
        self.target_port, self.delay = target_port, delay
        self.trips = 0

    async def pipe(self, reader, writer, from_client, state):
        # Each piece leaves delay after it arrived, whatever came before it: a
        # reader stamps and queues, a writer waits for each stamp.
        loop = asyncio.get_running_loop()
        queue = asyncio.Queue()

        async def forward():
            while (item := await queue.get()) is not None:
                stamp, data = item
                await asyncio.sleep(max(0.0, stamp + self.delay - loop.time()))
                try:
                    writer.write(data)
                    await writer.drain()
                except ConnectionError:
                    break
            writer.close()

        forwarding = asyncio.ensure_future(forward())
        while True:
            try:
                data = await reader.read(65536)
            except ConnectionError:  # a client that resets after QUIT
                data = b""
            if not data:
                break
            if from_client:
                if state["server_spoke"]:
                    self.trips += 1
                    state["server_spoke"] = False
            else:
                state["server_spoke"] = True
            queue.put_nowait((loop.time(), data))
        queue.put_nowait(None)
        await forwarding

    async def handle(self, creader, cwriter):
        sreader, swriter = await asyncio.open_connection("127.0.0.1", self.target_port)
        state = {"server_spoke": False}
        # The greeting is the first wait; data held in order per direction.
        await asyncio.gather(self.pipe(creader, swriter, True, state), self.pipe(sreader, cwriter, False, state),
                             return_exceptions=True)

    def start(self):
        self.loop = asyncio.new_event_loop()
        ready = threading.Event()

        async def main():
            self.server = await asyncio.start_server(self.handle, "127.0.0.1", 0)
            self.port = self.server.sockets[0].getsockname()[1]
            ready.set()
            await self.server.serve_forever()

        threading.Thread(target=lambda: self.loop.run_until_complete(main()), daemon=True).start()
        ready.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--smtpqel", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--delay-ms", type=int, default=25)
    parser.add_argument("--no-pipelining", action="store_true")
    args = parser.parse_args()
    tmp = tempfile.mkdtemp()
    cert, key = os.path.join(tmp, "cert.pem"), os.path.join(tmp, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-keyout", key, "-out", cert],
                   check=True, capture_output=True)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    sink = Sink(not args.no_pipelining)
    import socket
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    controller = Controller(sink, hostname="127.0.0.1", port=port, tls_context=context, require_starttls=True,
                            authenticator=authenticator, auth_require_tls=True)
    controller.start()
    proxy = DelayingProxy(port, args.delay_ms / 1000)
    proxy.start()
    message = os.path.join(tmp, "message.eml")
    with open(message, "w") as f:
        f.write("From: bench@example.com\r\nTo: list@example.com\r\nSubject: bench\r\n\r\nOne message, fifty readers.\r\n")
    pw = os.path.join(tmp, "pw")
    with open(pw, "w") as f:
        f.write(PASSWORD)
    os.chmod(pw, 0o600)
    server = f"127.0.0.1:{proxy.port}"
    clients = {
        "smtpqel": [args.smtpqel, "--server", server, "--tls", "starttls", "--cacert", cert, "--user", USER,
                    "--password-file", pw, "--from", "bench@example.com", "--subject", "bench", "--body",
                    "One message, fifty readers."] + [x for r in RECIPIENTS for x in ("--to", r)],
        "msmtp": ["msmtp", "--host=127.0.0.1", f"--port={proxy.port}", "--tls=on", "--tls-starttls=on",
                  f"--tls-trust-file={cert}", "--auth=plain", f"--user={USER}", f"--passwordeval=cat {pw}",
                  "--from=bench@example.com"] + RECIPIENTS,
        "curl": ["curl", "-s", f"smtp://{server}", "--ssl-reqd", "--cacert", cert, "--user", f"{USER}:{PASSWORD}",
                 "--mail-from", "bench@example.com", "--upload-file", message]
                + [x for r in RECIPIENTS for x in ("--mail-rcpt", r)],
    }
    results = {name: [] for name in clients}
    for _ in range(args.rounds):
        for name, command in clients.items():
            before_trips, before_count = proxy.trips, sink.count
            stdin = open(message, "rb") if name == "msmtp" else subprocess.DEVNULL
            start = time.monotonic()
            done = subprocess.run(command, stdin=stdin, capture_output=True, timeout=120)
            wall = time.monotonic() - start
            time.sleep(0.2)  # the proxy's last pieces
            if done.returncode != 0 or sink.count != before_count + 1:
                sys.exit(f"{name} failed ({done.returncode}): {done.stderr.decode(errors='replace')[-800:]}")
            results[name].append((wall, proxy.trips - before_trips))
    # The client's flights after a wait: EHLO after the greeting, STARTTLS, the
    # ClientHello, its Finished with the second EHLO (TLS 1.3), AUTH: 5. Then
    # with PIPELINING the envelope with DATA and the message with QUIT: 2 (BDAT
    # would make it 1); without, MAIL, every RCPT, DATA, the message and QUIT.
    pipelining = not args.no_pipelining
    minimum = 5 + (2 if pipelining else 1 + len(RECIPIENTS) + 1 + 1 + 1)
    print(f"one message to {len(RECIPIENTS)} recipients, STARTTLS and AUTH PLAIN, {2 * args.delay_ms} ms round trip, "
          f"median of {args.rounds}; the server offers {'PIPELINING' if pipelining else 'no PIPELINING'}, "
          f"no CHUNKING: minimum {minimum} round trips")
    print(f"    {'client':10} {'wall s':>8} {'round trips':>12}")
    walls = {}
    for name, runs in results.items():
        walls[name] = statistics.median(w for w, _ in runs)
        print(f"    {name:10} {walls[name]:8.3f} {statistics.median(t for _, t in runs):12.0f}")
    for peer in ("msmtp", "curl"):
        print(f"    wall, smtpqel / {peer}: {walls['smtpqel'] / walls[peer]:.2f}x   goal <= 0.8x")
    controller.stop()


if __name__ == "__main__":
    main()
