# Shared by the scripts that time two executables against each other: sourced after
# `out` (a scratch directory), `pin` (taskset prefix or empty) and `rounds` are set.

# Runs a program once, output to a file: "wall_microseconds peak_kB".
run_once() {
  local file="$1"; shift
  local start end
  start=$(date +%s%N)
  "${pin[@]}" /usr/bin/time -f "%M" -o "$out/rss" "$@" > "$file"
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 )) $(tail -1 "$out/rss")"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Runs executables A and B alternately `rounds` times with the same arguments, so a
# load that comes and goes hits both alike. Prints "a_wall b_wall a_kB b_kB same" (the
# medians; same is 1 when both printed the same bytes).
alternate() {
  local a="$1" b="$2"; shift 2
  : > "$out/a.times"; : > "$out/b.times"
  local r
  for ((r = 0; r < rounds; r++)); do
    run_once "$out/a.out" "$a" "$@" >> "$out/a.times" || return 1
    run_once "$out/b.out" "$b" "$@" >> "$out/b.times" || return 1
  done
  local same=1
  cmp -s "$out/a.out" "$out/b.out" || same=0
  echo "$(cut -d' ' -f1 "$out/a.times" | median) $(cut -d' ' -f1 "$out/b.times" | median)" \
    "$(cut -d' ' -f2 "$out/a.times" | median) $(cut -d' ' -f2 "$out/b.times" | median) $same"
}
