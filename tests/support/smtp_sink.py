"""A real SMTP server for end-to-end tests: aiosmtpd on 127.0.0.1:PORT that
keeps every message it accepts, exactly as received (after un-stuffing), as
NNNN.eml in FOLDER. Prints "ready" once it listens; ends on SIGTERM or when
its standard input closes.

Usage: /usr/bin/python3 smtp_sink.py PORT FOLDER
"""
import os
import signal
import sys
import threading

from aiosmtpd.controller import Controller


class KeepMessages:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0
        self.lock = threading.Lock()

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            name = os.path.join(self.folder, "%04d.eml" % self.count)
        # Written under another name first, so a reader never sees half a message.
        with open(name + ".part", "wb") as f:
            f.write(envelope.original_content)
        os.rename(name + ".part", name)
        return "250 OK kept"


def main():
    port, folder = int(sys.argv[1]), sys.argv[2]
    controller = Controller(KeepMessages(folder), hostname="127.0.0.1", port=port,
                            data_size_limit=256 * 1024 * 1024)
    controller.start()
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    threading.Thread(target=lambda: (sys.stdin.read(), stop.set()), daemon=True).start()
    print("ready", flush=True)
    stop.wait()
    controller.stop()


if __name__ == "__main__":
    main()
