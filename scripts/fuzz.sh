#!/usr/bin/env bash
# Fuzzes the front end for SECONDS (default 60) of processor time with
# tests/fuzz/fuzz_build.cpp, built with libFuzzer, ASan and UBSan in build-san/. Seeds:
# every end-to-end input (inputs that once crashed stay there as tests, in
# tests/e2e/fuzz/); what the fuzzer adds is kept in build-san/fuzz-corpus/. Any finding
# fails, its input left in build-san/fuzz-findings/. JOBS sets the build's parallelism.
#
# A fuzzer is one process on one core: FUZZ_WORKERS of them (default: one per core)
# share the seconds, each fuzzing SECONDS / FUZZ_WORKERS from seeds of its own, and all
# add to one corpus. `scripts/fuzz.sh 600` on two cores is two fuzzers for 300 s each.
#
# SECONDS bounds the whole run. libFuzzer replays every seed before it watches the
# clock, and one input (a build of the runtime library and the input, sanitized) takes
# about half a second, so each run starts from a fresh random sample of the seeds,
# one per two seconds asked (every input still runs as an end-to-end test).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
workers="${FUZZ_WORKERS:-$(nproc)}"
[ "$workers" -ge 1 ] || workers=1
[ "$workers" -le "$seconds" ] || workers="$seconds"
each=$(((seconds + workers - 1) / workers))
dir="$root/build-san"
"$root/scripts/configure_san.sh"
"$root/scripts/ninja_quiet.sh" "$dir" fuzz_build

rm -rf "$dir"/fuzz-seeds*
mkdir -p "$dir/fuzz-corpus" "$dir/fuzz-findings"
for w in $(seq "$workers"); do mkdir -p "$dir/fuzz-seeds$w"; done
n=0
while IFS= read -r -d '' f; do
  cp "$f" "$dir/fuzz-seeds$((n % workers + 1))/$n.tesk"
  n=$((n + 1))
done < <(find "$root/tests/e2e" -name '*.tesk' -size -64k -print0 | shuf -z -n $((seconds / 2 + 1)))

# Leaks are not checked per input: the front end keeps per-process tables.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"
cd "$dir"
pids=()
for w in $(seq "$workers"); do
  ./fuzz_build -max_total_time="$each" -timeout=25 -rss_limit_mb=4096 -max_len=4096 \
    -dict="$root/tests/fuzz/tesk.dict" -artifact_prefix="$dir/fuzz-findings/" -print_final_stats=1 \
    "$dir/fuzz-corpus" "$dir/fuzz-seeds$w" > "$dir/fuzz-$w.log" 2>&1 &
  pids+=($!)
done
failed=0
for w in $(seq "$workers"); do
  if ! wait "${pids[$((w - 1))]}"; then failed=1; fi
done
# Each fuzzer's log whole when it failed; otherwise its summary and closing figures.
for w in $(seq "$workers"); do
  echo "--- fuzzer $w of $workers (${each}s)" >&2
  if [ "$failed" = 1 ]; then
    cat "$dir/fuzz-$w.log" >&2
  else
    grep -e '^Done ' -e '^stat::' -e 'INITED' "$dir/fuzz-$w.log" >&2 || true
  fi
done
exit "$failed"
