# Writes a function with DEPTH while loops nested in each other, each declaring its own
# counter, around `s += 1`. Every loop runs K times, K = the number of arguments; main
# prints f(1).
import sys

depth = int(sys.argv[1])
out = ["fn f(k: int) int {", "    let s = 0"]
ind = "    "
for d in range(depth):
    out.append(f"{ind}let i{d} = 0")
    out.append(f"{ind}while i{d} < k {{")
    ind += "    "
out.append(f"{ind}s += 1")
for d in reversed(range(depth)):
    out.append(f"{ind}i{d} += 1")
    ind = ind[:-4]
    out.append(f"{ind}}}")
out.append("""    return s
}

fn main(args: Array[String]) {
    println("s %{f(args.length)}")
}""")
print("\n".join(out))
