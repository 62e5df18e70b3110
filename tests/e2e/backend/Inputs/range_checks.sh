#!/bin/sh
# Runs the range-checks program over a table of cases: inside the array, ending just
# past either end, starting outside, and loops that never run. Prints each case with
# its output, panic and exit status. The arguments are the program's command line;
# with --few first, only the cases marked * run (for slow emulated runs).
few=""
if [ "$1" = --few ]; then few=1; shift; fi
while read -r loop n x y mark; do
  if [ -n "$few" ] && [ "$mark" != "*" ]; then continue; fi
  echo "== $loop $n $x $y"
  "$@" "$loop" "$n" "$x" "$y" 2>&1
  echo "exit $?"
done <<CASES
flip 8 0 7 *
flip 8 2 5
flip 8 0 8 *
flip 8 2 9
flip 8 -1 3
flip 8 -3 -1
flip 8 5 2
flip 0 0 1
flip 1 0 0
shift 8 0 7
shift 8 3 5
shift 8 0 8 *
shift 8 -1 4
shift 8 6 2
down 8 0 7
down 8 3 4
down 8 0 8
down 8 -2 3
down 8 7 1
until 8 0 8
until 8 3 5
until 8 5 3 *
until 8 -1 2
until 8 4 4
until 0 0 1
CASES
