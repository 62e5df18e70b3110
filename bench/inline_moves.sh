#!/usr/bin/env bash
# Compile time and memory of whole inline values moved by every route: arrays of 9000
# `int`, `u8`, inline structs and inner arrays, and an inline struct holding 2000 `int`s
# (tests/e2e/types/Inputs/inline_routes.py writes the programs), each through a local,
# a property, a global's default, a return, `await`, a group item, `!?`, `?:`, a value
# scope, `match`, a reference argument, a `$to` result and a literal of one repeated
# item. Each construct is built alone and compared with the same program without it
# (the helpers it calls are in both), the two built in turn; a row passes when it costs at most 0.5 s and
# 100 MB more, and its program prints what it must. Two [int x 1000000] globals with
# defaults are built and run too.
#
# usage: bench/inline_moves.sh
#   TESK     the compiler (default build/tesk)
#   MODES    (default "default release no-opt")
#   KINDS    (default "int u8 struct inner big"), ROUTES (default: all twelve)
#   ITEMS    items of the arrays (default 9000), STRUCT_ITEMS (default 2000)
#   RUNS     builds of each program of a row, the medians are shown (default 3)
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

# One build of $1 (a .tesk) in mode $2 into $1.out, with main changed a little (a call
# with a new constant) so that its unit is compiled again; prints "seconds kilobytes",
# ">LIMIT" when stopped, or FAILED (its errors to stderr). It runs in a subshell, so the
# count of the constants used lives in a file: no build may meet an earlier one's unit
# in the store.
echo 0 >"$work/nonce"
build_once() {
  local src="$1" mode="$2" out="${1%.tesk}.out" t nonce
  nonce=$(($(cat "$work/nonce") + 1))
  echo "$nonce" >"$work/nonce"
  sed "s/^fn main() {\$/fn main() {\n    let _ = two_of($nonce)/" "$src" >"$work/nonce.tesk"
  t=$( { "${pin[@]}" /usr/bin/time -f "%e %M" timeout "$limit" "$tesk" build "$work/nonce.tesk" -o "$out" \
         $(flag "$mode") --no-warn >/dev/null 2>"$work/err"; } 2>&1; tail -1 "$work/err")
  if grep -q "exited with non-zero status 124" "$work/err"; then
    echo ">$limit"
  elif ! grep -q "^[0-9.]* [0-9]*$" <<<"$t" || grep -q "exited with non-zero" "$work/err"; then
    echo FAILED
    cat "$work/err" >&2
  else
    echo "$t"
  fi
}

median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }

# Builds the program without the construct ($1) and with it ($2) alternately in mode
# $3, `runs` times each after a first build of each that fills the store; prints
# "base-seconds base-kilobytes seconds kilobytes" of the medians, or the failure of $2.
# Alternating keeps a machine whose speed drifts from showing as a construct's cost.
measure_pair() {
  local base="$1" src="$2" mode="$3" i b t
  local bs=() bk=() ts=() tk=()
  for ((i = 0; i <= runs; i++)); do
    b="$(build_once "$base" "$mode")"
    t="$(build_once "$src" "$mode")"
    case "$t" in FAILED|">"*) echo "$t"; return ;; esac
    case "$b" in FAILED|">"*) echo "base $b"; return ;; esac
    [ "$i" = 0 ] && continue
    bs+=("${b% *}"); bk+=("${b#* }"); ts+=("${t% *}"); tk+=("${t#* }")
  done
  echo "$(median "${bs[@]}") $(median "${bk[@]}") $(median "${ts[@]}") $(median "${tk[@]}")"
}

fail=0
printf '%-8s %-16s %8s %8s %8s %9s %9s  %s\n' mode construct base seconds "+s" "KB" "+KB" check
for mode in "${modes[@]}"; do
  python3 "$gen" "$work/base.tesk" "$work/base.expected" --base --items "$items" --struct-items "$struct_items"
  for k in "${kinds[@]}"; do
    for r in "${routes[@]}"; do
      src="$work/$k-$r.tesk"
      python3 "$gen" "$src" "${src%.tesk}.expected" --only "$k:$r" --items "$items" --struct-items "$struct_items"
      res="$(measure_pair "$work/base.tesk" "$src" "$mode")"
      if [ "$(wc -w <<<"$res")" != 4 ]; then
        printf '%-8s %-16s %s\n' "$mode" "$k:$r" "build $res"
        fail=1
        continue
      fi
      read -r bs bk s kb <<<"$res"
      ds=$(awk -v a="$s" -v b="$bs" 'BEGIN { printf "%.2f", a - b }')
      dk=$((kb - bk))
      check=ok
      if ! "${src%.tesk}.out" | diff -q "${src%.tesk}.expected" - >/dev/null; then check="WRONG OUTPUT"; fail=1; fi
      if awk -v d="$ds" 'BEGIN { exit !(d > 0.5) }' || [ "$dk" -gt 102400 ]; then check="$check, OVER"; fail=1; fi
      printf '%-8s %-16s %8s %8s %8s %9s %9s  %s\n' "$mode" "$k:$r" "$bs" "$s" "$ds" "$kb" "$dk" "$check"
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
  res="$(build_once "$work/million.tesk" "$mode")"
  out="$("$work/million.out" 2>&1)"
  check=ok
  [ "$out" = "2 5" ] || { check="WRONG OUTPUT: $out"; fail=1; }
  printf '%-8s %-16s %s  %s\n' "$mode" "million" "$res" "$check"
done
exit $fail
