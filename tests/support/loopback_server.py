"""A listener on a free port of a loopback address (127.0.0.1 unless told) that serves each connection in turn on a
thread of its own, for the scripted servers of the program's end-to-end tests."""
import socket
import threading


class LoopbackServer:
    """Accepts connections one after the other and hands each to serve(conn),
    which a subclass gives; the connection is closed afterwards."""

    def __init__(self, wait_limit, host="127.0.0.1"):
        self.wait_limit = wait_limit
        self.listener = socket.socket(socket.AF_INET6 if ":" in host else socket.AF_INET)
        self.listener.bind((host, 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def serve(self, conn):
        raise NotImplementedError

    def _accept(self):
        try:
            while True:
                conn, _ = self.listener.accept()
                with conn:
                    conn.settimeout(self.wait_limit)
                    self.serve(conn)
        except OSError:
            pass

    def close(self):
        # A shutdown wakes the accept that a close alone leaves waiting.
        try:
            self.listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.listener.close()
        self.thread.join(5)
