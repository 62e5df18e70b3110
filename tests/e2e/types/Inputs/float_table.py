#!/usr/bin/env python3
# Writes floats.tesk and floats.expected into the directory it is given: float values
# (NaN, the zeros, halves, every integer type's ends and one past them, 2^63, 2^64,
# 1e30, the infinities) as f64 and as f32, converted to every integer type, a pointer
# and a bool by `.@cast`, and to each integer type that takes a float as it is stored,
# each once from a value read at run time and once from a constant. The expected values
# are computed here from the rule, with Python's integers:
# - NaN gives 0;
# - a value the type holds once cut toward zero is that value;
# - else one that i64 holds is the cut of that i64 to the type's width;
# - else the type's nearest end.
# A pointer converts as an i64 does; a bool is true for anything but zero (NaN too).
# A constant that the place cannot hold is refused (float_refusals.test): its cell among
# the stored constants is "-".
import math
import os
import struct
import sys
from decimal import Decimal

INTS = [("i8", 8, True), ("i16", 16, True), ("i32", 32, True), ("i64", 64, True), ("u8", 8, False),
        ("u16", 16, False), ("u32", 32, False), ("u64", 64, False), ("int", 64, True), ("uint", 64, False)]
BY_NAME = {t[0]: t for t in INTS}
# The integer types a float is stored into as it is: wider, or as wide and unsigned.
STORED = {"f64": ["u64", "uint"], "f32": ["i64", "int", "u64", "uint", "u32"]}


def lo(t):
    return -(1 << (t[1] - 1)) if t[2] else 0


def hi(t):
    return (1 << (t[1] - 1)) - 1 if t[2] else (1 << t[1]) - 1


def wrap(t, n):
    n &= (1 << t[1]) - 1
    return n - (1 << t[1]) if t[2] and n >> (t[1] - 1) else n


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def convert(x, t):
    if x != x:
        return 0
    whole = x if math.isinf(x) else math.trunc(x)
    if lo(t) <= whole <= hi(t):
        return whole
    if -(1 << 63) <= whole < 1 << 63:
        return wrap(t, whole)
    return hi(t) if whole > 0 else lo(t)


def holds(t, x):
    return not math.isinf(x) and x == x and lo(t) <= math.trunc(x) <= hi(t)


def literal(x):
    # The exact decimal of the f64: it reads back as itself.
    if x != x:
        return "(0.0 / 0.0)"
    if math.isinf(x):
        return "(1.0 / 0.0)" if x > 0 else "(-1.0 / 0.0)"
    text = format(Decimal(x), "f")
    return text if "." in text else text + ".0"


def values():
    out = [math.nan, 0.0, -0.0, 0.5, -0.5, -3.5, 300.7, 1e19, 2.0 ** 63, -2.0 ** 63, 2.0 ** 64, 1e30, -1e30,
           math.inf, -math.inf]
    for t in INTS[:8]:
        out += [float(lo(t) - 1), float(lo(t)), float(hi(t)), float(hi(t) + 1)]
    seen = []
    for x in out:
        key = struct.pack("d", x)
        if key not in [struct.pack("d", y) for y in seen]:
            seen.append(x)
    return seen


def cells(x, source, constant):
    # The conversions of one row, as code and as the expected text of each cell.
    code = []
    expected = []
    value = "x"
    if constant:
        value = literal(x)
        if not value.startswith("("):
            value = "(%s)" % value
        if source == "f32":
            value = "(%s.@cast(f32))" % value
    for t in INTS:
        code.append("show(%s.@cast(%s))" % (value, t[0]))
        expected.append(str(convert(x, t)))
    code.append("show(%s.@cast(ptr).@cast(int))" % value)
    expected.append(str(convert(x, BY_NAME["i64"])))
    code.append("show(%s.@cast(bool))" % value)
    expected.append("false" if x == 0 else "true")
    code.append('print(" |")')
    expected.append("|")
    for name in STORED[source]:
        t = BY_NAME[name]
        if constant and not holds(t, x):
            code.append('print(" -")')
            expected.append("-")
            continue
        code.append("let to_%s: %s = %s" % (name, name, value))
        code.append("show(to_%s)" % name)
        expected.append(str(convert(x, t)))
    return code, expected


def main():
    out = sys.argv[1]
    prog = ["// Written by float_table.py, which says what each row means.", "",
            "fn show(x: $T) {", '    print(" %x")', "}", "",
            "// A value the optimiser cannot see through.",
            "fn read(text: String) f64 {", "    return text.to_float() !? 1.0", "}", ""]
    main_lines = []
    expected = []
    for source in ("f64", "f32"):
        code, _ = cells(0.0, source, False)
        prog.append("fn run_%s(x: %s) {" % (source, source))
        prog += ["    " + line for line in code]
        prog += ['    println("")', "}", ""]
    for k, x in enumerate(values()):
        for source in ("f64", "f32"):
            v = x if source == "f64" else f32(x)
            name = "%s %r" % (source, v)
            read = 'read("%r")' % x + (".@cast(f32)" if source == "f32" else "")
            main_lines.append('    print("%s run:")' % name)
            main_lines.append("    run_%s(%s)" % (source, read))
            _, cells_run = cells(v, source, False)
            expected.append("%s run: %s" % (name, " ".join(cells_run)))
            code, cells_const = cells(v, source, True)
            fn = "const_%s_%d" % (source, k)
            prog.append("fn %s() {" % fn)
            prog += ["    " + line for line in code]
            prog += ['    println("")', "}", ""]
            main_lines.append('    print("%s const:")' % name)
            main_lines.append("    %s()" % fn)
            expected.append("%s const: %s" % (name, " ".join(cells_const)))
    prog += ["fn main() {"] + main_lines + ["}"]
    with open(os.path.join(out, "floats.tesk"), "w") as f:
        f.write("\n".join(prog) + "\n")
    with open(os.path.join(out, "floats.expected"), "w") as f:
        f.write("\n".join(expected) + "\n")


main()
