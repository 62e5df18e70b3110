# damaged_cache.py TESK WORK: builds a small program with a private HOME in WORK, then
# puts in place of each cache file the compiler owns (the main unit's object, its
# record, its IR and its stamp, the build's record and lock) each thing that is not a
# regular file: a directory holding files, a dangling symlink, a symlink to a directory
# outside the cache, a FIFO (whose open waits for a writer). Each time it changes the program, builds again (with the flags
# given after WORK, which the first build takes too, --clean aside) and prints one
# line: the build's exit code and last line, what the program prints, what stands at
# the path afterwards, and whether the directory outside still holds its file. With
# --clean each form takes the place of all the files at once.
import glob
import os
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from unit_files import unit_files  # noqa: E402

tesk, work = sys.argv[1], sys.argv[2]
home = os.path.join(work, "home")
app = os.path.join(work, "app.tesk")
outside = os.path.join(work, "outside")
env = dict(os.environ, HOME=home)


def build(*flags):
    try:
        r = subprocess.run([tesk, "build", app, "-o", os.path.join(work, "app")] + list(flags), env=env,
                           capture_output=True, text=True, errors="replace", timeout=300)
    except subprocess.TimeoutExpired:
        return "timeout", ""
    lines = r.stdout.strip().splitlines() or [""]
    return r.returncode, lines[-1] if r.returncode == 0 else " ".join(lines)


def damage(path, form):
    if os.path.lexists(path):
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        else:
            os.remove(path)
    if form == "directory":
        os.makedirs(os.path.join(path, "inner"))
        with open(os.path.join(path, "inner", "file"), "w") as f:
            f.write("x")
    elif form == "dangling symlink":
        os.symlink(os.path.join(work, "nowhere", "target"), path)
    elif form == "symlink to a directory":
        os.symlink(outside, path)
    elif form == "fifo":
        os.mkfifo(path)


def standing(path):
    if os.path.islink(path):
        return "symlink"
    if os.path.isdir(path):
        return "directory"
    if os.path.isfile(path):
        return "file"
    if os.path.exists(path):
        return "other"
    return "absent"


def write_program(text):
    with open(app, "w") as f:
        f.write('fn main() {\n    println("%s")\n}\n' % text)


shutil.rmtree(work, ignore_errors=True)
os.makedirs(outside)
with open(os.path.join(outside, "keep"), "w") as f:
    f.write("keep")

files = ["X.o", "X.o.sum", "X.ir", "X-prev.ir", "build.stamp", "build.lock"]
forms = ["directory", "dangling symlink", "symlink to a directory", "fifo"]
flags = sys.argv[3:]
os.makedirs(home)
write_program("first")
# The first build fills the cache the others use: the same mode, not yet --clean.
code, last = build(*[f for f in flags if f != "--clean"])
print(f"first build: exit={code} | {last}")
cache = glob.glob(os.path.join(home, ".tesk", "cache", "*"))[0]
# X: the main unit's files.
unit = unit_files(cache, "main", "o")[0][:-2]
if "--clean" not in flags:
    for pattern in files:
        for form in forms:
            path = os.path.join(cache, pattern.replace("X", unit))
            damage(path, form)
            # A changed program: the main unit is compiled again.
            write_program(f"{pattern} {form}")
            code, last = build(*flags)
            run = subprocess.run([os.path.join(work, "app")], capture_output=True, text=True) if code == 0 else None
            shown = run.stdout.strip() if run else "-"
            kept = os.path.isfile(os.path.join(outside, "keep"))
            print(f"{pattern} {form}: exit={code} | {last} | {shown} | {standing(path)} | outside kept={kept}")
else:
    # A clean build compiles every unit: each form damages all the files at once.
    for form in forms:
        for pattern in files:
            damage(os.path.join(cache, pattern.replace("X", unit)), form)
        write_program(f"all {form}")
        code, last = build(*flags)
        run = subprocess.run([os.path.join(work, "app")], capture_output=True, text=True) if code == 0 else None
        shown = run.stdout.strip() if run else "-"
        kept = os.path.isfile(os.path.join(outside, "keep"))
        states = " ".join(f"{p}={standing(os.path.join(cache, p.replace('X', unit)))}" for p in files)
        print(f"all {form}: exit={code} | {last} | {shown} | {states} | outside kept={kept}")
