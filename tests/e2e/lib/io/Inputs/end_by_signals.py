#!/usr/bin/env python3
"""end_by_signals.py PROGRAM SIGNALS WORKDIR: for each of SIGNALS (like HUP,INT), runs
PROGRAM with a ready-file argument and its standard output in a file of WORKDIR, every
signal at its default action and no core file; once the program made the ready file,
sends it the signal. Prints one line per signal: its name, how the program ended, and
the lines of the output file joined by ",". A program still running 5 seconds after the
signal is killed and shown as such."""
import os
import resource
import signal
import subprocess
import sys

sys.dont_write_bytecode = True
from ready_program import start_ready

program, names, workdir = sys.argv[1:]
os.makedirs(workdir, exist_ok=True)


def start():
    for sig in signal.valid_signals():
        if sig not in (signal.SIGKILL, signal.SIGSTOP):
            try:
                signal.signal(sig, signal.SIG_DFL)
            except (OSError, ValueError):
                pass
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


for name in names.split(","):
    out = os.path.join(workdir, name + ".out")
    proc = start_ready(program, out, start)
    if proc.poll() is None:
        proc.send_signal(getattr(signal, "SIG" + name))
    try:
        code = proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        code = None
    if code is None:
        how = "still running"
    elif code < 0:
        how = "ended by " + signal.Signals(-code).name
    else:
        how = "exit %d" % code
    with open(out) as f:
        lines = f.read().split("\n")
    print("%s: %s, output: %s" % (name, how, ",".join(lines)))
