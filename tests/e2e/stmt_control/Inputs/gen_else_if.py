# Writes a state machine whose step is one flat chain of N "else if" links, and the
# output it must print:  python3 gen_else_if.py N program.tesk expected.txt
import sys

n, program, expected = int(sys.argv[1]), sys.argv[2], sys.argv[3]


def step(state, c):
    if state == 0:
        return (c * 7 + 1) % n
    if state < n:
        return (state + c * (state % 13 + 1)) % n
    return -1


lines = ["fn step(state: int, c: int) int {", "    let next = 0", "    if state == 0 {",
         "        next = (c * 7 + 1) %% %d" % n]
for k in range(1, n):
    lines.append("    } else if state == %d {" % k)
    lines.append("        next = (state + c * %d) %% %d" % (k % 13 + 1, n))
lines += ["    } else {", "        next = -1", "    }", "    return next", "}", "",
          "fn main() {", "    let s = 0", "    let sum = 0", "    let i = 0", "    while i < 3000 {",
          "        s = step(s, i)", "        sum += s", "        i += 1", "    }",
          '    println("state %{s} sum %{sum}")', "}"]
with open(program, "w") as f:
    f.write("\n".join(lines) + "\n")

s = total = 0
for i in range(3000):
    s = step(s, i)
    total += s
with open(expected, "w") as f:
    f.write("state %d sum %d\n" % (s, total))
