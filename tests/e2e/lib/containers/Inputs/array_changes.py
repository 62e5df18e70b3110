# Runs array_changes.tesk (the executable is the first argument) for every reader and
# change, and checks what it printed, what it reported and its exit code.
import subprocess
import sys

EACH = "panic: array changed during each"
SLICE = "panic: array changed under a slice"
SORT = "panic: array changed during sort"

# (reader, change, lines on standard output, line on standard error or None)
CASES = [
    ("each", "pop", ["a"], EACH),
    ("each", "remove", ["a"], EACH),
    ("each", "clear", ["a"], EACH),
    ("each", "grow", ["a", "b", "c", "d", "end a,b,c,d,e"], None),
    ("each_int", "pop", ["0=1"], EACH),
    ("each_int", "remove", ["0=1"], EACH),
    ("each_int", "clear", ["0=1"], EACH),
    ("each_int", "grow", ["0=1", "1=2", "2=3", "3=4", "end 5"], None),
    ("slice_each", "pop", ["a", "b", "c"], SLICE),
    ("slice_each", "remove", ["b", "c", "d"], SLICE),
    ("slice_each", "clear", [], SLICE),
    ("slice_each", "grow", ["a", "b", "c", "d", "end a,b,c,d,e"], None),
    ("slice_at", "pop", [], SLICE),
    ("slice_at", "remove", [], SLICE),
    ("slice_at", "clear", [], SLICE),
    ("slice_at", "grow", ["bcd", "end a,b,c,d,e"], None),
    ("slice_to_array", "pop", [], SLICE),
    ("slice_to_array", "remove", [], SLICE),
    ("slice_to_array", "clear", [], SLICE),
    ("slice_to_array", "grow", ["a,b,c,d", "end a,b,c,d,e"], None),
    ("sort_by", "pop", [], SORT),
    ("sort_by", "remove", [], SORT),
    ("sort_by", "clear", [], SORT),
    ("sort_by", "grow", [], SORT),
    ("sort", "pop", [], SORT),
    ("sort", "remove", [], SORT),
    ("sort", "clear", [], SORT),
    ("sort", "grow", [], SORT),
    # A search re-reads the length at every step: it sees the array as it is now.
    ("index_of", "pop", ["found 2 of 3"], None),
    ("index_of", "remove", ["found 1 of 3"], None),
    ("index_of", "clear", ["found -1 of 0"], None),
    ("index_of", "grow", ["found 2 of 5"], None),
    ("join", "pop", ["a,b,c"], EACH),
    ("join", "remove", ["b,c,d"], EACH),
    ("join", "clear", [""], EACH),
    ("join", "grow", ["a,b,c,d,e"] * 4, None),
    ("copy", "pop", ["a,b,c"], EACH),
    ("copy", "remove", ["b,c,d"], EACH),
    ("copy", "clear", [""], EACH),
    ("copy", "grow", ["a,b,c,d,e"] * 4, None),
]

failed = 0
for reader, change, lines, panic in CASES:
    run = subprocess.run([sys.argv[1], reader, change], capture_output=True, text=True)
    want_out = "".join(line + "\n" for line in lines)
    want_err = panic + "\n" if panic else ""
    want_code = 1 if panic else 0
    if (run.stdout, run.stderr, run.returncode) != (want_out, want_err, want_code):
        failed += 1
        print(f"FAIL {reader} {change}: exit {run.returncode} (want {want_code})")
        print(f"  stdout {run.stdout!r} (want {want_out!r})")
        print(f"  stderr {run.stderr!r} (want {want_err!r})")
print(f"{len(CASES) - failed} passed, {failed} failed")
sys.exit(1 if failed else 0)
