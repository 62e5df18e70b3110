#!/usr/bin/env bash
# Builds tesk and runs the whole test suite (unit and end-to-end) under ctest; then
# builds it again with AddressSanitizer and UndefinedBehaviorSanitizer (build-san/),
# runs the whole suite there too and fuzzes the front end for FUZZ_SECONDS (60).
# Any sanitizer report fails. TESK_SANITIZE=0 runs the plain suite only. Each stage's
# time and the total go to stderr at the end, also when a stage failed.
#
# The sanitizer build runs beside the plain suite at the lowest priority: the suite
# leaves cores idle (tests that sleep or wait on a child, its last long tests), and the
# build takes only that time; what is left of it is waited for after the suite.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
start=$(date +%s)
times=()
san_pid=""
report() {
  if [ -n "$san_pid" ]; then kill -- "-$san_pid" 2>/dev/null || true; rm -f "$san_log"; fi
  for t in "${times[@]}"; do echo "test.sh: $t" >&2; done
  echo "test.sh: total $(($(date +%s) - start))s" >&2
}
trap report EXIT
line() { times+=("$(printf '%-24s %5ss' "$1" "$2")"); }
stage() {
  local name="$1" t0
  shift
  t0=$(date +%s)
  "$@"
  line "$name" $(($(date +%s) - t0))
}
plain_suite() { (cd "$root/build" && ctest --output-on-failure -j"$(nproc)" "$@"); }
san_build_wait() {
  local rc=0
  wait "$san_pid" || rc=$?
  san_pid=""
  if [ "$rc" != 0 ]; then cat "$san_log" >&2; return "$rc"; fi
  cat "$san_log" >&2
}

stage "plain build" "$root/scripts/build.sh"
if [ "${TESK_SANITIZE:-1}" = 0 ]; then
  stage "plain suite" plain_suite "$@"
  exit 0
fi
san_log="$(mktemp)"
# Its own process group, so that a failed suite ends the whole build.
san_t0=$(date +%s)
set -m
nice -n 19 "$root/scripts/sanitize.sh" --build-only >"$san_log" 2>&1 &
san_pid=$!
set +m
stage "plain suite" plain_suite "$@"
stage "sanitizer build (rest)" san_build_wait
line "(sanitizer build, all)" $(($(date +%s) - san_t0))
rm -f "$san_log"
stage "sanitizer suite" "$root/scripts/sanitize.sh" --no-build "$@"
stage "fuzzing" "$root/scripts/fuzz.sh" "${FUZZ_SECONDS:-60}"
