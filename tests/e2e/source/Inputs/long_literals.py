# Errors after and inside interpolated literals longer than a line of text, across
# lines and on one line: each report stands at the line and column of its token, also
# where a nest of inline functions passes over the same literal at every level.
#   python3 long_literals.py TESK WORKDIR
# Prints "<case>: <Line/Col line of the report>" for each case.
import os
import subprocess
import sys

PAD = "abcdefghij" * 30
CASES = [
    ("after_lines", 'fn main() {\n    let s = "%s %%{1 +\n 2} %s\n more"  let q: int = "x"\n}\n' % (PAD, PAD)),
    ("after_nested", 'fn main() {\n    let s = "%s %%{fn() String { return "%s\n%%{3}" }()} x"\n    let q: int = "x"\n}\n'
     % (PAD, PAD)),
    ("inside_nested", 'fn main() {\n    let s = "%s %%{fn() String { let z: int = "s"\n return "%s\n%%{3}" }()} x"\n}\n'
     % (PAD, PAD)),
    ("one_line", 'fn main() {\n    let s = "%s %%{fn() String { return "%s%%{3}" }()} x"  + "%%{fn() int { return "q" }()}"\n}\n'
     % (PAD, PAD)),
    ("next_line", 'fn main() {\n    let s = "%s\n%%{fn() String { return "%s\n%%{3}" }()} x"  + "%%{fn() int { return "q" }()}"\n}\n'
     % (PAD, PAD)),
]


def main():
    tesk, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    for name, text in CASES:
        path = os.path.join(work, name + ".tesk")
        with open(path, "w") as f:
            f.write(text)
        r = subprocess.run([tesk, "build", path, "--ir", "-o", path + ".ll"], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True)
        at = [line for line in r.stdout.splitlines() if line.startswith("# Line:")]
        print("%s: exit %d %s" % (name, r.returncode, at[0] if at else "no position"))


main()
