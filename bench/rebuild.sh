#!/usr/bin/env bash
# Rebuild times of a generated project (bench/gen_project.py, 100k lines by default):
# the rebuild with nothing changed (the build that replays the last one) and the
# rebuild after one function body of one namespace changed (the front end runs, one
# unit is compiled again, every other object is reused).
#
# usage: bench/rebuild.sh [TESK...]
#   TESK   compilers to compare (default: $TESK, else build/tesk of this checkout);
#          their runs alternate, so a load that comes and goes hits all alike
#   LINES  project size (default 100000); RUNS rounds (default 7, medians reported)
#   FLAGS  extra build options (e.g. --no-opt); PIN cores for taskset (e.g. PIN=2)
# Each compiler builds its own copy of the project under its own HOME in $BENCH_DIR
# (default /tmp/tesk-bench); the first build of each fills its cache, which takes a
# minute or more with optimisation.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
teskes=("$@")
[ ${#teskes[@]} -gt 0 ] || teskes=("${TESK:-$here/../build/tesk}")
lines=${LINES:-100000}
runs=${RUNS:-7}
read -r -a flags <<< "${FLAGS:-}"
pin=()
[ -n "${PIN:-}" ] && pin=(taskset -c "$PIN")
dir=${BENCH_DIR:-/tmp/tesk-bench}/rebuild-$lines
mkdir -p "$dir"
src=${BENCH_DIR:-/tmp/tesk-bench}/p$lines
[ -f "$src/main.tesk" ] || python3 "$here/gen_project.py" "$src" "$lines"

# One build of compiler i in its own project and HOME; prints its wall time in ms.
build() {
  local i=$1 t0 t1
  t0=$(date +%s%N)
  env HOME="$dir/home-$i" "${pin[@]}" "${teskes[$i]}" build "$dir/p-$i/main.tesk" "${flags[@]}" \
    -o "$dir/app-$i" > "$dir/out-$i" 2>&1 || { cat "$dir/out-$i" >&2; exit 1; }
  t1=$(date +%s%N)
  echo $(( (t1 - t0) / 1000000 ))
}

# The changed function: its first "let s = 0" becomes "let s = 1" and back.
toggle() {
  local f=$dir/p-$1/n0/f0.tesk
  if grep -q 'let s = 1' "$f"; then sed -i '0,/let s = 1/s//let s = 0/' "$f"; else sed -i '0,/let s = 0/s//let s = 1/' "$f"; fi
}

for i in "${!teskes[@]}"; do
  teskes[$i]=$(cd "$(dirname "${teskes[$i]}")" && pwd)/$(basename "${teskes[$i]}")
  rm -rf "$dir/p-$i"
  cp -r "$src" "$dir/p-$i"
  mkdir -p "$dir/home-$i"
  build "$i" > /dev/null
done

declare -A same changed
for _ in $(seq "$runs"); do
  for i in "${!teskes[@]}"; do
    same[$i]+="$(build "$i") "
    toggle "$i"
    changed[$i]+="$(build "$i") "
  done
done

median() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
best() { tr ' ' '\n' | grep . | sort -n | head -1; }
printf '%-44s %15s %10s %15s %10s\n' compiler "no change ms" best "one unit ms" best
for i in "${!teskes[@]}"; do
  printf '%-44s %15s %10s %15s %10s\n' "${teskes[$i]}" "$(median <<< "${same[$i]}")" "$(best <<< "${same[$i]}")" \
    "$(median <<< "${changed[$i]}")" "$(best <<< "${changed[$i]}")"
done
