# Builds a program once per row (`--def ROW=name`, in the order of its `#if ROW ==`
# lines) and prints, per row, where and why the build refused it:
#   NAME: FILE:LINE:COL: MESSAGE | RAISED IN
# RAISED IN is "-" when the report has no such line; runtime library paths are
# shortened to the part after "lib/", other paths to the file name. "NAME: accepted"
# when the build succeeded.
#   python3 global_defaults_refused.py TESK SOURCE WORKDIR
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor


def short(path):
    at = path.rfind("/lib/")
    return path[at + 5:] if at >= 0 else os.path.basename(path)


def refusal(tesk, source, work, row):
    r = subprocess.run([tesk, "build", source, "--def", "ROW=" + row, "-o", os.path.join(work, row), "--no-warn"],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if r.returncode == 0:
        return "%s: accepted" % row
    # The report's own file, not the files of the trace before it.
    where = re.search(r"^# Parser error\n# File: (.*)\n# Line: (\d+) \| Col: (\d+)$", r.stdout, re.M)
    error = re.search(r"^# Error: (.*)$", r.stdout, re.M)
    if not (where and error):
        return "%s: no report: %s" % (row, " | ".join(r.stdout.strip().split("\n")[:4]))
    raised = re.search(r"^# Raised in: (.*) @ (.*)$", r.stdout, re.M)
    raised = "%s @ %s" % (raised.group(1), short(raised.group(2))) if raised else "-"
    return "%s: %s:%s:%s: %s | %s" % (row, short(where.group(1)), where.group(2), where.group(3), error.group(1),
                                      raised)


def main():
    tesk, source, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    with open(source) as f:
        rows = re.findall(r"^#if ROW == (\w+)$", f.read(), re.M)
    # Each build stops in the front end; two at a time keep the test short on two cores.
    with ThreadPoolExecutor(2) as pool:
        for line in pool.map(lambda row: refusal(tesk, source, work, row), rows):
            print(line)


main()
