#!/usr/bin/env python3
# ndmpfiler - a small NDMP server in front of SCSI devices of this machine: tape drives
# (data through their tape node, pass-through on their generic node) and robots (generic
# node). Runs under sgsim's shim in the tests, so its devices are sgsim's tape and changer.
#
# Usage: ndmpfiler.py PORT NOTES [OPTIONS...]
#   tape=NAME:NSTNODE:SGNODE   a tape device the server calls NAME (repeatable)
#   robot=NAME:SGNODE          a robot (repeatable)
#   versions=4,3,2             versions offered (highest first, default 4,3,2)
#   account=ndmp password=ndmp MD5 (and TEXT) authentication
#   residue=true|zero          what a short SPACE reports: the true residue (default) or 0
#   cdb=pass|refuse            TAPE_EXECUTE_CDB passed to the drive (default) or refused
#   sense=OP:HEX               answer pass-through of operation code OP with GOOD and this sense
#   refuse=OP                  answer pass-through of operation code OP (tape or robot) with
#                              the header error NOT_SUPPORTED
# Listens on 127.0.0.1:PORT only, notes "LISTENING" once it does and one line per request
# ("RECV <code>" and, for pass-through, "CDB <hex>"), serves one connection at a time and
# stops when its standard input closes. No mover and no data service.
import ctypes
import errno
import fcntl
import hashlib
import os
import select
import socket
import struct
import sys
import time
import warnings

warnings.simplefilter("ignore")
import xdrlib  # noqa: E402

port, notes = int(sys.argv[1]), sys.argv[2]
tapes, robots, options = {}, {}, {}
for arg in sys.argv[3:]:
    key, value = arg.split("=", 1)
    if key == "tape":
        name, nst, sg = value.split(":")
        tapes[name] = (nst, sg)
    elif key == "robot":
        name, sg = value.split(":")
        robots[name] = sg
    else:
        options[key] = value
versions = [int(v) for v in options.get("versions", "4,3,2").split(",")]
account = options.get("account", "ndmp").encode()
password = options.get("password", "ndmp").encode()
made_sense = {}
if "sense" in options:
    op, hexed = options["sense"].split(":")
    made_sense[int(op, 16)] = bytes.fromhex(hexed)

# NDMP errors
NO_ERR, NOT_SUPPORTED, DEV_BUSY, NOT_AUTH, PERMISSION, DEV_NOT_OPEN, IO_ERR = 0, 1, 2, 4, 5, 6, 7
ILLEGAL_ARGS, NO_TAPE, WRITE_PROTECT, EOF_ERR, EOM_ERR = 9, 10, 11, 12, 13

libc = ctypes.CDLL(None, use_errno=True)


class SgIoHdr(ctypes.Structure):
    _fields_ = [("interface_id", ctypes.c_int), ("dxfer_direction", ctypes.c_int),
                ("cmd_len", ctypes.c_ubyte), ("mx_sb_len", ctypes.c_ubyte), ("iovec_count", ctypes.c_ushort),
                ("dxfer_len", ctypes.c_uint), ("dxferp", ctypes.c_void_p), ("cmdp", ctypes.c_void_p),
                ("sbp", ctypes.c_void_p), ("timeout", ctypes.c_uint), ("flags", ctypes.c_uint),
                ("pack_id", ctypes.c_int), ("usr_ptr", ctypes.c_void_p), ("status", ctypes.c_ubyte),
                ("masked_status", ctypes.c_ubyte), ("msg_status", ctypes.c_ubyte), ("sb_len_wr", ctypes.c_ubyte),
                ("host_status", ctypes.c_ushort), ("driver_status", ctypes.c_ushort), ("resid", ctypes.c_int),
                ("duration", ctypes.c_uint), ("info", ctypes.c_uint)]


SG_IO = 0x2285
MTIOCTOP, MTIOCGET = 0x40086D01, 0x80306D02
MT_OPS = {0: 1, 1: 2, 2: 3, 3: 4, 4: 6, 5: 5, 6: 7}  # NDMP MTIO op -> MTFSF, MTBSF, ...


def note(line):
    with open(notes, "a") as f:
        f.write(line + "\n")


def sg_command(node, cdb, flags, datain_len, dataout, timeout_ms):
    """One SCSI command on a generic node: (status, data in, sense) or None."""
    fd = os.open(node, os.O_RDWR)
    try:
        hdr = SgIoHdr()
        hdr.interface_id = ord("S")
        cdb_buf = ctypes.create_string_buffer(bytes(cdb), len(cdb))
        sense = ctypes.create_string_buffer(64)
        if flags & 2:
            data = ctypes.create_string_buffer(bytes(dataout), max(1, len(dataout)))
            hdr.dxfer_direction, hdr.dxfer_len = -2, len(dataout)
        elif flags & 1:
            data = ctypes.create_string_buffer(max(1, datain_len))
            hdr.dxfer_direction, hdr.dxfer_len = -3, datain_len
        else:
            data = ctypes.create_string_buffer(1)
            hdr.dxfer_direction, hdr.dxfer_len = -1, 0
        hdr.cmd_len, hdr.mx_sb_len = len(cdb), 64
        hdr.cmdp = ctypes.cast(cdb_buf, ctypes.c_void_p)
        hdr.sbp = ctypes.cast(sense, ctypes.c_void_p)
        hdr.dxferp = ctypes.cast(data, ctypes.c_void_p)
        hdr.timeout = timeout_ms or 60000
        if libc.ioctl(fd, SG_IO, ctypes.byref(hdr)) != 0:
            return None
        got = data.raw[:max(0, hdr.dxfer_len - hdr.resid)] if flags & 1 else b""
        return hdr.status, got, sense.raw[:hdr.sb_len_wr]
    finally:
        os.close(fd)


def mt_get(fd):
    buf = bytearray(48)
    fcntl.ioctl(fd, MTIOCGET, buf)
    _type, resid, dsreg, _gstat, _erreg = struct.unpack_from("=qqqqq", buf, 0)
    fileno, blkno = struct.unpack_from("=ii", buf, 40)
    return fileno, blkno, dsreg & 0xFFFFFF


class Tape:
    def __init__(self):
        self.fd = None
        self.name = None
        self.mode = 0


class Connection:
    def __init__(self, sock):
        self.sock = sock
        self.sequence = 0
        self.version = versions[0]
        self.authenticated = False
        self.challenge = os.urandom(64)
        self.tape = Tape()
        self.robot = None

    def send(self, kind, code, body=b"", reply_to=0, error=0):
        self.sequence += 1
        p = xdrlib.Packer()
        for v in (self.sequence, int(time.time()), kind, code, reply_to, error):
            p.pack_uint(v)
        payload = p.get_buffer() + body
        self.sock.sendall(struct.pack(">I", 0x80000000 | len(payload)) + payload)

    def reply(self, seq, code, body=b"", error=0):
        self.send(1, code, body, seq, error)

    def recv_exact(self, n):
        out = b""
        while len(out) < n:
            chunk = self.sock.recv(n - len(out))
            if not chunk:
                return None
            out += chunk
        return out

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


def packer():
    return xdrlib.Packer()


def error_body(error):
    p = packer()
    p.pack_int(error)
    return p.get_buffer()


def errno_error(e):
    return {errno.ENOSPC: EOM_ERR, errno.EROFS: WRITE_PROTECT, errno.EACCES: WRITE_PROTECT,
            errno.ENOMEDIUM: NO_TAPE, errno.EBADF: DEV_NOT_OPEN}.get(e.errno, IO_ERR)


# ---- CONFIG and CONNECT ----

def host_info(c, u):
    p = packer()
    p.pack_int(NO_ERR)
    for t in ("filer1", "Linux", "6", "0x1f1e"):
        p.pack_string(t.encode())
    if c.version == 2:
        p.pack_array([1, 2], p.pack_int)
    return p.get_buffer()


def server_info(c, u):
    p = packer()
    p.pack_int(NO_ERR)
    for t in ("Halvoren", "ndmpfiler", "1.0"):
        p.pack_string(t.encode())
    p.pack_array([1, 2], p.pack_int)
    return p.get_buffer()


def auth_attr(c, u):
    kind = u.unpack_int()
    p = packer()
    p.pack_int(NO_ERR if kind in (1, 2) else ILLEGAL_ARGS)
    p.pack_int(kind)
    if kind == 2:
        p.pack_fopaque(64, c.challenge)
    return p.get_buffer()


def md5_digest(challenge):
    n = min(len(password), 32)
    message = bytearray(128)
    message[0:n] = password[:n]
    message[128 - n:128] = password[:n]
    message[64 - n:128 - n] = challenge
    return hashlib.md5(bytes(message)).digest()


def client_auth(c, u):
    kind = u.unpack_int()
    ok = False
    if kind == 1:
        ok = u.unpack_string() == account and u.unpack_string() == password
    elif kind == 2:
        ok = u.unpack_string() == account and u.unpack_fopaque(16) == md5_digest(c.challenge)
    c.authenticated = ok
    return error_body(NO_ERR if ok else NOT_AUTH)


def connection_types(c, u):
    p = packer()
    p.pack_int(NO_ERR)
    p.pack_array([0, 1], p.pack_int)
    return p.get_buffer()


def device_info(devices):
    p = packer()
    p.pack_int(NO_ERR)

    def device(item):
        model, name = item
        p.pack_string(model.encode())

        def cap(n):
            p.pack_string(n.encode())
            p.pack_uint(0)
            p.pack_array([], None)

        p.pack_array([name], cap)

    p.pack_array(devices, device)
    return p.get_buffer()


def tape_info(c, u):
    return device_info([("sgsim tape", n) for n in tapes])


def scsi_info(c, u):
    return device_info([("sgsim changer", n) for n in robots])


def ext_list(c, u):
    p = packer()
    p.pack_int(NO_ERR)
    p.pack_array([(0x2100, [2])], lambda e: (p.pack_uint(e[0]), p.pack_array(e[1], p.pack_uint)))
    return p.get_buffer()


def set_ext_list(c, u):
    chosen = u.unpack_array(lambda: (u.unpack_uint(), u.unpack_uint()))
    note("EXT " + " ".join("%x:%d" % e for e in chosen))
    return error_body(NO_ERR)


# ---- TAPE ----

def tape_open(c, u):
    name, mode = u.unpack_string().decode(), u.unpack_int()
    note("TAPE_OPEN %s %d" % (name, mode))
    if c.tape.fd is not None:
        return error_body(DEV_BUSY)
    if name not in tapes:
        return error_body(NO_TAPE)
    try:
        c.tape.fd = os.open(tapes[name][0], os.O_RDONLY if mode == 0 else os.O_RDWR)
    except OSError as e:
        return error_body(errno_error(e))
    c.tape.name, c.tape.mode = name, mode
    return error_body(NO_ERR)


def tape_close(c, u):
    if c.tape.fd is None:
        return error_body(DEV_NOT_OPEN)
    os.close(c.tape.fd)
    c.tape.fd = None
    return error_body(NO_ERR)


def tape_state(c, u):
    p = packer()
    if c.tape.fd is None:
        error, fileno, blkno, size = DEV_NOT_OPEN, 0, 0, 0
    else:
        error = NO_ERR
        fileno, blkno, size = mt_get(c.tape.fd)
    if c.version == 2:
        for v in (error, 0, fileno & 0xFFFFFFFF, 0, size, blkno & 0xFFFFFFFF):
            p.pack_uint(v)
        p.pack_uhyper(0)
        p.pack_uhyper(0)
    else:
        for v in (0x32, error, 0, fileno & 0xFFFFFFFF, 0, size, blkno & 0xFFFFFFFF):
            p.pack_uint(v)
        p.pack_uhyper(0)
        p.pack_uhyper(0)
        if c.version == 3:
            p.pack_uint(0)
    return p.get_buffer()


def tape_mtio(c, u):
    op, count = u.unpack_int(), u.unpack_uint()
    note("MTIO %d %d" % (op, count))
    p = packer()
    if c.tape.fd is None:
        p.pack_int(DEV_NOT_OPEN)
        p.pack_uint(count)
        return p.get_buffer()
    if op == 7:  # TUR
        p.pack_int(NO_ERR)
        p.pack_uint(0)
        return p.get_buffer()
    if op not in MT_OPS:
        p.pack_int(ILLEGAL_ARGS)
        p.pack_uint(count)
        return p.get_buffer()
    before = mt_get(c.tape.fd)
    error = NO_ERR
    try:
        fcntl.ioctl(c.tape.fd, MTIOCTOP, struct.pack("=hxxi", MT_OPS[op], count))
    except OSError as e:
        error = errno_error(e)
    after = mt_get(c.tape.fd)
    residue = 0
    if error != NO_ERR and op in (0, 1, 2, 3):
        moved = abs(after[0] - before[0]) if op in (0, 1) else abs(after[1] - before[1])
        residue = max(0, count - moved)
        if moved > 0 or op in (0, 1):
            error = NO_ERR  # a partial space reports its residue, as the drives do
    if options.get("residue") == "zero":
        residue = 0
    p.pack_int(error)
    p.pack_uint(residue)
    return p.get_buffer()


def tape_write(c, u):
    data = u.unpack_opaque()
    p = packer()
    if c.tape.fd is None:
        p.pack_int(DEV_NOT_OPEN)
        p.pack_uint(0)
        return p.get_buffer()
    try:
        n = os.write(c.tape.fd, data)
        p.pack_int(NO_ERR)
        p.pack_uint(n)
    except OSError as e:
        p.pack_int(errno_error(e))
        p.pack_uint(0)
    return p.get_buffer()


def tape_read(c, u):
    wanted = u.unpack_uint()
    p = packer()
    if c.tape.fd is None:
        p.pack_int(DEV_NOT_OPEN)
        p.pack_opaque(b"")
        return p.get_buffer()
    try:
        data = os.read(c.tape.fd, wanted)
        p.pack_int(NO_ERR if data else EOF_ERR)
        p.pack_opaque(data)
    except OSError as e:
        p.pack_int(errno_error(e))
        p.pack_opaque(b"")
    return p.get_buffer()


def execute_cdb(c, u, node):
    flags, timeout, datain_len = u.unpack_uint(), u.unpack_uint(), u.unpack_uint()
    cdb, dataout = u.unpack_opaque(), u.unpack_opaque()
    note("CDB " + cdb.hex())
    p = packer()
    if cdb and cdb[0] in made_sense:
        sense = made_sense[cdb[0]]
        p.pack_int(NO_ERR)
        p.pack_uint(0)
        p.pack_uint(0)
        p.pack_opaque(b"")
        p.pack_opaque(sense)
        return p.get_buffer()
    result = sg_command(node, cdb, flags, datain_len, dataout, timeout)
    if result is None:
        p.pack_int(IO_ERR)
        p.pack_uint(0)
        p.pack_uint(0)
        p.pack_opaque(b"")
        p.pack_opaque(b"")
        return p.get_buffer()
    status, datain, sense = result
    p.pack_int(NO_ERR)
    p.pack_uint(status)
    p.pack_uint(len(dataout))
    p.pack_opaque(datain)
    p.pack_opaque(sense)
    return p.get_buffer()


def tape_cdb(c, u):
    if options.get("cdb") == "refuse" or refused(u):
        return None  # answered with a header error below
    if c.tape.fd is None:
        return error_body(DEV_NOT_OPEN)
    return execute_cdb(c, u, tapes[c.tape.name][1])


# ---- SCSI ----

def scsi_open(c, u):
    name = u.unpack_string().decode()
    note("SCSI_OPEN %s" % name)
    # Several handles of the client may share the one open device.
    if name in robots:
        c.robot = robots[name]
    elif name in tapes:
        c.robot = tapes[name][1]
    else:
        return error_body(NO_TAPE)
    return error_body(NO_ERR)


def scsi_close(c, u):
    c.robot = None
    return error_body(NO_ERR)


def refused(u):
    """Whether the EXECUTE_CDB request in u carries a refused operation code (u is not moved)."""
    if "refuse" not in options:
        return False
    peek = xdrlib.Unpacker(u.get_buffer()[u.get_position():])
    for _ in range(3):
        peek.unpack_uint()
    cdb = peek.unpack_opaque()
    return bool(cdb) and cdb[0] == int(options["refuse"], 16)


def scsi_cdb(c, u):
    if refused(u):
        return None
    if c.robot is None:
        return error_body(DEV_NOT_OPEN)
    return execute_cdb(c, u, c.robot)


BEFORE_AUTH = {0x100: host_info, 0x108: server_info, 0x103: auth_attr, 0x901: client_auth}
AFTER_AUTH = {0x102: connection_types, 0x106: tape_info, 0x107: scsi_info, 0x10A: ext_list, 0x109: set_ext_list,
              0x300: tape_open, 0x301: tape_close, 0x302: tape_state, 0x303: tape_mtio, 0x304: tape_write,
              0x305: tape_read, 0x307: tape_cdb, 0x200: scsi_open, 0x201: scsi_close, 0x206: scsi_cdb}


def serve(c):
    p = packer()
    p.pack_int(0)
    p.pack_uint(versions[0])
    p.pack_string(b"ndmpfiler ready")
    c.send(0, 0x502, p.get_buffer())
    while True:
        data = c.read_record()
        if data is None:
            return
        u = xdrlib.Unpacker(data)
        seq, _stamp, kind, code, _reply, _error = (u.unpack_uint() for _ in range(6))
        if kind != 0:
            continue
        note("RECV %x" % code)
        if code == 0x900:
            wanted = u.unpack_uint()
            if wanted in versions:
                c.version = wanted
                c.reply(seq, code, error_body(NO_ERR))
            else:
                c.reply(seq, code, b"", error=NOT_SUPPORTED)
        elif code == 0x902:
            return
        elif code in BEFORE_AUTH:
            c.reply(seq, code, BEFORE_AUTH[code](c, u))
        elif code in AFTER_AUTH and c.authenticated:
            body = AFTER_AUTH[code](c, u)
            if body is None:
                c.reply(seq, code, b"", error=NOT_SUPPORTED)
            else:
                c.reply(seq, code, body)
        elif code in AFTER_AUTH:
            c.reply(seq, code, b"", error=NOT_AUTH)
        else:
            c.reply(seq, code, b"", error=NOT_SUPPORTED)


def main():
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(4)
    note("LISTENING")
    while True:
        ready, _, _ = select.select([listener, sys.stdin], [], [])
        if sys.stdin in ready and not sys.stdin.buffer.read1(1):
            return
        if listener in ready:
            sock, _ = listener.accept()
            c = Connection(sock)
            try:
                serve(c)
            except (ConnectionError, OSError, xdrlib.Error, EOFError):
                pass
            finally:
                if c.tape.fd is not None:
                    os.close(c.tape.fd)
                sock.close()


main()
