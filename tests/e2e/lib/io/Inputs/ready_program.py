"""Starting a test program that says when it is ready, for the signal scripts."""
import os
import subprocess
import time


def start_ready(program, out, preexec_fn):
    """Runs PROGRAM with OUT + ".ready" as its argument and its standard output in OUT;
    returns the process once the program made that file, ended, or took 20 seconds."""
    ready = out + ".ready"
    if os.path.exists(ready):
        os.remove(ready)
    with open(out, "w") as f:
        proc = subprocess.Popen([program, ready], stdout=f, preexec_fn=preexec_fn)
    deadline = time.time() + 20
    while not os.path.exists(ready) and proc.poll() is None and time.time() < deadline:
        time.sleep(0.005)
    return proc
