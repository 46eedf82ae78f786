#!/usr/bin/env python3
# Decodes s-record files (a statistics block's table file, a received transfer) from their
# byte layout alone: the header's 32-bit little-endian length and zero type word, then records,
# each a 32-bit little-endian length (these 4 bytes included) followed, for an indexed table,
# by the 4-byte little-endian index value. Prints one line per file:
#   <path> header <T> records <n> indexes <i1,i2,...>
# or "<path> bad <reason>" when the bytes do not follow the layout.
# Usage: srecords.py [--indexed] FILE...
import struct
import sys


def decode(path, indexed):
    data = open(path, "rb").read()
    if len(data) < 8:
        return "bad short-header"
    length, kind = struct.unpack_from("<iI", data, 0)
    if length < 8 or length > len(data) or kind != 0:
        return "bad header %d %d" % (length, kind)
    at, indexes, count = length, [], 0
    while at < len(data):
        if at + 4 > len(data):
            return "bad torn-length at %d" % at
        (size,) = struct.unpack_from("<i", data, at)
        if size < (8 if indexed else 4) or at + size > len(data):
            return "bad record %d at %d" % (size, at)
        if indexed:
            indexes.append(struct.unpack_from("<i", data, at + 4)[0])
        count += 1
        at += size
    return "header %d records %d indexes %s" % (length, count, ",".join(map(str, indexes)))


def main():
    args = sys.argv[1:]
    indexed = False
    if args and args[0] == "--indexed":
        indexed, args = True, args[1:]
    for path in args:
        print(path, decode(path, indexed))


if __name__ == "__main__":
    main()
