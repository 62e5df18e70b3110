#!/usr/bin/env bash
# Builds tesk and runs the whole test suite (unit and end-to-end) under ctest; then
# builds it again with AddressSanitizer and UndefinedBehaviorSanitizer (build-san/),
# runs the whole suite there too and fuzzes the front end for FUZZ_SECONDS (60). The
# sanitizer suite runs its end-to-end tests where the plain suite ran them and starts
# from its object store, so LLVM makes no object for it that the plain suite made.
# Any sanitizer report fails. TESK_SANITIZE=0 runs the plain suite only. Each stage's
# time and the total go to stderr at the end, also when a stage failed, with the
# processor seconds its processes used (on a shared machine, the figure that compares).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
start=$(date +%s)
times=()
# A full disk fails whichever test writes next and cuts the output short, so the space
# left goes with the times.
report() {
  for t in "${times[@]}"; do echo "test.sh: $t" >&2; done
  echo "test.sh: total $(($(date +%s) - start))s" >&2
  echo "test.sh: free space $(df -Pk "$root" | awk 'NR == 2 { printf "%d MB of %d MB", $4 / 1024, $2 / 1024 }')" >&2
}
trap 'report; rm -f "$times_file"' EXIT
# The user and system seconds of the finished child processes so far, in hundredths,
# into $cpu (`times` must run in this shell: in a pipe or $(...) it counts a fresh one).
times_file="$(mktemp)"
cpu=0
read_cpu() {
  times > "$times_file"
  cpu=$(awk 'END { s = 0; for (i = 1; i <= NF; i++) { split($i, p, "m"); s += p[1] * 60 + p[2] }
                   printf "%d", s * 100 }' "$times_file")
}
stage() {
  local name="$1" t0 c0
  shift
  t0=$(date +%s)
  read_cpu
  c0=$cpu
  "$@"
  read_cpu
  times+=("$(printf '%-16s %5ss  (cpu %ss)' "$name" $(($(date +%s) - t0)) $(((cpu - c0) / 100)))")
}
plain_suite() { (cd "$root/build" && ctest --output-on-failure -j"$(nproc)" "$@"); }

stage "plain build" "$root/scripts/build.sh"
stage "plain suite" plain_suite "$@"
if [ "${TESK_SANITIZE:-1}" = 0 ]; then exit 0; fi
stage "sanitizer build" "$root/scripts/sanitize.sh" --build-only
stage "sanitizer suite" env TESK_E2E_EXEC_ROOT="$root/build/tests" "$root/scripts/sanitize.sh" --no-build "$@"
stage "fuzzing" "$root/scripts/fuzz.sh" "${FUZZ_SECONDS:-60}"
