"""unit_files.py [--cat] UNIT KIND DIR...: the files a build keeps for the unit UNIT in
the given directories (a project's cache directory, or the directory TESK_DUMP_OPT_IR
names), picked by what they are: the unit's name, "_", the hash of its path (letters
and digits), then the ending of KIND:

    ir        the unit's IR of the last build          UNIT_HASH.ir
    prev-ir   its object's stamp (options, then IR)    UNIT_HASH-prev.ir
    o         its object                               UNIT_HASH.o
    o.sum     the record of the object's bytes         UNIT_HASH.o.sum
    ir.large  its large functions, optimised apart     UNIT_HASH.ir.large

A glob cannot say this: `main_*.ir` takes "-prev.ir" files too, and a character class
that leaves those out meets the hash's own letters. Prints the paths, sorted, one a
line, or with --cat the files' bytes one after another. Fails when nothing matches, so
a test never reads an empty input by mistake.

Scripts import it: unit_files(dirs, unit, kind) -> the sorted paths (maybe none)."""
import os
import re
import sys

KINDS = {"ir": ".ir", "prev-ir": "-prev.ir", "o": ".o", "o.sum": ".o.sum", "ir.large": ".ir.large"}


def unit_files(dirs, unit, kind):
    if kind not in KINDS:
        raise ValueError("unknown kind %r (known: %s)" % (kind, ", ".join(KINDS)))
    if isinstance(dirs, str):
        dirs = [dirs]
    name = re.compile(re.escape(unit) + "_[A-Za-z0-9]+" + re.escape(KINDS[kind]))
    found = []
    for d in dirs:
        found += [os.path.join(d, n) for n in os.listdir(d) if name.fullmatch(n)]
    return sorted(found)


def main(args):
    cat = args[:1] == ["--cat"]
    if cat:
        args = args[1:]
    if len(args) < 3:
        sys.exit(__doc__.split("\n\n")[0])
    unit, kind, dirs = args[0], args[1], args[2:]
    if kind not in KINDS:
        sys.exit("unit_files.py: unknown kind %r (known: %s)" % (kind, ", ".join(KINDS)))
    paths = unit_files(dirs, unit, kind)
    if not paths:
        sys.exit("unit_files.py: no %s file of unit %s in %s" % (kind, unit, " ".join(dirs)))
    if cat:
        for p in paths:
            with open(p, "rb") as f:
                sys.stdout.buffer.write(f.read())
    else:
        sys.stdout.write("".join(p + "\n" for p in paths))


if __name__ == "__main__":
    main(sys.argv[1:])
