#!/usr/bin/env bash
# Build time of one function that is a flat "else if" chain of N links (a generated state
# machine), or a match of N cases doing the same, at each size, with the ratio to the size
# before it: each doubling should about double the time.
#
# usage: bench/else_if_chain.sh [TESK] [SIZES...]
#   TESK    compiler to measure (default: build/tesk of this checkout; also TESK=...)
#   SIZES   links in the chain (default: 5000 10000 20000)
#   SHAPES  (default "else_if match"), MODES (default "default release": the build as it
#           is and with --release, where the whole program is one unit)
#   RUNS    builds per cell, the median is shown (default 3)
# Pin it for stable figures: taskset -c 1 bench/else_if_chain.sh
#
# Columns, each the median of RUNS runs:
#   ir s      `tesk build --ir --clean`: reading, checking and the IR text of the whole
#             program, and LLVM parsing it
#   front s   the -v line "Parse AST & Generate IR" of a full build
#   objects s the -v line "LLVM: Convert IR -> object files" of a full build: the chain's
#             unit only in the default mode (the runtime library's objects come from the
#             cache), the whole program with --release
#   llc s     llc -O2 alone on the module the back end handed to code generation (when
#             llc-15 is installed), and -O0 on the module of its large functions where it
#             makes them apart: what LLVM's own code generator takes for that unit
#   build s   the whole full build
# Every built program's output is checked against the chain computed here.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tesk=${1:-${TESK:-$here/../build/tesk}}
tesk=$(cd "$(dirname "$tesk")" && pwd)/$(basename "$tesk")
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(5000 10000 20000)
shapes=(${SHAPES:-else_if match})
modes=(${MODES:-default release})
runs=${RUNS:-3}
dir=${BENCH_DIR:-/tmp/tesk-bench}/else_if
mkdir -p "$dir/home" "$dir/opt"
export HOME=$dir/home
unset TESK_OBJECT_STORE
llc=/usr/lib/llvm-15/bin/llc
[ -x "$llc" ] || llc=

# gen SHAPE N SALT: writes chain-N.tesk and chain-N.expected. The salt changes the number
# of steps run, so every build writes new IR for the chain's unit and compiles it again.
gen() {
  python3 - "$1" "$2" "$3" "$dir/chain-$2.tesk" "$dir/chain-$2.expected" <<'EOF'
import sys
shape, n, salt, program, expected = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
steps = 3000 + salt
def step(state, c):
    if state == 0:
        return (c * 7 + 1) % n
    return (state + c * (state % 13 + 1)) % n
lines = ["fn step(state: int, c: int) int {", "    let next = 0"]
if shape == "else_if":
    lines += ["    if state == 0 {", "        next = (c * 7 + 1) %% %d" % n]
    for k in range(1, n):
        lines += ["    } else if state == %d {" % k, "        next = (state + c * %d) %% %d" % (k % 13 + 1, n)]
    lines += ["    } else {", "        next = -1", "    }"]
elif shape == "match":
    lines += ["    match state {", "        0 => next = (c * 7 + 1) %% %d" % n]
    for k in range(1, n):
        lines += ["        %d => next = (state + c * %d) %% %d" % (k, k % 13 + 1, n)]
    lines += ["        default => next = -1", "    }"]
else:
    sys.exit("unknown shape: " + shape)
lines += ["    return next", "}", "fn main() {", "    let s = 0", "    let i = 0", "    while i < %d {" % steps,
          "        s = step(s, i)", "        i += 1", "    }", '    println("state %{s}")', "}"]
open(program, "w").write("\n".join(lines) + "\n")
s = 0
for i in range(steps):
    s = step(s, i)
open(expected, "w").write("state %d\n" % s)
EOF
}

median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
secs() { date +%s.%N; }

echo "compiler: $tesk"
for shape in "${shapes[@]}"; do
  for mode in "${modes[@]}"; do
    flags=()
    [ "$mode" = release ] && flags=(--release)
    echo
    echo "$shape, $mode build"
    printf '%-7s %8s %8s %10s %8s %9s\n' links "ir s" "front s" "objects s" "llc s" "build s"
    prev=()
    for n in "${sizes[@]}"; do
      irs=(); fronts=(); objs=(); llcs=(); walls=()
      # One build first, so that the runtime library's objects are in the cache. A
      # compiler that cannot build the program at all gets its message in the table.
      gen "$shape" "$n" 0
      if ! "$tesk" build "$dir/chain-$n.tesk" "${flags[@]}" -o "$dir/app-$n" > "$dir/log-$n"; then
        why=$(grep -m1 '^# Error' "$dir/log-$n" || grep -m1 -i error "$dir/log-$n" || tail -1 "$dir/log-$n")
        printf '%-7s %s\n' "$n" "build failed: $why"
        break
      fi
      for r in $(seq "$runs"); do
        gen "$shape" "$n" "$r"
        t0=$(secs)
        "$tesk" build "$dir/chain-$n.tesk" --ir --clean -o "$dir/chain-$n.ll" > /dev/null
        t1=$(secs)
        irs+=("$(echo "$t1 - $t0" | bc)")
        rm -f "$dir"/opt/*
        t0=$(secs)
        TESK_DUMP_OPT_IR=$dir/opt "$tesk" build "$dir/chain-$n.tesk" "${flags[@]}" -v -o "$dir/app-$n" > "$dir/log-$n"
        t1=$(secs)
        walls+=("$(echo "$t1 - $t0" | bc)")
        fronts+=("$(sed -n 's/.*Parse AST & Generate IR: \([0-9.]*\)s.*/\1/p' "$dir/log-$n")")
        objs+=("$(sed -n 's/.*Convert IR -> object files: \([0-9.]*\)s.*/\1/p' "$dir/log-$n")")
        if ! "$dir/app-$n" | cmp -s - "$dir/chain-$n.expected"; then
          echo "wrong output at $n links ($shape, $mode build)" >&2
          exit 1
        fi
        if [ -n "$llc" ]; then
          # The only unit compiled in this build is the chain's; a compiler that makes
          # its large functions apart dumps them beside it (.ir.large), made at -O0.
          unit=$(ls "$dir"/opt/ | head -1)
          t0=$(secs)
          "$llc" -O2 -filetype=obj "$dir/opt/$unit" -o "$dir/llc.o"
          if [ -f "$dir/opt/$unit.large" ]; then
            "$llc" -O0 -filetype=obj "$dir/opt/$unit.large" -o "$dir/llc-large.o"
          fi
          t1=$(secs)
          llcs+=("$(echo "$t1 - $t0" | bc)")
        else
          llcs+=(0)
        fi
      done
      row=("$(median "${irs[@]}")" "$(median "${fronts[@]}")" "$(median "${objs[@]}")" "$(median "${llcs[@]}")"
           "$(median "${walls[@]}")")
      printf '%-7s %8.2f %8.2f %10.2f %8.2f %9.2f\n' "$n" "${row[@]}"
      if [ ${#prev[@]} -gt 0 ]; then
        ratios=()
        for i in 0 1 2 3 4; do
          ratios+=("$(echo "scale=2; if (${prev[$i]} > 0) ${row[$i]} / ${prev[$i]} else 0" | bc)")
        done
        printf '%-7s %7.2fx %7.2fx %9.2fx %7.2fx %8.2fx\n' "ratio" "${ratios[@]}"
      fi
      prev=("${row[@]}")
    done
  done
done
