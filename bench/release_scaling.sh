#!/usr/bin/env bash
# CPU time of the default build and of --release on a program of N small functions in
# namespaces of 20, each making an object and a string, all called from main
# (bench/gen_release_scaling.py), N doubling. --release optimises the whole program as
# one unit, so it must grow with the program as the default build does: the bars are
# --release at most 4x the default build at the largest size, and at most 2.3x the
# size before it at each doubling. Every build is cold (a cache directory of its own,
# the runtime library compiled too) and its program's output is checked.
#
# usage: bench/release_scaling.sh
#   TESK   the compiler (default build/tesk); REF another (e.g. a build of an earlier
#          commit), measured in the same run, each build right after TESK's
#   SIZES  (default "100 200 400 800"); RUNS builds per cell, the median is shown
#          (default 1); PIN a core for taskset (e.g. PIN=7): CPU seconds on one core
# Projects are generated once into $BENCH_DIR/release_scaling (default /tmp/tesk-bench).
# Exits 1 when TESK misses a bar or a program prints the wrong line.
#
# Figures (RUNS=3 PIN=5, a machine under heavy load from other builds, so +-30 %), CPU s
# default / --release: before the caller budget of the inliner 2.80/9.50, 2.66/17.03,
# 5.04/19.36, 5.34/61.01 (11.4x at 800, 3.15x the last doubling: main took in all 800
# functions, 63,000 lines); with it 2.92/6.49, 2.66/8.19, 5.65/10.25, 5.03/15.41 (3.1x at
# 800, doublings 1.26, 1.25, 1.50).
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/common.sh"
sizes=(${SIZES:-100 200 400 800})
runs="${RUNS:-1}"
dir="${BENCH_DIR:-/tmp/tesk-bench}/release_scaling"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
unset TESK_OBJECT_STORE
compilers=(tesk)
[ -n "$ref" ] && compilers+=(ref)

# cpu COMPILER N MODE...: user+system seconds of one cold build (children included),
# after checking what the program prints.
cpu() {
  local compiler="$1" n="$2"
  shift 2
  rm -rf "$work/home" && mkdir -p "$work/home"
  if ! (cd "$dir/p$n" && HOME="$work/home" "${pin[@]}" /usr/bin/time -f "%U %S" -o "$work/time" \
        "$compiler" build main.tesk "$@" -o "$work/app") > "$work/log" 2>&1; then
    echo "build failed: $compiler p$n $*" >&2
    cat "$work/log" >&2
    exit 1
  fi
  if [ "$("$work/app")" != "$(cat "$dir/p$n/expected")" ]; then
    echo "wrong output: $compiler p$n $*" >&2
    exit 1
  fi
  awk '{ printf "%.2f\n", $1 + $2 }' "$work/time"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

declare -A secs
for n in "${sizes[@]}"; do
  if [ ! -f "$dir/p$n/expected" ]; then
    mkdir -p "$dir/p$n"
    python3 "$here/gen_release_scaling.py" "$dir/p$n" "$n" > "$dir/p$n/expected.tmp" && mv "$dir/p$n/expected.tmp" "$dir/p$n/expected"
  fi
  for mode in default release; do
    flags=()
    [ "$mode" = release ] && flags=(--release)
    for c in "${compilers[@]}"; do : > "$work/$c.times"; done
    for ((r = 0; r < runs; r++)); do
      for c in "${compilers[@]}"; do cpu "${!c}" "$n" "${flags[@]}" >> "$work/$c.times"; done
    done
    for c in "${compilers[@]}"; do secs[$c.$mode.$n]=$(median < "$work/$c.times"); done
  done
done

status=0
for c in "${compilers[@]}"; do
  echo "${c}: ${!c}"
  printf "%6s %10s %10s %9s %9s %9s\n" N "default s" "release s" "rel/def" "def x2" "rel x2"
  prev=""
  for n in "${sizes[@]}"; do
    d=${secs[$c.default.$n]}
    r=${secs[$c.release.$n]}
    if [ -n "$prev" ]; then
      dd=$(awk -v a="$d" -v b="${secs[$c.default.$prev]}" 'BEGIN { printf "%.2f", a / b }')
      rd=$(awk -v a="$r" -v b="${secs[$c.release.$prev]}" 'BEGIN { printf "%.2f", a / b }')
      if [ "$c" = tesk ] && awk -v x="$rd" 'BEGIN { exit !(x > 2.3) }'; then
        echo "  bar missed: --release grew ${rd}x from N=$prev to N=$n (at most 2.3x)"
        status=1
      fi
    else
      dd=-; rd=-
    fi
    ratio=$(awk -v a="$r" -v b="$d" 'BEGIN { printf "%.2f", a / b }')
    printf "%6s %10s %10s %9s %9s %9s\n" "$n" "$d" "$r" "$ratio" "$dd" "$rd"
    prev=$n
  done
  if [ "$c" = tesk ] && awk -v x="$ratio" 'BEGIN { exit !(x > 4) }'; then
    echo "  bar missed: --release ${ratio}x the default build at N=$prev (at most 4x)"
    status=1
  fi
done
[ $status -eq 0 ] && echo "bars met: --release at most 4x the default build at the largest size, at most 2.3x a doubling"
exit $status
