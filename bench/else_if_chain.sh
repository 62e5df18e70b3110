#!/usr/bin/env bash
# Build time of one function that is a flat "else if" chain of N links (a generated state
# machine), at each size, with the ratio to the size before it.
#
# usage: bench/else_if_chain.sh [TESK] [SIZES...]
#   TESK   compiler to measure (default: build/tesk of this checkout; also TESK=...)
#   SIZES  links in the chain (default: 5000 10000 20000)
# Pin it for stable figures: taskset -c 1 bench/else_if_chain.sh
#
# Columns, each the median of RUNS runs (default 3):
#   ir s      `tesk build --ir --clean`: reading, checking and the IR text of the whole
#             program, and LLVM parsing it
#   front s   the -v line "Parse AST & Generate IR" of a full build
#   objects s the -v line "LLVM: Convert IR -> object files" of a full build: the chain's
#             unit only (the runtime library's objects come from the cache)
#   llc s     llc -O2 alone on the module the back end handed to code generation (when
#             llc-15 is installed): what LLVM's own code generator takes for that unit
# Every built program's output is checked against the chain computed here.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tesk=${1:-${TESK:-$here/../build/tesk}}
tesk=$(cd "$(dirname "$tesk")" && pwd)/$(basename "$tesk")
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(5000 10000 20000)
runs=${RUNS:-3}
dir=${BENCH_DIR:-/tmp/tesk-bench}/else_if
mkdir -p "$dir/home" "$dir/opt"
export HOME=$dir/home
llc=/usr/lib/llvm-15/bin/llc
[ -x "$llc" ] || llc=

# gen N SALT: writes chain-N.tesk and chain-N.expected. The salt changes the number of
# steps run, so every build writes new IR for the chain's unit and compiles it again.
gen() {
  python3 - "$1" "$2" "$dir/chain-$1.tesk" "$dir/chain-$1.expected" <<'EOF'
import sys
n, salt, program, expected = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
steps = 3000 + salt
def step(state, c):
    if state == 0:
        return (c * 7 + 1) % n
    return (state + c * (state % 13 + 1)) % n
lines = ["fn step(state: int, c: int) int {", "    let next = 0", "    if state == 0 {",
         "        next = (c * 7 + 1) %% %d" % n]
for k in range(1, n):
    lines += ["    } else if state == %d {" % k, "        next = (state + c * %d) %% %d" % (k % 13 + 1, n)]
lines += ["    } else {", "        next = -1", "    }", "    return next", "}", "fn main() {", "    let s = 0",
          "    let i = 0", "    while i < %d {" % steps, "        s = step(s, i)", "        i += 1", "    }",
          '    println("state %{s}")', "}"]
open(program, "w").write("\n".join(lines) + "\n")
s = 0
for i in range(steps):
    s = step(s, i)
open(expected, "w").write("state %d\n" % s)
EOF
}

median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
secs() { date +%s.%N; }

printf '%-7s %8s %8s %10s %8s %9s\n' links "ir s" "front s" "objects s" "llc s" "build s"
prev=()
for n in "${sizes[@]}"; do
  irs=(); fronts=(); objs=(); llcs=(); walls=()
  # One build first, so that the runtime library's objects are in the cache.
  gen "$n" 0
  "$tesk" build "$dir/chain-$n.tesk" -o "$dir/app-$n" > /dev/null
  for r in $(seq "$runs"); do
    gen "$n" "$r"
    t0=$(secs)
    "$tesk" build "$dir/chain-$n.tesk" --ir --clean -o "$dir/chain-$n.ll" > /dev/null
    t1=$(secs)
    irs+=("$(echo "$t1 - $t0" | bc)")
    rm -f "$dir"/opt/*
    t0=$(secs)
    TESK_DUMP_OPT_IR=$dir/opt "$tesk" build "$dir/chain-$n.tesk" -v -o "$dir/app-$n" > "$dir/log-$n"
    t1=$(secs)
    walls+=("$(echo "$t1 - $t0" | bc)")
    fronts+=("$(sed -n 's/.*Parse AST & Generate IR: \([0-9.]*\)s.*/\1/p' "$dir/log-$n")")
    objs+=("$(sed -n 's/.*Convert IR -> object files: \([0-9.]*\)s.*/\1/p' "$dir/log-$n")")
    if ! "$dir/app-$n" | cmp -s - "$dir/chain-$n.expected"; then
      echo "wrong output at $n links" >&2
      exit 1
    fi
    if [ -n "$llc" ]; then
      # The only unit compiled in this build is the chain's.
      unit=$(ls "$dir"/opt/ | head -1)
      t0=$(secs)
      "$llc" -O2 -filetype=obj "$dir/opt/$unit" -o "$dir/llc.o"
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
