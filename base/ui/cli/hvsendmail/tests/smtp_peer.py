#!/usr/bin/python3
"""An SMTP server on 127.0.0.1 for the mail sender's tests (aiosmtpd).

smtp_peer.py PORT NOTES SPOOL MODE USER PASSWORD

Every accepted message is written to SPOOL/<n>.eml (the data as received, after the
server undid dot transparency) and SPOOL/<n>.env (MAIL FROM, then one RCPT line per
recipient). NOTES gets "LISTENING", "AUTH <mechanism> <user> ok|fail" and "MAIL <n>".
MODE shapes the EHLO reply: "normal" (AUTH LOGIN PLAIN among the 250- lines), "authlast"
(AUTH LOGIN PLAIN on the final "250 " line), "plainonly" (AUTH PLAIN), "crammd5" (only
CRAM-MD5 offered),
"badehlo" (the final line is 554) or "noauth" (no AUTH line). Ends on SIGTERM.
"""
import os
import signal
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

port, notes, spool, mode, user, password = sys.argv[1:7]
lock = threading.Lock()
count = [0]


def note(line):
    with lock, open(notes, "a") as f:
        f.write(line + "\n")


def authenticator(server, session, envelope, mechanism, auth_data):
    if isinstance(auth_data, LoginPassword):
        good = auth_data.login.decode() == user and auth_data.password.decode() == password
        note("AUTH %s %s %s" % (mechanism, auth_data.login.decode(), "ok" if good else "fail"))
        if good:
            return AuthResult(success=True)
    return AuthResult(success=False, handled=False)


class Handler:
    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        body = [r[4:] for r in responses if not r[4:].startswith("AUTH")]
        if mode == "normal":
            body.insert(len(body) - 1, "AUTH LOGIN PLAIN")
        elif mode == "authlast":
            body.append("AUTH LOGIN PLAIN")
        elif mode == "plainonly":
            body.insert(len(body) - 1, "AUTH PLAIN")
        elif mode == "crammd5":
            body.insert(len(body) - 1, "AUTH CRAM-MD5")
        out = ["250-" + b for b in body[:-1]] + ["250 " + body[-1]]
        if mode == "badehlo":
            out[-1] = "554 " + body[-1]
        return out

    async def handle_DATA(self, server, session, envelope):
        with lock:
            count[0] += 1
            n = count[0]
        with open(os.path.join(spool, "%d.eml" % n), "wb") as f:
            f.write(envelope.original_content)
        with open(os.path.join(spool, "%d.env" % n), "w") as f:
            f.write("FROM %s\n" % envelope.mail_from)
            for rcpt in envelope.rcpt_tos:
                f.write("RCPT %s\n" % rcpt)
        note("MAIL %d" % n)
        return "250 OK"


controller = Controller(Handler(), hostname="127.0.0.1", port=int(port), auth_require_tls=False,
                        authenticator=authenticator, decode_data=False)
controller.start()
note("LISTENING")
stop = threading.Event()
signal.signal(signal.SIGTERM, lambda *_: stop.set())
stop.wait()
controller.stop()
