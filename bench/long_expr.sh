#!/usr/bin/env bash
# Compile time and memory of one long flat expression, at growing sizes: each doubling
# of the expression should about double the build (ratio column), not quadruple it.
#
# Shapes (N operands in one `let`, the program prints the value, checked):
#   and   b && b && ... && b          or    b || b || ... || b
#   add   a + a + ... + a (ints)      str   s + s + ... + s (strings)
#   call  c.up().up()...up() (a method returning a new object)
# Each program is built in the default build and with --release, from a cold cache
# (the runtime library's units included, as for any new program).
#
# usage: bench/long_expr.sh
#   TESK     the compiler (default build/tesk), e.g. TESK=/path/to/old/tesk for before
#   SIZES    operand counts (default "10000 20000 40000 80000")
#   SHAPES   (default "and or add str call"), MODES (default "default release")
#   PIN      a core for taskset (e.g. PIN=3)
#   LIMIT    seconds a build may take (default 120); a build over it is stopped and
#            shown as ">LIMIT", and the larger sizes of that row are skipped
#   RUNS     builds per cell, the median is shown (default 1)
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tesk="${TESK:-$here/../build/tesk}"
tesk="$(cd "$(dirname "$tesk")" && pwd)/$(basename "$tesk")"
sizes=(${SIZES:-10000 20000 40000 80000})
shapes=(${SHAPES:-and or add str call})
modes=(${MODES:-default release})
limit="${LIMIT:-120}"
runs="${RUNS:-1}"
pin=()
[ -n "${PIN:-}" ] && pin=(taskset -c "$PIN")
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
unset TESK_OBJECT_STORE
mkdir -p "$HOME"

# Writes the program of a shape and size; prints the output it must give (run with
# no arguments, args.length is 1).
generate() {
  python3 - "$1" "$2" "$3" <<'EOF'
import sys
shape, n, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
head = 'fn main(args: Array[String]) {\n    let k = args.length\n'
pre = ''
if shape == 'and':
    body, want = '    let b = k > 0\n    let x = ' + ' && '.join(['b'] * n) + '\n    println(x ? "yes" : "no")\n', 'yes'
elif shape == 'or':
    body, want = '    let b = k > 1\n    let x = ' + ' || '.join(['b'] * n) + '\n    println(x ? "yes" : "no")\n', 'no'
elif shape == 'add':
    body, want = '    let a = k\n    let x = ' + ' + '.join(['a'] * n) + '\n    println(x)\n', str(n)
elif shape == 'str':
    body, want = '    let s = "a"\n    let x = ' + ' + '.join(['s'] * n) + '\n    println(x.bytes)\n', str(n)
elif shape == 'call':
    pre = 'class C {\n    v: uint\n    fn up() C {\n        return C{ v: this.v + 1 }\n    }\n}\n'
    body, want = '    let c = C{ v: k }\n    let x = c' + '.up()' * n + '\n    println(x.v)\n', str(n + 1)
else:
    sys.exit('unknown shape: ' + shape)
open(path, 'w').write(pre + head + body + '}\n')
print(want)
EOF
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "compiler: $tesk"
printf "%-6s %-8s %7s %10s %9s %7s\n" shape mode size "build(s)" "peak(MB)" ratio
status=0
for shape in "${shapes[@]}"; do
  for mode in "${modes[@]}"; do
    flags=()
    [ "$mode" = release ] && flags=(--release)
    prev="" skip=""
    for n in "${sizes[@]}"; do
      if [ -n "$skip" ]; then
        printf "%-6s %-8s %7s %10s %9s %7s\n" "$shape" "$mode" "$n" skipped - -
        continue
      fi
      src="$work/${shape}_$n.tesk"
      want="$(generate "$shape" "$n" "$src")"
      : > "$work/times"
      over="" failed=""
      for ((r = 0; r < runs; r++)); do
        start=$(date +%s%N)
        "${pin[@]}" timeout "$limit" /usr/bin/time -f "%M" -o "$work/rss" \
          "$tesk" build "$src" "${flags[@]}" --clean -o "$work/prog" > "$work/log" 2>&1
        code=$?
        end=$(date +%s%N)
        if [ "$code" = 124 ]; then over=1; break; fi
        if [ "$code" != 0 ]; then failed=1; break; fi
        echo "$(( (end - start) / 1000 )) $(tail -1 "$work/rss")" >> "$work/times"
      done
      if [ -n "$over" ]; then
        printf "%-6s %-8s %7s %10s %9s %7s\n" "$shape" "$mode" "$n" ">$limit" - -
        skip=1
        continue
      fi
      if [ -n "$failed" ]; then
        printf "%-6s %-8s %7s %10s\n" "$shape" "$mode" "$n" "BUILD FAILED"
        tail -5 "$work/log"
        status=1
        skip=1
        continue
      fi
      got="$("$work/prog" 2>&1)"
      note=""
      if [ "$got" != "$want" ]; then
        note="  WRONG OUTPUT: $got (want $want)"
        status=1
      fi
      us=$(cut -d' ' -f1 "$work/times" | median)
      kb=$(cut -d' ' -f2 "$work/times" | median)
      awk -v s="$shape" -v m="$mode" -v n="$n" -v us="$us" -v kb="$kb" -v prev="$prev" -v note="$note" \
        'BEGIN { r = prev == "" ? "-" : sprintf("%.2f", us / prev);
                 printf "%-6s %-8s %7s %10.2f %9.0f %7s%s\n", s, m, n, us / 1e6, kb / 1024, r, note }'
      prev="$us"
    done
  done
done
exit $status
