#!/usr/bin/env bash
# Peak memory and wall time of a cold default build of projects of N one-function
# namespaces (bench/gen_namespaces.py), N doubling, for two compilers in the same run:
# memory should follow what the object-file threads hold at once, not N. Each build
# gets an empty cache directory; the program is run and its sum checked.
# Usage: bench/namespaces.sh OLD_TESK [NEW_TESK]
#   NEW_TESK defaults to build/tesk; SIZES (default "312 625 1250 2500 5000");
#   projects are generated once into $BENCH_DIR (default /tmp/tesk-bench).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ $# -ge 1 ] || { echo "usage: $0 OLD_TESK [NEW_TESK]" >&2; exit 2; }
old="$1"
new="${2:-$here/../build/tesk}"
sizes="${SIZES:-312 625 1250 2500 5000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

printf "%-6s %-4s %9s %12s\n" units tesk "wall(s)" "maxrss(MB)"
for n in $sizes; do
  proj="${BENCH_DIR:-/tmp/tesk-bench}/ns$n"
  [ -f "$proj/main.tesk" ] || python3 "$here/gen_namespaces.py" "$proj" "$n"
  want=$(( n * (n - 1) / 2 ))
  for which in old new; do
    tesk=${!which}
    rm -rf "$work/home" && mkdir -p "$work/home"
    start=$(date +%s%N)
    (cd "$proj" && HOME="$work/home" /usr/bin/time -f "%M" -o "$work/rss" "$tesk" build main.tesk -o "$work/app") \
      > "$work/log" 2>&1 || { cat "$work/log"; exit 1; }
    end=$(date +%s%N)
    [ "$("$work/app")" = "t $want" ] || { echo "wrong sum from $which at $n"; exit 1; }
    awk -v n="$n" -v w="$which" -v ms=$(( (end - start) / 1000000 )) -v kb="$(tail -1 "$work/rss")" \
      'BEGIN { printf "%-6d %-4s %9.1f %12d\n", n, w, ms / 1000, kb / 1024 }'
  done
done
