#!/usr/bin/python3
"""Parses a mail message with python's email package, refusing any defect.

mimejudge.py MESSAGE OUTDIR

Prints one line per part in tree order: "<index> <depth> <type> <cte> <filename> <cid>"
(a "-" for what a part lacks), and writes each leaf's decoded payload to OUTDIR/<index>.
Header lines print as "H <name>: <value>" for the top-level headers first. Exit 2 on a defect.
"""
import email
import os
import sys
from email import policy

data = open(sys.argv[1], "rb").read()
try:
    msg = email.message_from_bytes(data, policy=policy.default.clone(raise_on_defect=True))
except Exception as e:  # a defect
    print("DEFECT %r" % e)
    sys.exit(2)
for name, value in msg.items():
    print("H %s: %s" % (name, str(value).replace("\n", "\\n").replace("\r", "\\r")))
index = [0]


def walk(part, depth):
    n = index[0]
    index[0] += 1
    cte = part.get("Content-Transfer-Encoding", "-")
    print("%d %d %s %s %s %s" % (n, depth, part.get_content_type(), str(cte).lower(),
                                 part.get_filename() or "-", part.get("Content-ID", "-")))
    if part.is_multipart():
        for child in part.iter_parts():
            walk(child, depth + 1)
    else:
        if part.defects:
            print("DEFECT %r" % part.defects)
            sys.exit(2)
        with open(os.path.join(sys.argv[2], str(n)), "wb") as f:
            f.write(part.get_payload(decode=True))


walk(msg, 0)
