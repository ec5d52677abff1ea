#!/usr/bin/env python3
"""A script of the platform's `quenta` server over plain TCP, in the standard library.

    quenta_client.py PORT CORE ADDRESS

Registers, finds the instance of CORE (for example se.cpu), prints its program counter and
the four bytes at ADDRESS, then runs the simulation and waits for it to end.
docs/Scripting.md explains each message.
"""
import json
import socket
import sys


class Connection:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.rest = b""
        # The handshake: the client names the formats it speaks, the server answers with its own.
        self.sock.sendall(b"CONNECT / QuentaRpc/1.0\r\nSupported-Formats: QuentaJson\r\n\r\n")
        while b"\r\n\r\n" not in self.rest:
            self.more()
        head, _, self.rest = self.rest.partition(b"\r\n\r\n")
        if not head.startswith(b"QuentaRpc/1.0 200"):
            raise RuntimeError(head.decode())
        self.me = 0
        self.number = 0
        self.me = self.call("instanceRegistry_registerInstance", instName="tool.example")["instId"]

    def more(self):
        chunk = self.sock.recv(65536)
        if not chunk:
            raise EOFError("the server closed the connection")
        self.rest += chunk

    def send(self, message):
        text = json.dumps(message).encode()
        self.sock.sendall(b"QuentaJson:%d:" % len(text) + text + b"\n")

    def receive(self):
        """The next message: QuentaJson:LENGTH:TEXT and a newline."""
        while True:
            if self.rest.startswith(b"QuentaJson:"):
                length, colon, after = self.rest[len(b"QuentaJson:"):].partition(b":")
                if colon and len(after) > int(length):
                    self.rest = after[int(length) + 1:]
                    return json.loads(after[:int(length)])
            self.more()

    def call(self, method, **params):
        """A request whose id carries the caller's instance id in its upper 32 bits."""
        self.number += 1
        request_id = (self.me << 32) | self.number
        self.send({"jsonrpc": "2.0", "method": method, "params": params, "id": request_id})
        while True:
            answer = self.receive()
            if answer.get("id") == request_id and "method" not in answer:
                if "error" in answer:
                    raise RuntimeError(answer["error"]["message"])
                return answer["result"]


def main():
    port, core, address = int(sys.argv[1]), sys.argv[2], int(sys.argv[3], 0)
    quenta = Connection(port)
    instances = quenta.call("instanceRegistry_getList")
    cpu = next(i for i in instances if i["instName"].endswith("." + core))
    print("instance", cpu["instId"], cpu["instName"])
    print("time", quenta.call("simulationTime_get"))

    registers = {r["name"]: r["rscId"] for r in quenta.call("resource_getList", instId=cpu["instId"])}
    pc = quenta.call("resource_read", instId=cpu["instId"], rscIds=[registers["PC"]])["data"][0]
    print("PC", hex(pc))
    space = quenta.call("memory_getMemorySpaces", instId=cpu["instId"])[0]["spaceId"]
    # The bytes come packed into 64-bit words, the first byte lowest.
    word = quenta.call("memory_read", instId=cpu["instId"], spaceId=space, address=address, byteWidth=1,
                       count=4)["data"][0]
    print("memory", repr(word.to_bytes(8, "little")[:4].decode()))

    quenta.call("simulationTime_run")
    try:
        while True:
            quenta.receive()  # events, until the run ends and the server closes
    except (EOFError, ConnectionError):
        print("the run has ended")


if __name__ == "__main__":
    main()
