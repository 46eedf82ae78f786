#!/usr/bin/env python3
# A scripted NDMP server for the NDMP client library's tests: it sends what no real server
# sends (replies out of order or to nothing, unknown codes, a close in the middle of an
# interchange) and logs every message it receives, one line each, to a notes file. Test
# tooling, a peer outside the system (an NDMP server):
#     RECV <code in hex> [<authentication type>]
# Usage: ndmp_peer.py PORT NOTES SCENARIO [OPTIONS...]
# Listens on 127.0.0.1:PORT (only; 0 lets the system choose, so no other test can take the
# port between its choice and the bind), notes "LISTENING <port>" once it does, serves one
# connection at a time and stops when the test closes its standard input.
import select
import socket
import struct
import sys
import time
import warnings

warnings.simplefilter("ignore")
import xdrlib  # noqa: E402  (python 3.11: deprecated, still present)

port, notes, scenario = int(sys.argv[1]), sys.argv[2], sys.argv[3]
options = dict(o.split("=", 1) for o in sys.argv[4:])
versions = [int(v) for v in options.get("versions", "4,3,2").split(",")]
auth_types = [int(t) for t in options.get("auth", "1,2").split(",") if t]
accept_password = options.get("password", "ndmp")
refuse_connect = options.get("notify_reason", "0")


def note(line):
    with open(notes, "a") as f:
        f.write(line + "\n")


def record(payload):
    return struct.pack(">I", 0x80000000 | len(payload)) + payload


class Connection:
    def __init__(self, sock):
        self.sock = sock
        self.sequence = 0
        self.version = 4
        self.held = []

    def header(self, kind, code, reply_to=0, error=0):
        self.sequence += 1
        p = xdrlib.Packer()
        for v in (self.sequence, int(time.time()), kind, code, reply_to, error):
            p.pack_uint(v)
        return p.get_buffer()

    def send(self, kind, code, body=b"", reply_to=0, error=0):
        self.sock.sendall(record(self.header(kind, code, reply_to, error) + body))

    def reply(self, request_seq, code, body=b"", error=0):
        self.send(1, code, body, request_seq, error)

    def read_record(self):
        data = b""
        while True:
            mark = self.recv_exact(4)
            if mark is None:
                return None
            (word,) = struct.unpack(">I", mark)
            fragment = self.recv_exact(word & 0x7FFFFFFF)
            if fragment is None:
                return None
            data += fragment
            if word & 0x80000000:
                return data

    def recv_exact(self, n):
        out = b""
        while len(out) < n:
            chunk = self.sock.recv(n - len(out))
            if not chunk:
                return None
            out += chunk
        return out


def strings(*texts):
    p = xdrlib.Packer()
    for t in texts:
        p.pack_string(t.encode())
    return p.get_buffer()


def error_only(error=0):
    p = xdrlib.Packer()
    p.pack_int(error)
    return p.get_buffer()


def host_info(version):
    p = xdrlib.Packer()
    p.pack_int(0)
    for t in ("peerhost", "PeerOS", "1.0", "0xfeed"):
        p.pack_string(t.encode())
    if version == 2:
        p.pack_array(auth_types, p.pack_int)
    return p.get_buffer()


def server_info():
    p = xdrlib.Packer()
    p.pack_int(0)
    for t in ("ScriptVendor", "ScriptPeer", "9.9"):
        p.pack_string(t.encode())
    p.pack_array(auth_types, p.pack_int)
    return p.get_buffer()


def auth_attr(kind):
    p = xdrlib.Packer()
    p.pack_int(0)
    p.pack_int(kind)
    if kind == 2:
        p.pack_fopaque(64, bytes(range(64)))
    elif kind == 63:
        p.pack_string(b"vendor-challenge")
    return p.get_buffer()


def tape_info():
    p = xdrlib.Packer()
    p.pack_int(0)

    def device(model, caps):
        p.pack_string(model.encode())

        def cap(c):
            p.pack_string(c[0].encode())
            p.pack_uint(c[1])
            p.pack_array([], lambda kv: None)

        p.pack_array(caps, cap)

    p.pack_array([("A", [("/dev/nst0", 0), ("/dev/st0", 1)]), ("B", [("/other/nst1", 0)])],
                 lambda d: device(*d))
    return p.get_buffer()


# ---- TAPE, MOVER and DATA services: each request is noted with what it carried, and
# answered as the options say (read=eof|data-error|oversize, resid=N, listen=bad,
# accept_port=N: the one DATA_CONNECT port accepted).


def unpack_address_v2(u):
    kind = u.unpack_int()
    if kind == 1:
        return "TCP %08x:%d" % (u.unpack_uint(), u.unpack_uint())
    if kind == 3:
        u.unpack_opaque()
    return {0: "LOCAL", 2: "FC", 3: "IPC"}.get(kind, "?")


def unpack_env(u):
    return u.unpack_array(lambda: (u.unpack_string(), u.unpack_string()))


def tape_open(conn, seq, code, u):
    note("OPEN %s %d" % (u.unpack_string().decode(), u.unpack_int()))
    conn.reply(seq, code, error_only(0))


def tape_mtio(conn, seq, code, u):
    note("MTIO %d %d" % (u.unpack_int(), u.unpack_uint()))
    conn.reply(seq, code, struct.pack(">iI", 0, int(options.get("resid", "0"))))


def tape_read(conn, seq, code, u):
    wanted = u.unpack_uint()
    note("READ %d" % wanted)
    p = xdrlib.Packer()
    mode = options.get("read", "eof")
    if mode == "eof":
        p.pack_int(12)  # NDMP_EOF_ERR
        p.pack_opaque(b"")
    elif mode == "data-error":
        p.pack_int(7)  # NDMP_IO_ERR, after 100 good bytes
        p.pack_opaque(bytes(range(100)))
    else:  # oversize: more than was asked for
        p.pack_int(0)
        p.pack_opaque(b"\xab" * (wanted + 16))
    conn.reply(seq, code, p.get_buffer())


def tape_state(conn, seq, code, u):
    p = xdrlib.Packer()
    if conn.version == 2:
        # error, flags, file number 0 (not valid in version 2), soft errors, block size,
        # block number, total space 0 (unknown), space remaining
        for v in (0, 0, 0, 1, 65536, 7):
            p.pack_uint(v)
        p.pack_uhyper(0)
        p.pack_uhyper(1 << 40)
    else:
        # unsupported: file number and block number not valid
        for v in (0x9, 0, 0, 3, 1, 65536, 7):
            p.pack_uint(v)
        p.pack_uhyper(1 << 41)
        p.pack_uhyper(1 << 40)
        if conn.version == 3:
            p.pack_uint(0)  # partition
    conn.reply(seq, code, p.get_buffer())


def mover_listen(conn, seq, code, u):
    mode, kind = u.unpack_int(), u.unpack_int()
    note("LISTEN %d %d" % (mode, kind))
    if options.get("listen") == "bad":
        conn.reply(seq, code, b"\x00\x00")  # shorter than its error field
        return
    p = xdrlib.Packer()
    p.pack_int(0)
    if conn.version < 4:
        p.pack_int(1)
        p.pack_uint(0x7F000001)
        p.pack_uint(4242)
    else:
        p.pack_int(1)
        p.pack_array([(0x7F000001, 4242)], lambda a: (p.pack_uint(a[0]), p.pack_uint(a[1]), p.pack_array([], None)))
    conn.reply(seq, code, p.get_buffer())


def mover_window(conn, seq, code, u):
    note("WINDOW %d %d" % (u.unpack_uhyper(), u.unpack_uhyper()))
    conn.reply(seq, code, error_only(0))


def data_connect(conn, seq, code, u):
    if conn.version == 3:
        where = unpack_address_v2(u)
    else:
        kind = u.unpack_int()
        where = "v4 %d" % kind
    note("DCONNECT " + where)
    accepted = where.endswith(":%s" % options.get("accept_port", "-"))
    conn.reply(seq, code, error_only(0 if accepted else 23))  # NDMP_CONNECT_ERR


def data_backup(conn, seq, code, u):
    mover = unpack_address_v2(u) + " " if conn.version == 2 else ""
    note("BACKUP %s%s" % (mover, u.unpack_string().decode()))
    unpack_env(u)
    accepted = conn.version != 2 or mover.endswith(":%s " % options.get("accept_port", "-"))
    conn.reply(seq, code, error_only(0 if accepted else 23))


def data_recover(conn, seq, code, u):
    if conn.version == 2:
        mover = unpack_address_v2(u)
        unpack_env(u)
        names = u.unpack_array(
            lambda: (u.unpack_string().decode(), u.unpack_string().decode(), u.unpack_uint(), u.unpack_uhyper()))
        for name, dest, _ssid, fh in names:
            note("NAME2 %s|%s|%d" % (name, dest, fh))
        note("RECOVER %s %s" % (mover, u.unpack_string().decode()))
    else:
        unpack_env(u)
        u.unpack_array(lambda: ([u.unpack_string() for _ in range(4)], u.unpack_uhyper(), u.unpack_uhyper()))
        note("RECOVER %s" % u.unpack_string().decode())
    conn.reply(seq, code, error_only(0))


def data_state(conn, seq, code, u):
    p = xdrlib.Packer()
    if conn.version == 2:
        for v in (0, 1, 1, 0):  # error, operation backup, state active, halt reason
            p.pack_int(v)
        p.pack_uhyper(1000)
        p.pack_uhyper(5000)  # estimated bytes remaining
        p.pack_uint(0)  # estimated time remaining: not known
        p.pack_int(0)  # mover address LOCAL
        p.pack_uhyper(0)
        p.pack_uhyper(0)
    else:
        conn.reply(seq, code, b"", error=1)
        return
    conn.reply(seq, code, p.get_buffer())


def mover_state(conn, seq, code, u):
    # A version 2 body whose error says the mover cannot answer now.
    p = xdrlib.Packer()
    for v in (19, 3, 5, 0, 65536, 4):  # NDMP_ILLEGAL_STATE_ERR, paused, reason, -, record size, number
        p.pack_int(v)
    for v in (1 << 33, 7, 0, 0, 1 << 34):
        p.pack_uhyper(v)
    conn.reply(seq, code, p.get_buffer())


def data_env(conn, seq, code, u):
    p = xdrlib.Packer()
    p.pack_int(0)
    p.pack_array([(b"LEVEL", b"0"), (b"FILESYSTEM", b"/home")], lambda kv: (p.pack_string(kv[0]), p.pack_string(kv[1])))
    conn.reply(seq, code, p.get_buffer())


SERVICES = {0x404: data_env, 0xA00: mover_state, 0x300: tape_open, 0x303: tape_mtio, 0x305: tape_read, 0x302: tape_state, 0xA01: mover_listen,
            0xA05: mover_window, 0x40A: data_connect, 0x401: data_backup, 0x402: data_recover, 0x400: data_state}


def serve(conn):
    conn.send(0, 0x502, struct.pack(">iI", int(refuse_connect), versions[0]) + strings("hello"))
    while True:
        data = conn.read_record()
        if data is None:
            return
        u = xdrlib.Unpacker(data)
        seq, _stamp, kind, code, _reply, _error = (u.unpack_uint() for _ in range(6))
        if kind != 0:
            continue
        line = "RECV %x" % code
        if code == 0x901:
            line += " %d" % u.unpack_int()
        note(line)
        if code == 0x900:
            wanted = u.unpack_uint()
            if wanted in versions:
                conn.version = wanted
                conn.reply(seq, code, error_only(0))
            else:
                conn.reply(seq, code, b"", error=1)  # NDMP_NOT_SUPPORTED_ERR, no body
        elif code == 0x100:
            if scenario == "reorder":
                conn.held.append(seq)
                if len(conn.held) == 2:  # answer the second request first
                    for s in reversed(conn.held):
                        conn.reply(s, code, host_info(conn.version))
                    conn.held = []
            else:
                conn.reply(seq, code, host_info(conn.version))
        elif code == 0x108:
            conn.reply(seq, code, server_info())
        elif code == 0x103:
            conn.reply(seq, code, auth_attr(u.unpack_int()))
        elif code == 0x901:
            u2 = xdrlib.Unpacker(data[24:])
            ok = False
            if kind == 0:
                t = u2.unpack_int()
                if t == 1:
                    u2.unpack_string()
                    ok = u2.unpack_string().decode() == accept_password
                elif t == 0:
                    ok = 0 in auth_types
            conn.reply(seq, code, error_only(0 if ok else 4))  # NDMP_NOT_AUTHORIZED_ERR
        elif code == 0x102:
            p = xdrlib.Packer()
            p.pack_int(0)
            p.pack_array([0, 1], p.pack_int)
            conn.reply(seq, code, p.get_buffer())
        elif code == 0x104:
            p = xdrlib.Packer()
            p.pack_int(0)
            p.pack_array([], None)
            conn.reply(seq, code, p.get_buffer())
        elif code == 0x106:
            if scenario == "close-on-tape-info":
                conn.sock.close()
                return
            conn.reply(seq, code, tape_info())
        elif code == 0x105:
            if scenario == "unsolicited":
                # A reply to nothing, a code no table has, and a version 3 mover-halted post.
                conn.reply(seq + 1000, 0x100, host_info(conn.version))
                conn.send(0, 0x1234, b"\x00\x00\x00\x07")
                conn.send(0, 0x503, struct.pack(">i", 2) + strings("end of medium"))
            p = xdrlib.Packer()
            p.pack_int(0)
            p.pack_array([], None)
            conn.reply(seq, code, p.get_buffer())
        elif code == 0x10a:
            p = xdrlib.Packer()
            p.pack_int(0)
            p.pack_array([(0x2100, [1, 3]), (0x2200, [2])],
                         lambda c: (p.pack_uint(c[0]), p.pack_array(c[1], p.pack_uint)))
            conn.reply(seq, code, p.get_buffer())
        elif code == 0x109:
            chosen = u.unpack_array(lambda: (u.unpack_uint(), u.unpack_uint()))
            note("EXT " + " ".join("%x:%d" % c for c in chosen))
            conn.reply(seq, code, error_only(0))
        elif code == 0x902:
            conn.sock.close()
            return
        elif code in SERVICES:
            SERVICES[code](conn, seq, code, u)
        else:
            conn.reply(seq, code, b"", error=1)


def main():
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(4)
    note("LISTENING %d" % listener.getsockname()[1])
    while True:
        ready, _, _ = select.select([listener, sys.stdin], [], [])
        if sys.stdin in ready and not sys.stdin.buffer.read1(1):
            return
        if listener in ready:
            sock, _ = listener.accept()
            try:
                serve(Connection(sock))
            except (ConnectionError, OSError):
                pass
            finally:
                sock.close()


main()
