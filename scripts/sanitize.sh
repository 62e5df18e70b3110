#!/usr/bin/env bash
# Builds tesk, its unit tests and the fuzz target with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-san/ (LLVM itself is not instrumented), then runs
# the whole suite there. The first report ends the process with an error, so it fails
# the test that met it. JOBS sets the build's parallelism. --build-only stops after
# the build, --no-build runs the suite on the build as it is; other arguments go to
# ctest.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$root/build-san"
build=1
suite=1
case "${1:-}" in
  --build-only) suite=0; shift ;;
  --no-build) build=0; shift ;;
esac
if [ "$build" = 1 ]; then
  "$root/scripts/configure_san.sh"
  "$root/scripts/ninja_quiet.sh" "$dir" all fuzz_build
fi
[ "$suite" = 1 ] || exit 0
# LLVM is not instrumented but allocates through the sanitizer's malloc: every build
# fills the default quarantine of 256 MB, which costs a third of a build's time in page
# faults. A read of freed memory is still caught while the last 32 MB freed wait.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:quarantine_size_mb=32:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:${UBSAN_OPTIONS:-}"
# The watcher's end-to-end tests give each rebuild a few seconds, which a sanitizer
# build at -O0 on a loaded machine does not always meet; the plain suite runs them, and
# the watcher's unit tests run here. The five-target build of every program checks the
# library's objects per system, not the compiler's memory: the plain suite runs it.
# AddressSanitizer reserves terabytes of address space for its shadow memory, so a
# build under `ulimit -v` cannot start, and the instrumented front end misses the
# CPU-time bound that shows a linear scan: the plain suite runs those two.
export LIT_FILTER_OUT="${LIT_FILTER_OUT:-:: watch/|:: backend/five_targets|:: backend/address_space_limit|:: source/unclosed_interpolations}"
# The suite starts from the plain build's object store when there is one: the same IR
# makes the same object in both compilers (both link the same LLVM), so only units whose
# IR the plain suite did not make run LLVM here. TESK_E2E_OBJECT_SEED= starts it empty.
export TESK_E2E_OBJECT_SEED="${TESK_E2E_OBJECT_SEED-$root/build/tests/e2e-objects}"
# TESK_E2E_EXEC_ROOT=DIR runs the end-to-end tests in DIR (scripts/test.sh names the
# plain suite's build/tests, which it no longer needs): the programs the tests write get
# the paths they had there, which their messages hold, so their IR is the plain suite's.
if [ -n "${TESK_E2E_EXEC_ROOT:-}" ]; then
  export LIT_OPTS="${LIT_OPTS:-} --param 'exec_root=$TESK_E2E_EXEC_ROOT'"
fi
# The collector's debug run is not repeated here (TESK_SAN_GC_DEBUG=1 repeats it): it
# runs the same programs as the plain suite's debug run (the same objects from the
# store, linked the same), which the sanitizers do not instrument, and gives the
# compiler the inputs of the first run again with one --def and a build mode of its
# own, whose front-end paths the tests that build --release, --no-opt and
# --def GC_DEBUG=1 themselves cover here. It was half the processor time of this suite.
skip=()
[ "${TESK_SAN_GC_DEBUG:-0}" = 1 ] || skip=(-E '^e2e_gc_debug$')
cd "$dir"
ctest --output-on-failure -j"$(nproc)" "${skip[@]}" "$@"
