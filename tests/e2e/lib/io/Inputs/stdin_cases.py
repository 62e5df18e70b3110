# stdin_cases.py APP DIR: runs APP with standard input set up in each of several ways
# and prints, one line per case, its name, the output (standard output and error as
# they came, lines joined by " | ") and the exit code.
import os
import pty
import subprocess
import sys

app, tmp = sys.argv[1], sys.argv[2]
data = os.path.join(tmp, "data.txt")
with open(data, "w") as f:
    f.write("one\ntwo\n")


def closed():
    return None


def directory():
    return os.open(tmp, os.O_RDONLY | os.O_DIRECTORY)


def file():
    return os.open(data, os.O_RDONLY)


def write_only():
    return os.open(os.path.join(tmp, "written.txt"), os.O_WRONLY | os.O_CREAT, 0o644)


def terminal_gone():
    # The controlling side of a terminal whose other side is closed: reads fail (EIO).
    master, slave = pty.openpty()
    os.close(slave)
    return master


cases = [
    ("closed lines", closed, ["lines"]),
    ("closed all", closed, ["all"]),
    ("closed open", closed, ["open", data]),
    ("directory lines", directory, ["lines"]),
    ("directory all", directory, ["all"]),
    ("file lines", file, ["lines"]),
    ("file closed by the program", file, ["close"]),
    ("write-only lines", write_only, ["lines"]),
    ("write-only all", write_only, ["all"]),
    ("terminal gone lines", terminal_gone, ["lines"]),
]
for name, make, args in cases:
    fd = make()
    r = subprocess.run([app] + args, stdin=fd if fd is not None else subprocess.DEVNULL,
                       preexec_fn=(lambda: os.close(0)) if fd is None else None,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if fd is not None:
        os.close(fd)
    lines = r.stdout.decode("utf-8", "replace").splitlines()
    print("%s: %s | exit=%d" % (name, " | ".join(lines), r.returncode))
