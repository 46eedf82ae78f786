#!/usr/bin/env python3
"""ptydialog - runs a terminal program on a pseudo-terminal and plays a dialogue with it.

Test tooling, a scripted client that drives a real terminal program of the system.

    python3 ptydialog.py SCRIPT.json

The script is a JSON object:
    argv     the program and its arguments
    env      variables added to this one's environment
    log      a file that receives everything the program wrote (optional)
    timeout  seconds each step may wait (default 30)
    steps    a list, each one object of these:
        {"next": TEXT}     the program's next output is exactly TEXT; terminal control
                           sequences before it (a cleared screen) are passed over
        {"expect": TEXT}   TEXT appears somewhere in what the program writes next
        {"send": TEXT}     TEXT is typed (line feeds included as given)
        {"until": ARGV, "status": N or "nonzero", "deadline": SECONDS}
                           ARGV is run until its exit status is N (or not 0)
        {"run": ARGV}      ARGV is run once and must end with status 0; "{pid}" in it stands
                           for the program's process id
        {"eof": true, "exit": N}
                           the program ends, with exit status N

The terminal neither echoes what is typed nor turns line feeds into carriage return and
line feed, so every tab and line feed the program writes is compared as it was written.
Exit status 0 when every step held, 1 with the failing step and the output on stderr.
"""
import json
import os
import re
import subprocess
import sys
import termios
import time

import pexpect

CONTROL = re.compile(r"\x1b(\[[0-9;?]*[A-Za-z]|[()][A-Za-z0-9]|[=>78])")


def raw_output():
    attrs = termios.tcgetattr(0)
    attrs[1] &= ~termios.ONLCR
    attrs[3] &= ~(termios.ECHO | termios.ECHONL)
    termios.tcsetattr(0, termios.TCSANOW, attrs)


def fail(child, number, step, why):
    seen = child.before if isinstance(child.before, str) else ""
    sys.stderr.write("step %d %s: %s\n" % (number, json.dumps(step), why))
    sys.stderr.write("output before it: %r\n" % seen)
    if child.isalive():
        child.terminate(force=True)
    sys.exit(1)


def until(step):
    deadline = time.monotonic() + float(step.get("deadline", 60))
    want = step.get("status", 0)
    while True:
        status = subprocess.run(step["until"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        if (want == "nonzero" and status != 0) or status == want:
            return True
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        script = json.load(f)
    env = dict(os.environ)
    env.update(script.get("env", {}))
    timeout = float(script.get("timeout", 30))
    child = pexpect.spawn(script["argv"][0], script["argv"][1:], env=env, encoding="utf-8",
                          codec_errors="replace", timeout=timeout, preexec_fn=raw_output,
                          dimensions=(50, 200))
    if script.get("log"):
        child.logfile_read = open(script["log"], "w", encoding="utf-8")
    for number, step in enumerate(script["steps"], 1):
        try:
            if "next" in step:
                child.expect_exact(step["next"])
                if CONTROL.sub("", child.before) != "":
                    fail(child, number, step, "other output came first")
            elif "expect" in step:
                child.expect_exact(step["expect"])
            elif "send" in step:
                child.send(step["send"])
            elif "until" in step:
                if not until(step):
                    fail(child, number, step, "the command never ended so")
            elif "run" in step:
                argv = [a.replace("{pid}", str(child.pid)) for a in step["run"]]
                done = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
                if done.returncode != 0:
                    fail(child, number, step, "exit status %d: %s" % (done.returncode, done.stderr))
            elif "eof" in step:
                child.expect(pexpect.EOF)
                child.close()
                want = step.get("exit", 0)
                if child.exitstatus != want:
                    fail(child, number, step, "exit status %r, signal %r" % (child.exitstatus, child.signalstatus))
        except pexpect.TIMEOUT:
            fail(child, number, step, "timed out")
        except pexpect.EOF:
            fail(child, number, step, "the program ended")
    if child.isalive():
        child.terminate(force=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
