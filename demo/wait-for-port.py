#!/usr/bin/python3
"""wait-for-port.py HOST PORT SECONDS: exits 0 once something accepts
connections there, 1 when the time is up."""
import socket
import sys
import time

host, port, limit = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
deadline = time.monotonic() + limit
while time.monotonic() < deadline:
    try:
        with socket.create_connection((host, port), timeout=0.5) as s:
            # aiosmtpd greets at once; reading the greeting closes the
            # session cleanly instead of leaving it half open.
            s.settimeout(1)
            s.recv(512)
            s.sendall(b"QUIT\r\n")
        sys.exit(0)
    except OSError:
        time.sleep(0.1)
sys.exit(1)
