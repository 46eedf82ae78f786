#!/usr/bin/env python3
"""Walks a virtual disk library on a device or image with struct alone, independent of the
code that wrote it.

  svdlwalk.py DEVICE check DRIVES MEDIA MEDIUMSIZE PREFIX   layout of a fresh format; prints OK
  svdlwalk.py DEVICE dump MEDIUM DIR                        each segment of medium N (1-based)
                                                            written to DIR/seg<number>, in chain
                                                            order; prints the numbers
  svdlwalk.py DEVICE free MEDIUM                            the free chunks: "offset size" lines
Failures print "FAIL: why" and exit 1.
"""
import os
import struct
import sys

HEADER_MAGIC = b"Ostrale Halvoren RDL>IWSOK" + bytes([0x9D, 0xFD, 0x61, 0x84, 0xB4, 0x07])
DRIVE_MAGIC = b"RDLDriveilpo" + bytes([0x01, 0x93, 0x62, 0xD9])
MEDIA_MAGIC = b"RDLMediasheos" + bytes([0xCA, 0x00, 0x69])
FREE_MAGIC = b"RDLFreeChunk" + bytes([0x05, 0x17, 0xAC, 0xB5])
USED_MAGIC = b"RDLUsedChunk" + bytes([0x65, 0xC3, 0x2B, 0x57])


def fail(why):
    print("FAIL: " + why)
    sys.exit(1)


def text(b):
    return b.split(b"\0", 1)[0].decode()


class Lib:
    def __init__(self, path):
        self.f = open(path, "rb")
        self.size = self.f.seek(0, os.SEEK_END)
        self.r = 10485760 if self.size < 137438953472 else 104857600
        h = self.read(self.r, 176)
        if h[:32] != HEADER_MAGIC:
            fail("no header magic at %d" % self.r)
        (self.block, self.version, self.drives, self.media, self.dtab, self.mtab) = struct.unpack_from(
            "<6q", h, 80)
        self.name = text(h[64:80])
        self.strings = [text(h[128:136]), text(h[136:152]), text(h[152:160]), text(h[160:176])]

    def up(self, x):
        return (x + self.block - 1) // self.block * self.block

    def read(self, at, n):
        self.f.seek(at)
        return self.f.read(n)

    def drive(self, i):
        e = self.read(self.dtab + i * self.up(80), 80)
        if e[:16] != DRIVE_MAGIC:
            fail("drive %d magic" % i)
        number, loaded = struct.unpack_from("<2q", e, 64)
        return text(e[48:64]), number, loaded

    def medium(self, i):
        e = self.read(self.mtab + i * self.up(216), 216)
        if e[:16] != MEDIA_MAGIC:
            fail("media %d magic" % i)
        version, = struct.unpack_from("<q", e, 16)
        fields = struct.unpack_from("<9q", e, 120)
        keys = ["wp", "reserved", "start", "capacity", "free", "segments", "used", "freehead"]
        m = dict(zip(keys, fields))
        m["barcode"] = text(e[56:120])
        m["version"] = version
        return m

    def free_chain(self, m):
        out, at = [], m["freehead"]
        while at:
            c = self.read(at, 32)
            if c[:16] != FREE_MAGIC:
                fail("free chunk magic at %d" % at)
            size, nxt = struct.unpack_from("<2q", c, 16)
            out.append((at, size))
            at = nxt
        return out

    def segments(self, m):
        segs, at, current = [], m["used"], None
        while at:
            c = self.read(at, 48)
            if c[:16] != USED_MAGIC:
                fail("used chunk magic at %d" % at)
            number, size, nxt, nxtseg = struct.unpack_from("<4q", c, 16)
            if current is None:
                current = (number, [])
                segs.append(current)
            current[1].append((at, size))
            if nxt:
                at = nxt
            else:
                at, current = nxtseg, None
        return segs


def check(lib, drives, media, msize, prefix):
    b = lib.block
    if (lib.drives, lib.media, lib.version) != (drives, media, 1):
        fail("counts %d %d version %d" % (lib.drives, lib.media, lib.version))
    if lib.strings != ["Ostrale", "SVDL Channel", "Ostrale", "SVDL"]:
        fail("strings %r" % lib.strings)
    if lib.dtab != lib.r + lib.up(176) or lib.mtab != lib.dtab + drives * lib.up(80):
        fail("table offsets %d %d" % (lib.dtab, lib.mtab))
    data = lib.mtab + media * lib.up(216)
    s = lib.up(msize)
    if data + media * s + lib.r > lib.size:
        fail("no room for the reserve at the end")
    for i in range(drives):
        name, number, loaded = lib.drive(i)
        if (name, number, loaded) != ("%s-%d" % (prefix, i + 1), i + 1, 0):
            fail("drive %d: %r" % (i, (name, number, loaded)))
    for i in range(media):
        m = lib.medium(i)
        want = dict(barcode="%s%03d" % (prefix, i + 1), start=data + i * s, capacity=s, segments=0, used=0,
                    freehead=data + i * s, free=s - lib.up(32), wp=0, reserved=0, version=1)
        for k, v in want.items():
            if m[k] != v:
                fail("medium %d %s %r != %r" % (i, k, m[k], v))
        if lib.free_chain(m) != [(data + i * s, s)]:
            fail("medium %d free chain %r" % (i, lib.free_chain(m)))
    print("OK R=%d B=%d H=%d" % (lib.r, b, lib.dtab - lib.r))


def dump(lib, n, out):
    m = lib.medium(n - 1)
    head = lib.up(48)
    numbers = []
    for number, chunks in lib.segments(m):
        with open(os.path.join(out, "seg%d" % number), "wb") as f:
            for at, size in chunks:
                f.write(lib.read(at + head, size - head))
        numbers.append(str(number))
    print(" ".join(numbers))


def main():
    lib = Lib(sys.argv[1])
    what = sys.argv[2]
    if what == "check":
        check(lib, int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), sys.argv[6])
    elif what == "dump":
        dump(lib, int(sys.argv[3]), sys.argv[4])
    elif what == "free":
        for at, size in lib.free_chain(lib.medium(int(sys.argv[3]) - 1)):
            print(at, size)
    else:
        fail("unknown command " + what)


if __name__ == "__main__":
    main()
