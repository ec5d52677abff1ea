#!/usr/bin/env python3
"""An outside tool's round trips over loopback TCP, timed.

ping PORT TARGET ROUNDS: registers on the debug server in the plain JSON format and sends
"instance_ping" to instance TARGET ROUNDS times, each once the last was answered.
echo PORT BYTES ROUNDS: sends BYTES bytes to a bare echo and reads them back, ROUNDS times.
Prints the seconds per round trip.
"""
import json
import socket
import sys
import time


class Connection:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.pending = b""

    def send(self, data):
        self.sock.sendall(data)

    def _fill(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise EOFError("the server closed the connection")
        self.pending += chunk

    def read(self, count):
        while len(self.pending) < count:
            self._fill()
        data, self.pending = self.pending[:count], self.pending[count:]
        return data

    def read_through(self, token):
        while token not in self.pending:
            self._fill()
        end = self.pending.index(token) + len(token)
        data, self.pending = self.pending[:end], self.pending[end:]
        return data

    def call(self, text):
        """One JSON request in the connection's framing; the JSON text answered."""
        body = text.encode()
        self.send(b"QuentaJson:%d:%s\n" % (len(body), body))
        self.read_through(b"QuentaJson:")
        size = int(self.read_through(b":")[:-1])
        return self.read(size + 1)[:-1]


def ping(port, target, rounds):
    server = Connection(port)
    server.send(b"CONNECT / QuentaRpc/1.0\r\nSupported-Formats: QuentaJson\r\n\r\n")
    while server.read_through(b"\n") != b"\r\n":
        pass
    registered = json.loads(server.call('{"jsonrpc":"2.0","method":"instanceRegistry_registerInstance",'
                                        '"params":{"instName":"bench.python","uniquify":true},"id":1}'))
    # A request's id carries the caller's instance in its upper 32 bits.
    first_id = registered["result"]["instId"] << 32
    start = time.perf_counter()
    for i in range(rounds):
        answer = server.call('{"jsonrpc":"2.0","method":"instance_ping","params":{"instId":%d},"id":%d}'
                             % (target, first_id + 2 + i))
        if b'"result"' not in answer:
            raise RuntimeError("instance_ping was not answered with a result: %r" % answer)
    return (time.perf_counter() - start) / rounds


def echo(port, count, rounds):
    peer = Connection(port)
    message = b"x" * count
    start = time.perf_counter()
    for _ in range(rounds):
        peer.send(message)
        peer.read(count)
    return (time.perf_counter() - start) / rounds


if __name__ == "__main__":
    mode, port, value, rounds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    print((ping if mode == "ping" else echo)(port, value, rounds))
