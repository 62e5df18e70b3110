"""ways_out.py PROGRAM: runs ways_out.tesk's PROGRAM once per way out of the process,
with TESK_GC=stats added to the TESK_GC words of the environment, and prints a line per
way: its name, how the process ended ("exit N" or "signal N"), the number of figure
lines on standard error and whether the figures came last, the last line of standard
output and the other lines of standard error."""
import os
import re
import resource
import signal
import subprocess
import sys

FIGURES = re.compile(r"gc: collections \d+ \(minor \d+, major \d+\), live \d+ bytes, freed \d+ bytes, "
                     r"heap \d+ bytes, max pause \d+ ns, total pause \d+ ns, finalised \d+, remembered \d+")


def limits(address_space):
    def set_limits():
        # The overflow comes at the same depth on every machine.
        resource.setrlimit(resource.RLIMIT_STACK, (8 << 20, 8 << 20))
        if address_space:
            resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))
    return set_limits


def run(program, way, stats=True, stdout=subprocess.PIPE, terminate=False, closed_pipe=False, address_space=0):
    env = dict(os.environ)
    words = [w for w in env.get("TESK_GC", "").split(",") if w]
    env["TESK_GC"] = ",".join(words + (["stats"] if stats else []))
    if closed_pipe:
        read_end, write_end = os.pipe()
        os.close(read_end)
        stdout = write_end
    p = subprocess.Popen([program, way], stdin=subprocess.PIPE, stdout=stdout, stderr=subprocess.PIPE, env=env,
                         preexec_fn=limits(address_space))
    if closed_pipe:
        os.close(write_end)
    out = b""
    if terminate:
        # The program prints "waiting" and reads standard input: it waits there.
        while not out.endswith(b"waiting\n"):
            piece = p.stdout.read1(4096)
            if not piece:
                break
            out += piece
        p.send_signal(signal.SIGTERM)
    more, err = p.communicate(timeout=120)
    out += more or b""
    code = p.returncode
    ended = "signal %d" % -code if code < 0 else "exit %d" % code
    err_lines = err.decode(errors="replace").splitlines()
    figures = [i for i, line in enumerate(err_lines) if FIGURES.fullmatch(line)]
    others = [line for line in err_lines if not FIGURES.fullmatch(line)]
    out_lines = out.decode(errors="replace").splitlines()
    last = "last" if figures and figures[-1] == len(err_lines) - 1 else "-"
    return "%s, figures %d %s, output [%s], errors [%s]" % (ended, len(figures), last,
                                                          out_lines[-1] if out_lines else "",
                                                          " | ".join(others))


def main():
    program = sys.argv[1]
    ways = [
        ("return", lambda: run(program, "")),
        ("exit 0", lambda: run(program, "exit 0")),
        ("exit 7", lambda: run(program, "exit 7")),
        ("exit 255", lambda: run(program, "exit 255")),
        ("exit 7 not asked", lambda: run(program, "exit 7", stats=False)),
        ("panic", lambda: run(program, "panic")),
        ("error", lambda: run(program, "error")),
        ("assert", lambda: run(program, "assert")),
        ("cothrow", lambda: run(program, "cothrow")),
        ("coro exit", lambda: run(program, "coro exit")),
        ("coro panic", lambda: run(program, "coro panic")),
        ("coro error", lambda: run(program, "coro error")),
        ("out of memory", lambda: run(program, "out of memory")),
        ("no heap", lambda: run(program, "", address_space=12000 << 10)),
        ("global", lambda: run(program, "global")),
        ("overflow", lambda: run(program, "overflow")),
        ("full output", lambda: run(program, "", stdout=open("/dev/full", "wb"))),
        ("closed pipe", lambda: run(program, "", closed_pipe=True)),
        ("terminated", lambda: run(program, "wait", terminate=True)),
    ]
    for name, way in ways:
        print("%s: %s" % (name, way()))


if __name__ == "__main__":
    main()
