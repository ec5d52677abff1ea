#!/usr/bin/env python3
"""A debugger of the platform's remote debug server in a page of Python.

    debug_client.py PORT TARGET ADDRESS REGISTER [MEMORY VALUE]

Lists the debug targets, attaches to TARGET (for example se.cpu), sets a program breakpoint
at ADDRESS, continues the simulation to it, prints the program counter and REGISTER there.
With MEMORY and VALUE it then prints the four bytes at MEMORY, writes VALUE into REGISTER,
steps one instruction, prints the program counter and REGISTER again and clears the
breakpoint. Last it ends the simulation through the broker channel. docs/Debugging.md
explains each message.
"""
import socket
import struct
import sys

CALL, CALLBACK, PREFIX, BIND = 0, 1, 3, 7
MEMORY_SPACE = 0  # a core's one memory space, "Memory" (call 22 lists a target's spaces)
MODE_CHANGE = 5
STOPPED, RUNNING, AT_BREAKPOINT = 0, 1, 2


class Channel:
    """One TCP connection to the server: a channel, unbound until bind()."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        length, _, self.channel = struct.unpack("<III", self._read(12))  # the connect check
        if length != 8:
            raise RuntimeError("not a debug server")
        self.sequence = 0
        self.prefixed = False
        self.callbacks = []

    def _read(self, count):
        data = b""
        while len(data) < count:
            chunk = self.sock.recv(count - len(data))
            if not chunk:
                raise EOFError("the server closed the connection")
            data += chunk
        return data

    def send(self, payload):
        self.sock.sendall(struct.pack("<I", len(payload)) + payload)

    def receive(self):
        (length,) = struct.unpack("<I", self._read(4))
        return self._read(length)

    def bind(self, name):
        self.send(struct.pack("<I", BIND) + name.encode() + b"\0")
        kind, status = struct.unpack_from("<II", self.receive())
        if kind != BIND or status != 0:
            raise RuntimeError("cannot bind to " + name)

    def call(self, number, arguments=b""):
        """Sends a call; returns its results, keeping the callbacks that came first."""
        self.sequence += 1
        prefix = struct.pack("<II", PREFIX, self.sequence) if self.prefixed else b""
        self.send(prefix + struct.pack("<II", CALL, number) + arguments)
        while True:
            message = self.receive()
            if self.prefixed and struct.unpack_from("<I", message)[0] == PREFIX:
                message = message[8:]
            kind, their_number = struct.unpack_from("<II", message)
            if kind == CALLBACK:
                self.callbacks.append(message)
            elif kind == CALL and their_number == number:
                return message[8:]

    def announce_version(self, version="7.1"):
        command = ("DNDI_VERSION " + version).encode() + b"\0"
        status = self.call(6, struct.pack("<I", len(command)) + command + struct.pack("<I", 0))
        if status != struct.pack("<I", 0):
            raise RuntimeError("version refused")
        self.prefixed = True  # from 7.1 on, every call carries the prefix

    def next_callback(self):
        if not self.callbacks:
            message = self.receive()
            if self.prefixed and struct.unpack_from("<I", message)[0] == PREFIX:
                message = message[8:]
            self.callbacks.append(message)
        return self.callbacks.pop(0)


def texts(data, at, count):
    """`count` NUL-terminated texts from `at`; the texts and the offset after them."""
    found = []
    for _ in range(count):
        end = data.index(b"\0", at)
        found.append(data[at:end].decode())
        at = end + 1
    return found, at


def target_names(port):
    """The targets' instance names, from the connection request for the target list."""
    lister = Channel(port)
    lister.send(struct.pack("<II", 0, 1))
    answer = lister.receive()
    _, at = texts(answer, 12, 5)  # kind, request, process id; host, folder, user, start, type
    (count,) = struct.unpack_from("<I", answer, at)
    at += 4
    names = []
    for _ in range(count):
        (name, _type), at = texts(answer, at, 2)
        names.append(name)
        at += 4  # its port
    return names


def register_number(target, name):
    groups = target.call(27, struct.pack("<II", 0, 64))  # the first 64 groups
    count, status = struct.unpack_from("<II", groups)
    at = 8
    for _ in range(count):
        (group,) = struct.unpack_from("<I", groups, at)
        _, at = texts(groups, at + 4, 1)  # its description
        _, at = texts(groups, at + 4, 1)  # its register count, then its name
        at += 1  # a flag
        registers = target.call(28, struct.pack("<III", group, 0, 256))
        key = b"\0" + name.encode() + b"\0"
        found = registers.find(key)
        if found >= 0:
            description_end = registers.index(b"\0", found + len(key))
            return struct.unpack_from("<I", registers, description_end + 1)[0]
    raise RuntimeError("no register " + name)


def register_record(number, value=0):
    return struct.pack("<IQQHBI", number, value, 0, 0, 0, 0)


def read_register(target, number):
    answer = target.call(31, struct.pack("<I", 1) + register_record(number) + b"\0")
    count, _, value = struct.unpack_from("<IIQ", answer)
    return value


def write_register(target, number, value):
    answer = target.call(30, struct.pack("<I", 1) + register_record(number, value) + struct.pack("<i", 0))
    written, status = struct.unpack("<II", answer)
    if written != 1 or status != 0:
        raise RuntimeError("register not written")


def address_record(address):
    return struct.pack("<IIQ", 0, MEMORY_SPACE, address)  # overlay, memory space, address


def read_memory(target, address, count):
    """`count` bytes from `address`, read without side effects."""
    answer = target.call(25, address_record(address) + struct.pack("<IIB", count, 1, 0))
    (units,) = struct.unpack_from("<I", answer)
    (status,) = struct.unpack_from("<I", answer, 4 + units)
    if units != count or status != 0:
        raise RuntimeError("memory not read")
    return answer[4:4 + units]


def wait_until_stopped(target):
    """Waits for the mode change that stops the simulation, saying so when a breakpoint did."""
    while True:
        kind, callback, mode, hit = struct.unpack_from("<IIII", target.next_callback())
        if kind == CALLBACK and callback == MODE_CHANGE and mode == AT_BREAKPOINT:
            print("stopped at breakpoint", hit)
        if kind == CALLBACK and callback == MODE_CHANGE and mode == STOPPED:
            return


def program_breakpoint(address):
    return (address_record(address) + struct.pack("<QI", 1, 1) + bytes(1024) + b"\0" + bytes(24) +
            struct.pack("<IIIBI", 0, 0, 0, 0, 0))


def main():
    port, target_name, address, register = int(sys.argv[1]), sys.argv[2], int(sys.argv[3], 0), sys.argv[4]
    memory, value = (int(sys.argv[5], 0), int(sys.argv[6], 0)) if len(sys.argv) > 6 else (None, None)
    names = target_names(port)
    print(len(names), "targets, among them", target_name if target_name in names else "not " + target_name)

    target = Channel(port)
    target.bind(target_name)
    target.announce_version()
    callbacks = bytearray(16)
    callbacks[MODE_CHANGE] = 1
    target.call(4, bytes(callbacks))  # report mode changes
    bpt, status = struct.unpack("<II", target.call(8, program_breakpoint(address)))
    print("breakpoint", bpt, "set at", hex(address))
    target.call(17)  # continue: the whole simulation runs
    wait_until_stopped(target)
    number = register_number(target, register)
    (pc,) = struct.unpack("<Q", target.call(115))
    print("PC", hex(pc), register, hex(read_register(target, number)))

    if memory is not None:
        print("memory at", hex(memory) + ":", read_memory(target, memory, 4))
        write_register(target, number, value)
        target.call(15, struct.pack("<Ibb", 1, 0, 0))  # one instruction, not cycles, no step over
        wait_until_stopped(target)
        (pc,) = struct.unpack("<Q", target.call(115))
        print(register, "set to", hex(value) + ", one step on: PC", hex(pc), register,
              hex(read_register(target, number)))
        (status,) = struct.unpack("<I", target.call(9, struct.pack("<I", bpt)))
        print("breakpoint", bpt, "cleared" if status == 0 else "not cleared")

    broker = Channel(port)
    broker.bind("_BROKER_CHANNEL_")
    broker.announce_version()
    broker.call(163, struct.pack("<IQQBBB", 0, 0x11, 0x22, 1, 1, 1))  # select the simulation
    broker.send(struct.pack("<IIII", PREFIX, 100, CALL, 161) + struct.pack("<I", 1))  # end it


if __name__ == "__main__":
    main()
