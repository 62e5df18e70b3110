#!/usr/bin/env python3
"""Builds and runs every example of a markdown guide and compares what it prints.

The conventions are described at the top of docs/guide.md. In short: fenced blocks
`tesk` (a source file, main.tesk unless `file=PATH`) and `json file=PATH` collect the
files of one example (`previous` starts with the files of the example before); an
`output` block (optionally `exit=N`) then builds main.tesk, runs the program and
compares everything it prints; an `error` block expects the build to fail with exactly
the text shown; an `sh` block runs shell commands with `tesk` on the PATH, and the
`output` block after it holds what they print. In expected text `…` stands for any run
of characters within a line, and paths are relative to the example's directory. Any
other code block, or files left without an outcome, is a failure: nothing in the guide
goes unchecked. Failures name the guide's line of the example's first block.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys

FILE_KINDS = ("tesk", "json")
TIMEOUT = 120


class Block:
    def __init__(self, kind, attrs, text, line):
        self.kind = kind
        self.attrs = attrs
        self.text = text
        self.line = line


class Example:
    def __init__(self):
        self.files = []  # Blocks of kind tesk or json
        self.script = None  # the sh Block
        self.outcome = None  # the output or error Block
        # The line of the example's own first block (files taken over with `previous`
        # belong to the example before it).
        self.line = None


def read_blocks(path, guide):
    """The fenced code blocks of a markdown file, with the line of their opening fence,
    and the problems of code blocks written in another way."""
    blocks, problems = [], []
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        m = re.match(r"^(`{3,}|~{3,})(.*)$", lines[i])
        if not m:
            # An indented fence (in a list, say) or an indented code block would not be
            # checked: both are refused.
            if re.match(r"^\s+(`{3,}|~{3,})", lines[i]) or (
                    re.match(r"^( {4,}|\t)\S", lines[i]) and (i == 0 or lines[i - 1].strip() == "")):
                problems.append("%s:%d: indented code block; write a fenced block at the start of the line"
                                % (guide, i + 1))
            i += 1
            continue
        fence, info = m.group(1), m.group(2).strip()
        start = i + 1
        body = []
        i += 1
        closer = re.compile(r"%s{%d,}\s*" % (re.escape(fence[0]), len(fence)))
        while i < len(lines) and not closer.fullmatch(lines[i]):
            body.append(lines[i])
            i += 1
        i += 1
        words = info.split()
        kind = words[0] if words else ""
        attrs = {}
        for w in words[1:]:
            key, _, value = w.partition("=")
            attrs[key] = value
        blocks.append(Block(kind, attrs, "\n".join(body) + "\n" if body else "", start))
    return blocks, problems


def group_examples(blocks, guide):
    """Examples in guide order, and the problems of blocks that belong to none."""
    examples, problems = [], []
    current = Example()
    previous_files = []

    def where(block):
        return "%s:%d" % (guide, block.line)

    for b in blocks:
        if current.line is None:
            current.line = b.line
        if "previous" in b.attrs and b.kind in FILE_KINDS + ("sh",):
            if current.files or current.script:
                problems.append("%s: 'previous' only on the first block of an example" % where(b))
            else:
                current.files = list(previous_files)
        if b.kind in FILE_KINDS:
            if current.script:
                problems.append("%s: %s block after an sh block; the sh block needs its output block first"
                                % (where(b), b.kind))
                current = Example()
                current.line = b.line
            if b.kind == "json" and "file" not in b.attrs:
                problems.append("%s: json block without file=PATH" % where(b))
                continue
            current.files.append(b)
        elif b.kind == "sh":
            if current.script:
                problems.append("%s: sh block after an sh block without an output block between them"
                                % where(current.script))
            current.script = b
        elif b.kind in ("output", "error"):
            if b.kind == "error" and current.script:
                problems.append("%s: error block after an sh block; use an output block with exit=N"
                                % where(b))
            elif not current.script and not any(f.attrs.get("file", "main.tesk") == "main.tesk"
                                                for f in current.files if f.kind == "tesk"):
                problems.append("%s: %s block without a main.tesk or sh block before it" % (where(b), b.kind))
            else:
                current.outcome = b
                examples.append(current)
                previous_files = current.files
            current = Example()
        else:
            problems.append("%s: block of kind '%s' has no checked outcome (see the conventions at the top)"
                            % (where(b), b.kind))
    for b in current.files + ([current.script] if current.script else []):
        if b.line >= current.line:  # not the files taken over with `previous`
            problems.append("%s: %s block without an output or error block after it" % (where(b), b.kind))
    return examples, problems


def line_matches(expected, actual):
    if "…" not in expected:
        return expected == actual
    pattern = ".*?".join(re.escape(part) for part in expected.split("…"))
    return re.fullmatch(pattern, actual) is not None


def compare(expected, actual):
    """None when the text matches, else a description of the first difference."""
    want = expected.splitlines()
    got = actual.splitlines()
    for i in range(max(len(want), len(got))):
        w = want[i] if i < len(want) else None
        g = got[i] if i < len(got) else None
        if w is None or g is None or not line_matches(w, g):
            return ("line %d differs\n  expected: %s\n  actual:   %s\n--- whole output ---\n%s"
                    % (i + 1, "(nothing)" if w is None else repr(w), "(nothing)" if g is None else repr(g),
                       actual))
    return None


def run(cmd, cwd, env):
    try:
        p = subprocess.run(cmd, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=TIMEOUT)
    except subprocess.TimeoutExpired as e:
        return 124, (e.output or b"").decode("utf-8", "replace") + "\n(timed out)\n"
    return p.returncode, p.stdout.decode("utf-8", "replace")


def relative(text, directory):
    return text.replace(directory + "/", "").replace(directory, ".")


def check_example(ex, args, guide):
    """A list of failure messages of one example (empty when it passes)."""
    directory = os.path.realpath(os.path.join(args.work, "line-%d" % ex.line))
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    for f in ex.files:
        name = f.attrs.get("file", "main.tesk" if f.kind == "tesk" else "")
        path = os.path.join(directory, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as out:
            out.write(f.text)
    env = dict(os.environ)
    env.pop("TERM", None)
    where = "%s:%d" % (guide, ex.line)
    shown = "the %s block at line %d" % (ex.outcome.kind, ex.outcome.line)
    want_exit = int(ex.outcome.attrs.get("exit", "0"))

    if ex.script:
        env["PATH"] = args.bin + os.pathsep + env.get("PATH", "")
        # What a terminal shows: the compiler's log lines then begin with their icons.
        env["TERM"] = "xterm"
        code, out = run(["bash", "-c", ex.script.text], directory, env)
        out = relative(out, directory)
        problems = []
        if code != want_exit:
            problems.append("%s: the commands ended with exit code %d, expected %d\n%s"
                            % (where, code, want_exit, out))
        diff = compare(ex.outcome.text, out)
        if diff:
            problems.append("%s: the commands print other text than %s: %s" % (where, shown, diff))
        return problems

    # Unoptimised: the program does the same, and the build takes a fifth of the time.
    code, out = run([args.tesk, "build", "main.tesk", "-o", "app", "--no-opt"], directory, env)
    out = relative(out, directory)
    if ex.outcome.kind == "error":
        if code == 0:
            return ["%s: the example compiled, but the guide says it is refused" % where]
        diff = compare(ex.outcome.text, out)
        return ["%s: the compiler's message differs from %s: %s" % (where, shown, diff)] if diff else []
    if code != 0:
        return ["%s: the example does not compile (exit code %d)\n%s" % (where, code, out)]
    extra = [l for l in out.splitlines() if not re.fullmatch(r"> Compiled in [0-9.]+s", l)]
    if extra:
        return ["%s: the build printed more than its summary line\n%s" % (where, out)]
    code, out = run([os.path.join(directory, "app")], directory, env)
    out = relative(out, directory)
    problems = []
    if code != want_exit:
        problems.append("%s: the program ended with exit code %d, expected %d\n%s"
                        % (where, code, want_exit, out))
    diff = compare(ex.outcome.text, out)
    if diff:
        problems.append("%s: the program prints other text than %s: %s" % (where, shown, diff))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tesk", required=True, help="the compiler")
    parser.add_argument("--guide", required=True, help="the markdown file")
    parser.add_argument("--work", required=True, help="a directory for the examples (emptied)")
    parser.add_argument("--jobs", type=int, default=min(4, os.cpu_count() or 1))
    args = parser.parse_args()
    args.tesk = os.path.abspath(args.tesk)
    args.work = os.path.abspath(args.work)
    guide = os.path.basename(args.guide)

    shutil.rmtree(args.work, ignore_errors=True)
    args.bin = os.path.join(args.work, "bin")
    os.makedirs(args.bin)
    os.symlink(args.tesk, os.path.join(args.bin, "tesk"))

    blocks, problems = read_blocks(args.guide, guide)
    examples, more = group_examples(blocks, guide)
    problems.extend(more)
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for result in pool.map(lambda ex: check_example(ex, args, guide), examples):
            problems.extend(result)
    # In the order of the guide: every message starts with guide:line.
    problems.sort(key=lambda p: int(p.split(":", 2)[1]))
    for p in problems:
        print("FAIL " + p)
    print("%d examples, %d failures" % (len(examples), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
