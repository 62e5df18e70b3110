#!/bin/sh
# Runs the fixed-index program once per case: every index inside the arrays, then
# each way out of them. Prints each case with its output, panic and exit status.
for name in none end minus i8 u8 outer write step loop; do
  echo "== $name"
  "$1" "$name" 2>&1
  echo "exit $?"
done
