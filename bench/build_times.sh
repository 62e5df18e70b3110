#!/usr/bin/env bash
# Build times of two compilers, run alternately so that a load that comes and goes
# hits both alike: the default build of examples/hello.tesk and of a generated
# 100k-line project (bench/gen_project.py), each cold (an empty cache directory) and
# again with nothing changed, and `--release --clean` of bench/tesk/text_stats.tesk and
# of the project. Prints the median wall time of each and the ratio new / old.
# Usage: bench/build_times.sh OLD_TESK [NEW_TESK]
#   NEW_TESK defaults to build/tesk; ROUNDS (default 3); CORES: a core list for
#   taskset (e.g. CORES=6,7); LINES: the project's size (default 100000), generated
#   once into $BENCH_DIR (default /tmp/tesk-bench).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ $# -ge 1 ] || { echo "usage: $0 OLD_TESK [NEW_TESK]" >&2; exit 2; }
old="$1"
new="${2:-$here/../build/tesk}"
rounds="${ROUNDS:-3}"
lines="${LINES:-100000}"
proj="${BENCH_DIR:-/tmp/tesk-bench}/p$lines"
[ -f "$proj/main.tesk" ] || python3 "$here/gen_project.py" "$proj" "$lines"
pin=()
[ -n "${CORES:-}" ] && pin=(taskset -c "$CORES")
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Wall milliseconds of one build (in its own cache directory under HOME).
ms() {
  local start end
  start=$(date +%s%N)
  "${pin[@]}" "$@" > "$work/log" 2>&1 || { cat "$work/log"; exit 1; }
  end=$(date +%s%N)
  echo $(( (end - start) / 1000000 ))
}

kinds=(hello_cold hello_same project_cold project_same text_stats_release project_release)
declare -A times
for ((r = 0; r < rounds; r++)); do
  for which in old new; do
    tesk=${!which}
    home="$work/home-$which-$r"
    mkdir -p "$home"
    export HOME="$home"
    times[$which.hello_cold]+="$(ms "$tesk" build "$here/../examples/hello.tesk" -o "$work/hello") "
    times[$which.hello_same]+="$(ms "$tesk" build "$here/../examples/hello.tesk" -o "$work/hello") "
    times[$which.project_cold]+="$(ms "$tesk" build "$proj/main.tesk" -o "$work/project") "
    times[$which.project_same]+="$(ms "$tesk" build "$proj/main.tesk" -o "$work/project") "
    times[$which.text_stats_release]+="$(ms "$tesk" build "$here/tesk/text_stats.tesk" --release --clean -o "$work/ts") "
    times[$which.project_release]+="$(ms "$tesk" build "$proj/main.tesk" --release --clean -o "$work/pr") "
    rm -rf "$home"
  done
done

median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf "%-20s %9s %9s %6s\n" build "old(ms)" "new(ms)" new/old
for k in "${kinds[@]}"; do
  o=$(echo "${times[old.$k]}" | median)
  n=$(echo "${times[new.$k]}" | median)
  awk -v k="$k" -v o="$o" -v n="$n" 'BEGIN { printf "%-20s %9d %9d %6.2f\n", k, o, n, n / o }'
done
