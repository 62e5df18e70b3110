# Runs deep_frames (the first argument, then the command that runs it, if any) for each
# frame size and place on an 8 MiB stack, with standard output into a pipe; one line
# per case: its exit code, what came out on standard output, and on standard error.
# The address space is limited too: the heap then reserves 4 GiB, not 64 GiB, which
# qemu maps in a fraction of the time.
prog="$1"
shift
ulimit -s 8192
ulimit -v 8000000
for size in 8k 1m 2400k 64m; do
  for place in main coro; do
    { "$@" "$prog" $size $place 2> "$prog.err"; echo $? > "$prog.code"; } | cat > "$prog.out"
    echo "$size $place: exit $(cat "$prog.code") | $(cat "$prog.out") | $(cat "$prog.err")"
  done
done
