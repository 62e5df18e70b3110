# over_input.py TESK PROJECT WORK: builds a copy of PROJECT in WORK with each output
# path in turn that names a file the build reads, and prints one line per case: the
# exit code, whether every input kept its bytes, and the build error's message line.
# A last case builds to a fresh path and runs the program.
import os
import shutil
import subprocess
import sys

tesk, project, work = sys.argv[1:4]


def snapshot(root):
    out = {}
    for dirpath, _, names in os.walk(root):
        for name in names:
            path = os.path.join(dirpath, name)
            with open(path, "rb") as f:
                out[os.path.relpath(path, root)] = f.read()
    return out


def fresh():
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(project, work)
    os.symlink("main.tesk", os.path.join(work, "link.tesk"))
    os.link(os.path.join(work, "main.tesk"), os.path.join(work, "hard.tesk"))
    os.makedirs(os.path.join(work, "sub"))


# name, output path (relative to the project), extra arguments
cases = [
    ("source", "main.tesk", []),
    ("source with ./", "./main.tesk", []),
    ("source through ..", "sub/../main.tesk", []),
    ("source of another namespace", "util/u.tesk", []),
    ("package config", "tesk.json", []),
    ("embedded file", "data.txt", []),
    ("file of an embedded directory", "assets/a.ir", []),
    ("symlink to a source", "link.tesk", []),
    ("hard link of a source", "hard.tesk", []),
    ("--ir onto an embedded file", "assets/a.ir", ["--ir"]),
    ("--ir onto a symlinked source", "link.ll", ["--ir"]),
    ("--release", "main.tesk", ["--release"]),
    ("--no-opt", "main.tesk", ["--no-opt"]),
]
for name, out, extra in cases:
    fresh()
    if out == "link.ll":
        os.symlink("main.tesk", os.path.join(work, "link.ll"))
    before = snapshot(work)
    r = subprocess.run([tesk, "build", "main.tesk", "-o", out] + extra, cwd=work, capture_output=True, text=True, errors="replace")
    kept = snapshot(work) == before
    lines = r.stdout.splitlines()
    message = lines[lines.index("# Build error") + 2] if "# Build error" in lines else r.stdout.strip()
    print(f"{name}: exit={r.returncode} unchanged={'yes' if kept else 'no'} | {message}")

fresh()
r = subprocess.run([tesk, "build", "main.tesk", "-o", "sub/app"], cwd=work, capture_output=True, text=True, errors="replace")
run = subprocess.run([os.path.join(work, "sub", "app")], capture_output=True, text=True, errors="replace")
print(f"fresh output: exit={r.returncode} | {run.stdout.strip()}")

# The same command again would replay the recorded build; its output has become a
# symlink to the source since.
os.remove(os.path.join(work, "sub", "app"))
os.symlink("../main.tesk", os.path.join(work, "sub", "app"))
before = snapshot(work)
r = subprocess.run([tesk, "build", "main.tesk", "-o", "sub/app"], cwd=work, capture_output=True, text=True, errors="replace")
lines = r.stdout.splitlines()
message = lines[lines.index("# Build error") + 2] if "# Build error" in lines else r.stdout.strip()
print(f"replayed build: exit={r.returncode} unchanged={'yes' if snapshot(work) == before else 'no'} | {message}")
