"""watch_table.py TESK WORK TABLE MODE...: runs the table of steps in TABLE against
`TESK build main.tesk -o app --watch`, once per build mode (default, release, no-opt),
all at once, each in its own copy of the project under WORK.

The table is the lines of TABLE that start with one of these words (the other lines
are left alone); a text is one line, with \\n for a line break:
  SAVE: PATH = TEXT   writes the file at PATH (relative to the project) as an editor
                      saves: the whole text under another name outside the project,
                      then renamed over PATH in one step, so that no poll sees half a
                      file or a stray name in a directory the build lists
  DELETE: PATH        removes the file
  RENAME: PATH = NEW  renames the file or folder at PATH to NEW, in one step
  PRINTS: TEXT        ends a step: the program the watcher builds prints TEXT
  REPORTS: TEXT       ends a step: the watcher prints one more line that holds TEXT,
                      and all that a plain build of the same files prints (its error
                      report) is part of the watcher's output
  QUIET: TEXT         ends a step: no build starts for its changes (TEXT says why)
The changes before the first step's end make the project the watcher starts on.

Each mode writes the watcher's output to WORK/MODE.out and prints one line per step,
"MODE step N: ok" or what went wrong, then "MODE builds: B" with the count of builds
the watcher started: one at start and one per step but the quiet ones when no change
is missed and none is built twice. Exits 1 when a step failed.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

FLAGS = {"default": [], "release": ["--release"], "no-opt": ["--no-opt"]}
LINE = re.compile(r"^(SAVE|DELETE|RENAME|PRINTS|REPORTS|QUIET): ?(.*)$")
WAIT = 90  # seconds for one step: a sanitizer build on a loaded machine is slow
QUIET_WAIT = 3  # seconds: a directory scan (every 1.5 s) and a poll after it


def read_table(path):
    """[(changes, (kind, text))]: the changes of each step and how it ends."""
    steps, changes = [], []
    for line in open(path, encoding="utf-8"):
        m = LINE.match(line.rstrip("\n"))
        if not m:
            continue
        word, rest = m.groups()
        text = rest.replace("\\n", "\n")
        if word == "SAVE":
            path_part, _, content = rest.partition(" = ")
            changes.append(("save", path_part, content.replace("\\n", "\n")))
        elif word == "DELETE":
            changes.append(("delete", rest, None))
        elif word == "RENAME":
            path_part, _, new = rest.partition(" = ")
            changes.append(("rename", path_part, new))
        else:
            steps.append((changes, (word, text)))
            changes = []
    if changes:
        sys.exit("watch_table.py: changes after the last step")
    return steps


def apply(project, tmp, changes):
    for kind, rel, content in changes:
        path = os.path.join(project, rel)
        if kind == "delete":
            os.remove(path)
            continue
        if kind == "rename":
            os.rename(path, os.path.join(project, content))
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        staged = os.path.join(tmp, "next")
        with open(staged, "w", encoding="utf-8") as f:
            f.write(content)
        os.replace(staged, path)


def output_of(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def prints(app):
    try:
        r = subprocess.run([app], capture_output=True, text=True, timeout=10)
    except (OSError, subprocess.SubprocessError):
        return None  # not there yet, or being written
    return r.stdout.rstrip("\n") if r.returncode == 0 else None


def run_mode(tesk, work, mode, steps, report):
    project = os.path.join(work, mode)
    tmp = os.path.join(work, mode + ".tmp")
    log = os.path.join(work, mode + ".out")
    home = os.path.join(work, mode + ".home")  # the plain builds' own cache
    for d in (project, tmp, home):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    apply(project, tmp, steps[0][0])
    cmd = [tesk, "build", "main.tesk", "-o", "app", "--watch"] + FLAGS[mode]
    with open(log, "w") as out:
        watcher = subprocess.Popen(cmd, cwd=project, stdout=out, stderr=subprocess.STDOUT)
    app = os.path.join(project, "app")
    last = None
    try:
        for n, (changes, (kind, text)) in enumerate(steps):
            # What the step waits for is a line more than the log held before its
            # changes: the first step's were made before the watcher started, with
            # the log empty (by now its first build may have printed the line).
            seen = sum(text in line for line in output_of(log).splitlines()) if n > 0 else 0
            if kind == "PRINTS" and n > 0 and prints(app) == text:
                report(f"{mode} step {n}: FAILED: the program printed {text!r} before the step")
                return
            builds = output_of(log).count("> Files changed - build\n")
            if n > 0:
                apply(project, tmp, changes)
            if kind == "QUIET":
                time.sleep(QUIET_WAIT)
                if output_of(log).count("> Files changed - build\n") != builds:
                    report(f"{mode} step {n}: FAILED: a build started ({text})")
                    return
                report(f"{mode} step {n}: ok")
                continue
            deadline = time.time() + WAIT
            while True:
                if kind == "PRINTS":
                    last = prints(app)
                    done = last == text
                else:
                    done = sum(text in line for line in output_of(log).splitlines()) > seen
                if done or time.time() > deadline or watcher.poll() is not None:
                    break
                time.sleep(0.1)
            if not done:
                what = "prints %r" % last if kind == "PRINTS" else "no new line with %r" % text
                report(f"{mode} step {n}: FAILED: {what}")
                return
            if kind == "REPORTS":
                plain = subprocess.run([tesk, "build", "main.tesk", "-o", "plain-app"] + FLAGS[mode], cwd=project,
                                       capture_output=True, text=True, env=dict(os.environ, HOME=home))
                if plain.returncode == 0 or not plain.stdout or plain.stdout not in output_of(log):
                    report(f"{mode} step {n}: FAILED: a plain build (exit {plain.returncode}) prints otherwise:\n"
                           + plain.stdout)
                    return
            report(f"{mode} step {n}: ok")
        # Time for a rebuild that should not come: a directory scan and a poll.
        time.sleep(2)
    finally:
        if watcher.poll() is None:
            watcher.send_signal(signal.SIGTERM)
        watcher.wait()
    builds = output_of(log).count("> Files changed - build\n")
    report(f"{mode} builds: {builds}")


def main():
    tesk, work, table, modes = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    steps = read_table(table)
    lines = {m: [] for m in modes}
    threads = [threading.Thread(target=run_mode, args=(tesk, work, m, steps, lines[m].append)) for m in modes]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    failed = False
    for m in modes:
        for line in lines[m]:
            print(line)
            if "FAILED" in line:
                failed = True
                # What the watcher printed, for the failing run's log.
                sys.stderr.write(line + "\n--- " + m + ".out ---\n" + output_of(os.path.join(work, m + ".out")))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
