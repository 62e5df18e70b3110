# Inline functions nested in each other, one per level, in the shapes a program writes
# them: past the nesting limit each build is refused with the nesting error (at the
# body that opens the level past it, in the innermost function reached), and near the
# limit each builds and runs in the default build, with --release and with --no-opt.
#   python3 closure_nest.py TESK WORKDIR
# A legal nest written one level per line also reports how many lines the front end
# read: each line about once, not once per enclosing level.
import os
import re
import subprocess
import sys

MESSAGE = "# Error: Nesting too deep (more than 1000 levels)"
P = "%"


def body(code, after=""):
    return "fn main() {\n" + code + "\n" + after + "}\n"


def shape(kind, n):
    # The program and, for a legal nest, what it prints.
    call = lambda inner: ("fn() int { return " * n) + inner + (" }()" * n)
    shapes = {
        "value": (body("let x = " + call("1"), 'println("%{x}")\n'), "1"),
        "lines": (body("let x = " + "fn() int {\nreturn " * n + "1" + "\n}()" * n, 'println("%{x}")\n'), "1"),
        "args_capture": (body("let y = 2\nlet x = " + "fn(a: int) int {\nreturn " * n + "a + y" + "\n}(1)" * n,
                              'println("%{x}")\n'), "3"),
        "statement": (body("let f = fn() {\n" * n + 'println("in")\n' + "}\n" * n, ""), None),
        "group": (body("let x = " + "(fn() int { return " * n + "1" + " })()" * n, 'println("%{x}")\n'), "1"),
        "value_scope": (body("let x = " + "<{ return fn() int { return " * n + "1" + " }() }" * n,
                             'println("%{x}")\n'), "1"),
        "interpolation": (body("let s = " + ('"' + P + "{fn() String { return ") * n + '"x"' + ' }()}"' * n,
                               'println(s)\n'), "x"),
        "interpolation_lines": (body("let s = " + ('"' + P + "{fn() String {\nreturn ") * n + '"x"' + '\n}()}"' * n,
                                     'println(s)\n'), "x"),
        "loop": (body("let i = 0\n" + "while i < 1 {\ni += 1\nlet f = fn() {\n" * n + "}\n}\n" * n,
                      'println("%{i}")\n'), "1"),
    }
    return shapes[kind]


# Refused: kind and depth, far past the limit.
REFUSED = [("value", 100000), ("lines", 20000), ("args_capture", 20000), ("statement", 20000),
           ("group", 50000), ("value_scope", 20000), ("interpolation", 100000), ("interpolation_lines", 20000),
           ("loop", 5000)]
# Built and run near the limit in each mode.
LEGAL = [("lines", 900), ("args_capture", 900)]
MODES = [[], ["--release"], ["--no-opt"]]


def write(workdir, kind, n):
    src = os.path.join(workdir, "%s_%d.tesk" % (kind, n))
    with open(src, "w") as f:
        f.write(shape(kind, n)[0])
    return src


def run(cmd):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return r.returncode, r.stdout.decode("utf-8", "replace")


def main():
    tesk, workdir = sys.argv[1], sys.argv[2]
    os.makedirs(workdir, exist_ok=True)
    failures = 0
    for kind, n in REFUSED:
        src = write(workdir, kind, n)
        code, out = run([tesk, "build", src, "--ir", "-o", os.path.join(workdir, "out.ll")])
        lines = out.splitlines()
        if code != 1 or MESSAGE not in lines or "# Function: <anonymous-function>" not in lines:
            print("FAIL %s at %d should be refused with the nesting error (exit %d):\n%s"
                  % (kind, n, code, out[-1500:]))
            failures += 1
    for kind, n in LEGAL:
        src = write(workdir, kind, n)
        want = shape(kind, n)[1]
        for flags in MODES:
            exe = os.path.join(workdir, "%s_%d%s" % (kind, n, "".join(flags).replace("-", "_")))
            code, out = run([tesk, "build", src, "-v", "-o", exe] + flags)
            if code != 0:
                print("FAIL %s at %d %s should build (exit %d):\n%s" % (kind, n, flags, code, out[-1500:]))
                failures += 1
                continue
            if kind == "lines" and not flags:
                m = re.search(r"LOC in files: (\d+) \| LOC parsed: (\d+)", out)
                if not m or int(m.group(2)) > 3 * int(m.group(1)):
                    print("FAIL %s at %d: lines read again and again: %s" % (kind, n, m and m.group(0)))
                    failures += 1
            code, out = run([exe])
            if code != 0 or out.strip() != want:
                print("FAIL %s at %d %s printed %r (exit %d), expected %r" % (kind, n, flags, out[-200:], code, want))
                failures += 1
    print("%d cases, %d failures" % (len(REFUSED) + len(LEGAL) * len(MODES), failures))
    sys.exit(1 if failures else 0)


main()
