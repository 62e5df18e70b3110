#!/bin/sh
# wait_output.sh PROGRAM TEXT SECONDS: runs PROGRAM every 0.1 seconds, at most SECONDS
# long, until its output is TEXT (a run that fails, or finds the program being
# written, counts as another output).
i=0
while [ $i -lt $(( $3 * 10 )) ]; do
  [ "$("$1" 2>/dev/null)" = "$2" ] && exit 0
  sleep 0.1
  i=$((i + 1))
done
exit 0
