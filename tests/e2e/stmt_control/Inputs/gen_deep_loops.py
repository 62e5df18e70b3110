# Writes a function with DEPTH loops nested in each other around one statement; every
# loop runs K times, K = the number of arguments; main prints f(1, "q", [0]).
#   KIND  while: each loop a while with its own counter; each: each over a one-item
#         array; mix: the two in turn
#   BODY  count: `s += 1`; temp: `s += size("ab" + "c")`, a call's argument held in a
#         temporary; known: `(a ?? "yz").bytes` where `a` is known to be set
import sys

depth, kind, body = int(sys.argv[1]), sys.argv[2], sys.argv[3]
out = ["fn size(t: String) int {", "    return t.bytes", "}", "",
       "fn f(k: int, a: ?String, items: Array[int]) int {", "    let s = 0"]
ind = "    "
whiles = [kind == "while" or (kind == "mix" and d % 2 == 0) for d in range(depth)]
for d in range(depth):
    if whiles[d]:
        out.append(f"{ind}let i{d} = 0")
        out.append(f"{ind}while i{d} < k {{")
    else:
        out.append(f"{ind}each items as v{d} {{")
    ind += "    "
if body == "count":
    out.append(f"{ind}s += 1")
elif body == "temp":
    out.append(f'{ind}s += size("ab" + "c")')
else:
    out.append(f"{ind}if a != null {{")
    out.append(f'{ind}    s += (a ?? "yz").bytes')
    out.append(f"{ind}}}")
for d in reversed(range(depth)):
    if whiles[d]:
        out.append(f"{ind}i{d} += 1")
    ind = ind[:-4]
    out.append(f"{ind}}}")
out.append("""    return s
}

fn main(args: Array[String]) {
    let items = Array[int] {}
    items.append(args.length - 1)
    println("s %{f(args.length, "q", items)}")
}""")
print("\n".join(out))
