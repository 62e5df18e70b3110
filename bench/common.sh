# Sourced by the compile-time benchmarks, with `here` set to bench/: the compiler
# (TESK, default build/tesk) and a reference to time beside it (REF, optional) as
# absolute paths, and `pin`, the taskset prefix for PIN (one core), or nothing.
abs() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
tesk="$(abs "${TESK:-$here/../build/tesk}")"
ref="${REF:-}"
[ -n "$ref" ] && ref="$(abs "$ref")"
pin=()
[ -n "${PIN:-}" ] && pin=(taskset -c "$PIN")
