# Runs map_changes.tesk (the executable is the first argument) for every map, reader,
# change and place the change is made from, and checks what it printed, what it
# reported and its exit code. The expected entries come from a dict that makes the
# change before the reader runs: a change the map can follow leaves it as if made
# first; a lookup that sees an insertion or removal under it ends with a panic.
import subprocess
import sys

EACH = "panic: map changed during each"
LOOKUP = "panic: map changed during lookup"

READERS = ["get", "has", "set_old", "set_new", "remove", "copy", "each"]
CHANGES = ["grow", "remove", "clear", "replace", "read"]
# Changes that insert or remove; the others leave every key where it was.
MOVING = {"grow", "remove", "clear"}


def when(kind, reader, source):
    """When the change runs: "before" the reader looks, "during" its search (or its
    loop), or "never" (the reader runs none of the keys' code of that kind)."""
    if reader == "each":
        return "during" if source == "body" else "never"
    if source == "body" or reader == "copy":
        # A copy takes the entries as they are, without hashing or comparing them.
        return "never"
    if kind == "hash":
        # The hash comes first; then every key hashes alike, so the search compares
        # with "a" before anything else.
        return {"hash": "before", "eq": "during"}.get(source, "never")
    # A binary search: `<` first; `==` once at the end, where "e" falls past the last key.
    if source == "lt":
        return "during"
    if source == "eq":
        return "never" if reader == "set_new" else "during"
    return "never"


def changed(m, change):
    m = dict(m)
    if change == "grow":
        for i in range(40):
            m["g%d" % i] = 100 + i
    elif change == "remove":
        del m["b"]
    elif change == "clear":
        m.clear()
    elif change == "replace":
        m["b"] = 20
    return m


def expect(kind, reader, change, source):
    m = {"a": 1, "b": 2, "c": 3, "d": 4}
    at = when(kind, reader, source)
    show = (lambda m: m) if kind == "hash" else (lambda m: dict(sorted(m.items())))
    entries = lambda m: " ".join("%s=%d" % kv for kv in show(m).items())
    lines = ["start"]
    if reader == "each":
        lines.append("a")
        if at == "during" and change in MOVING:
            return lines, EACH
        m = changed(m, change) if at == "during" else m
        # The loop walks the entries as they were: "replace" changes a value only.
        lines += [k for k in show({"a": 1, "b": 2, "c": 3, "d": 4}) if k != "a"]
    else:
        if at == "during" and change in MOVING:
            return lines, LOOKUP
        if at != "never":
            m = changed(m, change)
        if reader == "get":
            lines.append("get %d" % m.get("c", -1))
        elif reader == "has":
            lines.append("has " + ("yes" if "c" in m else "no"))
        elif reader == "set_old":
            m["c"] = 30
        elif reader == "set_new":
            m["e"] = 5
        elif reader == "remove":
            if "c" in m:
                del m["c"]
            else:
                lines.append("remove: not found")
        elif reader == "copy":
            lines.append("copy " + entries(m))
    lines.append("end " + entries(m))
    return lines, None


CASES = []
for kind, sources in (("hash", ["hash", "eq", "body"]), ("flat", ["lt", "eq", "body"])):
    for reader in READERS:
        for change in CHANGES:
            for source in sources:
                if (source == "body") == (reader == "each"):
                    CASES.append((kind, reader, change, source))

failed = 0
kinds = {}
for case in CASES:
    lines, panic = expect(*case)
    kinds[panic] = kinds.get(panic, 0) + 1
    try:
        run = subprocess.run([sys.argv[1], *case], capture_output=True, text=True, timeout=10)
        got = (run.stdout, run.stderr, run.returncode)
    except subprocess.TimeoutExpired:
        got = ("", "", "timed out")
    want = ("".join(line + "\n" for line in lines), panic + "\n" if panic else "", 1 if panic else 0)
    if got != want:
        failed += 1
        print("FAIL %s: exit %s (want %s)" % (" ".join(case), got[2], want[2]))
        print("  stdout %r (want %r)" % (got[0], want[0]))
        print("  stderr %r (want %r)" % (got[1], want[1]))
print("%d passed, %d failed" % (len(CASES) - failed, failed))
print("%d consistent, %d lookup panics, %d each panics" % (kinds.get(None, 0), kinds.get(LOOKUP, 0), kinds.get(EACH, 0)))
sys.exit(1 if failed else 0)
