#!/bin/sh
# e2e_object_store.sh STORE: the ctest fixture that empties the end-to-end runs' object
# store before they start. When TESK_E2E_OBJECT_SEED names another build tree's store
# (scripts/sanitize.sh names the plain build's), the store starts with its entries,
# hard-linked (entries are replaced by renaming, never rewritten, so neither store
# sees the other's writes): an entry serves only a compiler built from the same sources
# and LLVM, for the same IR, target and options, so the sanitizer suite takes the
# plain suite's objects instead of making them again under the sanitizer's allocator.
set -eu
store="$1"
rm -rf "$store"
mkdir -p "$store"
seed="${TESK_E2E_OBJECT_SEED:-}"
if [ -n "$seed" ] && [ -d "$seed" ]; then
  find "$seed" -maxdepth 1 -type f -name '*.entry' -exec cp -l -t "$store" {} + 2>/dev/null ||
    find "$seed" -maxdepth 1 -type f -name '*.entry' -exec cp -t "$store" {} +
fi
