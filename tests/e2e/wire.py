# SPDX-License-Identifier: GPL-3.0-or-later
"""A D-Bus method call written on the bus's socket by hand, for what command-line clients cannot
send: arguments past the kernel's 128 KiB limit for one argv string, and arguments of the wrong type."""

import os
import socket
import struct


def _pad(data, n):
    return data + b"\0" * (-len(data) % n)


class _Writer:
    def __init__(self):
        self.data = b""

    def align(self, n):
        self.data = _pad(self.data, n)

    def byte(self, v):
        self.data += bytes([v])

    def uint32(self, v):
        self.align(4)
        self.data += struct.pack("<I", v)

    def int64(self, v):
        self.align(8)
        self.data += struct.pack("<q", v)

    def double(self, v):
        self.align(8)
        self.data += struct.pack("<d", v)

    def string(self, v):
        v = v if isinstance(v, bytes) else v.encode()
        self.uint32(len(v))
        self.data += v + b"\0"

    def signature(self, v):
        self.byte(len(v))
        self.data += v.encode() + b"\0"

    def value(self, code, v):
        {"s": self.string, "o": self.string, "g": self.signature, "u": self.uint32, "x": self.int64,
         "d": self.double, "b": lambda b: self.uint32(int(b))}[code](v)


def _body(args):
    """args: (D-Bus type, value) pairs; a variant is ("v", (type, value)). Returns (signature, bytes)."""
    w = _Writer()
    sig = ""
    for code, v in args:
        sig += code
        if code == "v":
            w.signature(v[0])
            w.value(*v)
        else:
            w.value(code, v)
    return sig, w.data


def _read_message(sock, buf):
    while len(buf) < 16:
        buf += _recv(sock)
    body_len, _, fields_len = struct.unpack_from("<III", buf, 4)
    total = len(_pad(b"\0" * (16 + fields_len), 8)) + body_len
    while len(buf) < total:
        buf += _recv(sock)
    message, rest = buf[:total], buf[total:]
    fields = {}
    pos = 16
    while pos < 16 + fields_len:
        pos += -pos % 8
        code, sig_len = message[pos], message[pos + 1]
        sig = message[pos + 2:pos + 2 + sig_len].decode()
        pos += 3 + sig_len
        if sig in ("s", "o"):
            pos += -pos % 4
            n = struct.unpack_from("<I", message, pos)[0]
            fields[code] = message[pos + 4:pos + 4 + n].decode(errors="replace")
            pos += 5 + n
        elif sig == "g":
            n = message[pos]
            fields[code] = message[pos + 1:pos + 1 + n].decode()
            pos += 2 + n
        elif sig == "u":
            pos += -pos % 4
            fields[code] = struct.unpack_from("<I", message, pos)[0]
            pos += 4
    return message[1], fields, message[total - body_len:], rest


def _recv(sock):
    chunk = sock.recv(65536)
    if not chunk:
        raise ConnectionError("the bus closed the connection")
    return chunk


def call(address, dest, path, interface, member, *args, timeout=20):
    """One method call with args ((type, value) pairs); returns None for a reply, or the error's
    name and message."""
    assert address.startswith("unix:path=")
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    sock.settimeout(timeout)
    sock.connect(address[len("unix:path="):].split(",")[0])
    try:
        sock.sendall(b"\0AUTH EXTERNAL " + str(os.getuid()).encode().hex().encode() + b"\r\n")
        reply = b""
        while not reply.endswith(b"\r\n"):
            reply += _recv(sock)
        if not reply.startswith(b"OK"):
            raise ConnectionError(reply.decode())
        sock.sendall(b"BEGIN\r\n")
        buf = b""
        for serial, (d, p, i, m, a) in enumerate([
                ("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello", ()),
                (dest, path, interface, member, args)], start=1):
            sig, body = _body(a)
            fields = _Writer()
            for code, ftype, v in [(1, "o", p), (2, "s", i), (3, "s", m), (6, "s", d)] + ([(8, "g", sig)] if sig else []):
                fields.align(8)
                fields.byte(code)
                fields.signature(ftype)
                fields.value(ftype, v)
            header = b"l\x01\x00\x01" + struct.pack("<III", len(body), serial, len(fields.data))
            sock.sendall(_pad(header + fields.data, 8) + body)
            while True:
                kind, got, body_in, buf = _read_message(sock, buf)
                if got.get(5) == serial:
                    break
            if kind == 3:
                text = ""
                if got.get(8, "").startswith("s"):
                    n = struct.unpack_from("<I", body_in, 0)[0]
                    text = body_in[4:4 + n].decode(errors="replace")
                return got.get(4), text
        return None
    finally:
        sock.close()
