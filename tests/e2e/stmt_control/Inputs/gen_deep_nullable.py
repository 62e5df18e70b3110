# Writes `main` with DEPTH while loops nested in each other around one statement that
# reads the nullable local `a`, which holds a String before the loops; every loop runs
# once. The statement is on line 4 + 2 * DEPTH.
#   keep   the statement is `let b = a ?? "yz"`: refused, since nothing unsets `a`
#   unset  the same, and the outermost loop sets `a` to null at its end: accepted
#   read   the statement is `n += a.bytes` and the outermost loop unsets `a`: refused,
#          since `a` may be null when the loops run again
import sys

depth, mode = int(sys.argv[1]), sys.argv[2]
out = ["fn main() {", '    let a: ?String = "x"', "    let n = 0"]
ind = "    "
for k in range(depth):
    out += [f"{ind}let i{k} = 0", f"{ind}while i{k} < 1 {{"]
    ind += "    "
out.append(f"{ind}n += a.bytes" if mode == "read" else f'{ind}let b{depth} = a ?? "yz"')
for k in reversed(range(depth)):
    out.append(f"{ind}i{k} += 1")
    if k == depth - 1 and mode != "read":
        out.append(f"{ind}n += b{depth}.bytes")
    if k == 0 and mode != "keep":
        out.append(f"{ind}a = null")
    ind = ind[:-4]
    out.append(f"{ind}}}")
out += ['    println("n %{n}")', "}"]
print("\n".join(out))
