#!/usr/bin/env python3
"""send_signal.py [--ignore NAME] SIGNALS OUT PROGRAM: runs PROGRAM with a ready-file
argument and its standard output in OUT, with SIGINT and SIGTERM at their default
action (test runners ignore SIGINT) but for the one named after --ignore; once it made
that file, sends it each of SIGNALS (like INT,TERM), half a second apart while it
runs; prints how it ended."""
import signal
import subprocess
import sys

sys.dont_write_bytecode = True
from ready_program import start_ready

args = sys.argv[1:]
ignore = None
if args[0] == "--ignore":
    ignore = getattr(signal, "SIG" + args[1])
    args = args[2:]
names, out, program = args


def start():
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, signal.SIG_IGN if sig == ignore else signal.SIG_DFL)


proc = start_ready(program, out, start)
for name in names.split(","):
    if proc.poll() is not None:
        break
    proc.send_signal(getattr(signal, "SIG" + name))
    try:
        proc.wait(timeout=0.5)
    except subprocess.TimeoutExpired:
        pass
code = proc.wait()
print("ended by signal %d" % -code if code < 0 else "exit %d" % code)
