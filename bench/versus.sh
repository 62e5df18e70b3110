#!/usr/bin/env bash
# Two compilers against each other on the programs of bench/tesk: each program is built
# with both (--release) and the two executables run alternately ROUNDS times (at least
# 3), so that a load that comes and goes hits both alike; prints the median wall time
# and peak resident size of each and the ratios new / old. Outputs must be the same.
# Usage: bench/versus.sh OLD_TESK NEW_TESK name[:args]...
#   e.g. bench/versus.sh /tmp/old/tesk build/tesk array_fill:10000000 n_body:1000000
#   ROUNDS (default 5), PIN: cores for taskset (e.g. PIN=7).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ $# -ge 3 ] || { sed -n 2,8p "$0" >&2; exit 2; }
old="$1"; new="$2"; shift 2
rounds="${ROUNDS:-5}"
[ "$rounds" -ge 3 ] || { echo "ROUNDS must be at least 3" >&2; exit 2; }
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
pin=()
[ -n "${PIN:-}" ] && pin=(taskset -c "$PIN")

. "$here/pair.sh"

printf "%-28s %9s %9s %6s %9s %9s %6s\n" benchmark "old(s)" "new(s)" wall "old(MB)" "new(MB)" rss
status=0
for item in "$@"; do
  name="${item%%:*}"
  args=()
  [ "$item" != "$name" ] && read -r -a args <<< "${item#*:}"
  for side in old new; do
    "${!side}" build "$here/tesk/$name.tesk" --release -o "$out/$name.$side" > "$out/build" 2>&1 \
      || { cat "$out/build"; exit 1; }
  done
  times=$(alternate "$out/$name.old" "$out/$name.new" "${args[@]}")
  read -r ow nw ok nk same_bytes <<< "$times"
  same=""
  if [ "$same_bytes" = 0 ]; then
    same="  OUTPUT DIFFERS"
    status=1
  fi
  awk -v name="$item" -v ow="$ow" -v nw="$nw" -v ok="$ok" -v nk="$nk" -v same="$same" \
    'BEGIN { printf "%-28s %9.3f %9.3f %6.2f %9.1f %9.1f %6.2f%s\n", name, ow / 1e6, nw / 1e6,
             nw / ow, ok / 1024, nk / 1024, nk / ok, same }'
done
exit $status
