# Builds conversions_refused.tesk once per row (`--def ROW=name`, in the order of the
# file) and prints, per row, where and why the build refused it:
#   NAME: FILE:LINE: MESSAGE
# or "NAME: accepted" when the build succeeded.
#   python3 conversions_refused.py TESK conversions_refused.tesk WORKDIR
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor


def refusal(tesk, source, work, row):
    app = os.path.join(work, row)
    r = subprocess.run([tesk, "build", source, "--def", "ROW=" + row, "-o", app, "--no-warn"],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if r.returncode == 0:
        return "%s: accepted" % row
    # The report's own file, not a file of the trace before it.
    path = re.search(r"^# Parser error\n# File: (.*)$", r.stdout, re.M)
    line = re.search(r"^# Line: (\d+)", r.stdout, re.M)
    error = re.search(r"^# Error: (.*)$", r.stdout, re.M)
    if not (path and line and error):
        return "%s: no report: %s" % (row, " | ".join(r.stdout.strip().split("\n")[:4]))
    return "%s: %s:%s: %s" % (row, os.path.basename(path.group(1)), line.group(1), error.group(1))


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
