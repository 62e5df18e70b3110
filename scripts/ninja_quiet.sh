#!/usr/bin/env bash
# ninja_quiet.sh DIR [TARGET...]: builds with ninja on every core (JOBS overrides) and
# passes ninja's lines on to stderr only when it failed or made something; the steps
# ninja runs on every build (its check of the globbed source directories and the digest
# of the compiler's sources) do not count.
set -uo pipefail
dir="$1"
shift
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! ninja -C "$dir" -j"${JOBS:-$(nproc)}" "$@" >"$log" 2>&1; then
  cat "$log" >&2
  exit 1
fi
if grep -v -e '^ninja: ' -e 'Re-checking globbed directories' -e "Digest of the compiler's sources" "$log" | grep -q .; then
  cat "$log" >&2
fi
exit 0
