#!/usr/bin/env bash
# CPU seconds to refuse inline functions nested past the nesting limit, N levels deep,
# and to build a legal nest near the limit; the refusal should not grow with N much
# beyond reading the file once.
#
# Shapes (each a `let` in main; 1,000 levels is the limit):
#   value   fn() int { return fn() int { return ... 1 }() }()   (one line)
#   lines   the same, one level per line
#   interp  "%{fn() String { return "%{fn() ... "x" }()}" }()}"  (inside interpolations)
#
# usage: bench/closure_nesting.sh
#   TESK   the compiler (default build/tesk), e.g. TESK=/path/to/old/tesk for before
#   SIZES  levels of the refused nests (default "25000 50000 100000")
#   SHAPES (default "value lines interp")
#   PIN    a core for taskset (e.g. PIN=3)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tesk="${TESK:-$here/../build/tesk}"
tesk="$(cd "$(dirname "$tesk")" && pwd)/$(basename "$tesk")"
sizes=(${SIZES:-25000 50000 100000})
shapes=(${SHAPES:-value lines interp})
pin=()
[ -n "${PIN:-}" ] && pin=(taskset -c "$PIN")
dir=${BENCH_DIR:-/tmp/tesk-bench}/closure_nesting
mkdir -p "$dir/home"
export HOME=$dir/home

gen() {
  python3 - "$1" "$2" > "$dir/$1-$2.tesk" <<'PY'
import sys
shape, n = sys.argv[1], int(sys.argv[2])
if shape == "value":
    v = "fn() int { return " * n + "1" + " }()" * n
elif shape == "lines":
    v = "fn() int {\nreturn " * n + "1" + "\n}()" * n
elif shape == "interp":
    v = ('"' + chr(37) + "{fn() String { return ") * n + '"x"' + ' }()}"' * n
else:
    sys.exit("unknown shape: " + shape)
sys.stdout.write("fn main() {\nlet x = " + v + "\nprintln(\"%{x}\")\n}\n")
PY
}

# cpu CMD...: user+system seconds of the command; its output goes to $dir/log.
cpu() {
  /usr/bin/time -f '%U %S' -o "$dir/time" "${pin[@]}" "$@" > "$dir/log" 2>&1 || true
  tail -1 "$dir/time" | awk '{ printf "%.2f", $1 + $2 }'
}

echo "compiler: $tesk"
printf '%-8s %8s %8s  %s\n' shape levels "cpu s" result
for shape in "${shapes[@]}"; do
  for n in "${sizes[@]}"; do
    gen "$shape" "$n"
    t=$(cpu "$tesk" build "$dir/$shape-$n.tesk" --ir -o "$dir/out.ll")
    printf '%-8s %8s %8s  %s\n' "$shape" "$n" "$t" "$(grep -m1 -a '^# Error' "$dir/log" || echo built)"
  done
done
# A legal nest: built (the runtime library once before, so it comes from the cache).
gen lines 900
"$tesk" build "$dir/lines-900.tesk" -o "$dir/app" > /dev/null
t=$(cpu "$tesk" build "$dir/lines-900.tesk" -v -o "$dir/app")
printf '%-8s %8s %8s  %s\n' lines 900 "$t" "$(sed -n 's/.*\(LOC parsed: [0-9]*\).*/\1/p' "$dir/log"), prints $("$dir/app")"
