#!/usr/bin/env bash
# Compile time and memory of whole inline values moved by every route: arrays of 9000
# `int`, `u8`, inline structs and inner arrays, and an inline struct holding 2000 `int`s
# (tests/e2e/types/Inputs/inline_routes.py writes the programs), each through a local,
# a property, a global's default, a return, `await`, a group item, `!?`, `?:`, a value
# scope, `match`, a reference argument, a `$to` result and a literal of one repeated
# item. Each construct is built alone and compared with the same program without it
# (the helpers it calls are in both); a row passes when it costs at most 0.5 s and
# 100 MB more, and its program prints what it must. Two [int x 1000000] globals with
# defaults are built and run too.
#
# usage: bench/inline_moves.sh
#   TESK     the compiler (default build/tesk)
#   MODES    (default "default release no-opt")
#   KINDS    (default "int u8 struct inner big"), ROUTES (default: all twelve)
#   ITEMS    items of the arrays (default 9000), STRUCT_ITEMS (default 2000)
#   RUNS     builds per cell, the median is shown (default 3)
#   PIN      a core for taskset (e.g. PIN=3)
#   LIMIT    seconds a build may take (default 120); one over it is stopped and shown
#            as ">LIMIT"
# The runtime library's units come from an object store that the first build fills, so
# a build compiles the program's own unit (all of it with --release).
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/common.sh"
gen="$here/../tests/e2e/types/Inputs/inline_routes.py"
modes=(${MODES:-default release no-opt})
kinds=(${KINDS:-int u8 struct inner big})
routes=(${ROUTES:-local property global return await group catch ternary scope match argument to literal})
items="${ITEMS:-9000}"
struct_items="${STRUCT_ITEMS:-2000}"
runs="${RUNS:-3}"
limit="${LIMIT:-120}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
export TESK_OBJECT_STORE="$work/store"
mkdir -p "$HOME" "$TESK_OBJECT_STORE"

flag() { case "$1" in default) ;; release) echo --release ;; no-opt) echo --no-opt ;; esac; }

# Builds $1 (a .tesk) in mode $2 once to fill the store with the library's objects it
# needs, then `runs` times, each with main changed a little (a new constant) so that
# its unit is compiled again (a call with a new argument); prints "seconds kilobytes" of the median build, and leaves
# the executable at $1.out.
nonce=0
measure() {
  local src="$1" mode="$2" out="${1%.tesk}.out" i
  local rows=()
  for ((i = 0; i <= runs; i++)); do
    nonce=$((nonce + 1))
    sed "s/^fn main() {\$/fn main() {\n    let _ = two_of($nonce)/" "$src" >"$work/nonce.tesk"
    local t
    t=$( { "${pin[@]}" /usr/bin/time -f "%e %M" timeout "$limit" "$tesk" build "$work/nonce.tesk" -o "$out" \
           $(flag "$mode") --no-warn >/dev/null 2>"$work/err"; } 2>&1; tail -1 "$work/err")
    if grep -q "exited with non-zero status 124" "$work/err"; then
      echo ">$limit"
      return
    fi
    if ! grep -q "^[0-9.]* [0-9]*$" <<<"$t" || grep -q "exited with non-zero" "$work/err"; then
      echo "FAILED"
      cat "$work/err" >&2
      return
    fi
    [ "$i" = 0 ] || rows+=("$t")
  done
  printf '%s\n' "${rows[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

fail=0
printf '%-8s %-16s %8s %8s %9s %9s  %s\n' mode construct seconds "+s" "KB" "+KB" check
for mode in "${modes[@]}"; do
  python3 "$gen" "$work/base.tesk" "$work/base.expected" --base --items "$items" --struct-items "$struct_items"
  read -r bs bk <<<"$(measure "$work/base.tesk" "$mode")"
  printf '%-8s %-16s %8s %8s %9s %9s\n' "$mode" base "$bs" "" "$bk" ""
  for k in "${kinds[@]}"; do
    for r in "${routes[@]}"; do
      src="$work/$k-$r.tesk"
      python3 "$gen" "$src" "${src%.tesk}.expected" --only "$k:$r" --items "$items" --struct-items "$struct_items"
      res="$(measure "$src" "$mode")"
      if [ "$res" = FAILED ] || [ "${res:0:1}" = ">" ]; then
        printf '%-8s %-16s %s\n' "$mode" "$k:$r" "build $res"
        fail=1
        continue
      fi
      read -r s kb <<<"$res"
      ds=$(awk -v a="$s" -v b="$bs" 'BEGIN { printf "%.2f", a - b }')
      dk=$((kb - bk))
      check=ok
      if ! "${src%.tesk}.out" | diff -q "${src%.tesk}.expected" - >/dev/null; then check="WRONG OUTPUT"; fail=1; fi
      if awk -v d="$ds" 'BEGIN { exit !(d > 0.5) }' || [ "$dk" -gt 102400 ]; then check="$check, OVER"; fail=1; fi
      printf '%-8s %-16s %8s %8s %9s %9s  %s\n' "$mode" "$k:$r" "$s" "$ds" "$kb" "$dk" "$check"
    done
  done
done

# Two globals of eight megabytes each, with defaults: no copy of them on the stack.
cat >"$work/million.tesk" <<'EOF'
global A: [int x 1000000] ({1, 2, ...})
global B: [int x 1000000] ({5, ...})
fn two_of(x: int) int {
    return x + 1
}
fn main() {
    println("%{A[999999]} %{B[999999]}")
}
EOF
for mode in "${modes[@]}"; do
  res="$(measure "$work/million.tesk" "$mode")"
  out="$("$work/million.out" 2>&1)"
  check=ok
  [ "$out" = "2 5" ] || { check="WRONG OUTPUT: $out"; fail=1; }
  printf '%-8s %-16s %s  %s\n' "$mode" "million" "$res" "$check"
done
exit $fail
