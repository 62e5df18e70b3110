"""slow_main.py FILE VERSION FUNCTIONS: writes a main file that prints "version VERSION"
after calling FUNCTIONS generated functions with loops and branches, so that building
it keeps the back end busy for a while (with --no-opt, about a second per 600)."""
import sys

path, version, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
out = []
for i in range(count):
    out += [
        f"fn f{i}(n: int, m: int) int {{",
        "  let s = 0",
        "  let i = 0",
        "  while i < n {",
        f"    if i % {i % 7 + 2} == 0 {{",
        "      s = s + i * m",
        f"    }} else if i % {i % 5 + 3} == 1 {{",
        f"      s = s - m + {i}",
        "    } else {",
        "      s = s + (i << 1) - (m >> 1)",
        "    }",
        "    i = i + 1",
        "  }",
    ]
    out += ["  return s", "}"]
out += ["fn main() {", "  let r = 0"]
out += [f"  r = r + f{i}(2, {i % 9})" for i in range(count)]
out += [f'  println("version {version}")', "}"]
with open(path, "w") as f:
    f.write("\n".join(out) + "\n")
