#!/usr/bin/env python3
# Prints every refusal of the programs a list names as "FILE:LINE: MESSAGE" (the file's
# name, 1-based lines, in order), from one build of each by one language server, which
# goes on past the first refused function where the command line stops:
#   refusals_lsp.py TESK LIST
#   refusals_lsp.py TESK LIST --cli EXPECTED [BUILD OPTIONS]
# builds each program from the command line instead, which stops at its first refusal:
# that must be one of the lines of EXPECTED (the output of the first form); the ones that
# are not are printed, and the exit code is then 1.
import json
import os
import subprocess
import sys


def frame(message):
    body = json.dumps(message).encode("utf-8")
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


def bodies(data):
    pos = 0
    while pos < len(data):
        end = data.index(b"\r\n\r\n", pos)
        n = int(data[pos + len(b"Content-Length: "):end])
        yield json.loads(data[end + 4:end + 4 + n])
        pos = end + 4 + n


def first_refusal(tesk, source, options):
    r = subprocess.run([tesk, "build", source, "-o", source + ".out", "--no-warn"] + options, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, text=True)
    report = dict(line.split(": ", 1) for line in r.stdout.split("\n") if line.startswith("# ") and ": " in line)
    if r.returncode == 0 or "# Line" not in report:
        return "%s: no refusal: %s" % (os.path.basename(source), r.stdout.strip()[:200])
    line = report["# Line"].split(" |")[0]
    return "%s:%s: %s" % (os.path.basename(source), line, report["# Error"])


def main():
    tesk, listing = sys.argv[1], sys.argv[2]
    with open(listing) as f:
        sources = [os.path.abspath(line.strip()) for line in f if line.strip()]
    session = frame({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {}})
    for source in sources:
        uri = "file://" + source
        session += frame({"jsonrpc": "2.0", "method": "textDocument/didSave",
                          "params": {"textDocument": {"uri": uri}}})
    session += frame({"jsonrpc": "2.0", "id": 2, "method": "shutdown"})
    session += frame({"jsonrpc": "2.0", "method": "exit"})
    if sys.argv[3:4] == ["--cli"]:
        with open(sys.argv[4]) as f:
            expected = set(line.rstrip("\n") for line in f)
        wrong = [r for r in (first_refusal(tesk, s, sys.argv[5:]) for s in sources) if r not in expected]
        for r in wrong:
            print(r)
        sys.exit(1 if wrong else 0)
    out = subprocess.run([tesk, "lsp", "run"], input=session, stdout=subprocess.PIPE, check=True).stdout
    names = {"file://" + s: os.path.basename(s) for s in sources}
    found = []
    for body in bodies(out):
        if body.get("method") != "textDocument/publishDiagnostics" or body["params"]["uri"] not in names:
            continue
        name = names[body["params"]["uri"]]
        for d in body["params"]["diagnostics"]:
            found.append((name, d["range"]["end"]["line"] + 1, d["message"]))
    for name, line, message in sorted(found):
        print("%s:%d: %s" % (name, line, message))


main()
