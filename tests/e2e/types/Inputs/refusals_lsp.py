#!/usr/bin/env python3
# Prints every refusal of a program as "LINE: MESSAGE" (1-based lines, in line order),
# from one build by the language server, which goes on past the first refused function
# where the command line stops:
#   refusals_lsp.py TESK FILE.tesk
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


def main():
    tesk, source = sys.argv[1], os.path.abspath(sys.argv[2])
    uri = "file://" + source
    session = frame({"jsonrpc": "2.0", "id": 1, "method": "initialize", "params": {}})
    session += frame({"jsonrpc": "2.0", "method": "textDocument/didSave", "params": {"textDocument": {"uri": uri}}})
    session += frame({"jsonrpc": "2.0", "id": 2, "method": "shutdown"})
    session += frame({"jsonrpc": "2.0", "method": "exit"})
    out = subprocess.run([tesk, "lsp", "run"], input=session, stdout=subprocess.PIPE, check=True).stdout
    found = []
    for body in bodies(out):
        if body.get("method") != "textDocument/publishDiagnostics" or body["params"]["uri"] != uri:
            continue
        for d in body["params"]["diagnostics"]:
            found.append((d["range"]["end"]["line"] + 1, d["message"]))
    for line, message in sorted(found):
        print("%d: %s" % (line, message))


main()
