#!/usr/bin/env python3
# Writes constants.tesk and constants.expected into the directory it is given: integer
# constants against a variable of every integer type, the variable at the edges of its
# range and the constant just inside and just outside them, with the constant on either
# side of + - * / < ==. The expected values are computed here with Python's integers
# from what the program means: a constant takes the variable's type where that type
# holds its value (the arithmetic then wraps in it, as small types do); otherwise it
# keeps its own type, `int` (`uint` from 2^63 up), and both sides meet in the smallest
# type that holds both of their ranges. A comparison with a constant the variable's type
# cannot hold is decided by value; arithmetic where no 64-bit type holds both the
# constant and the variable's range is refused (the constant grammar table checks those
# refusals), so it has no cell here.
import os
import sys

TYPES = [("i8", 8, True), ("i16", 16, True), ("i32", 32, True), ("i64", 64, True),
         ("u8", 8, False), ("u16", 16, False), ("u32", 32, False), ("u64", 64, False)]
INT = TYPES[3]
UINT = TYPES[7]
OPS = ["+", "-", "*", "/", "<", "=="]


def lo(t):
    return -(1 << (t[1] - 1)) if t[2] else 0


def hi(t):
    return (1 << (t[1] - 1)) - 1 if t[2] else (1 << t[1]) - 1


def fits(t, n):
    return lo(t) <= n <= hi(t)


def wrap(t, n):
    n &= (1 << t[1]) - 1
    return n - (1 << t[1]) if t[2] and n >> (t[1] - 1) else n


def computed_in(var, c):
    # The type `v op c` and `c op v` are computed in; None where that would cut one side.
    if fits(var, c):
        return var
    own = UINT if c >= 1 << 63 else INT
    signed = var[2] or own[2]
    bits = max(t[1] * 2 if signed and not t[2] and t[1] < 64 else t[1] for t in (var, own))
    t = next(t for t in TYPES if t[1] == bits and t[2] == signed)
    if not fits(t, c) or not (fits(t, lo(var)) and fits(t, hi(var))):
        return None
    return t


def cell(op, t, a, b):
    if op in "<==":
        # Every comparison with a constant is one of values.
        return "true" if (a < b if op == "<" else a == b) else "false"
    a, b = wrap(t, a), wrap(t, b)
    if op in "+-*":
        return str(wrap(t, a + b if op == "+" else a - b if op == "-" else a * b))
    if op == "/":
        q = abs(a) // abs(b)
        return str(wrap(t, -q if (a < 0) != (b < 0) else q))
    return "true" if (a < b if op == "<" else a == b) else "false"


def divides(t, a, b):
    # A divisor of zero panics, and the one signed quotient that overflows traps.
    a, b = wrap(t, a), wrap(t, b)
    return b != 0 and not (t[2] and a == lo(t) and b == -1)


def main():
    out = sys.argv[1]
    # A call per cell: the operation is the argument, whose type the call takes.
    prog = ["// Written by constant_table.py, which says what each row means.", "",
            "fn show(x: $T) {", '    print(" %x")', "}", ""]
    calls = []
    expected = []
    for var in TYPES:
        name = var[0]
        values = sorted({lo(var), hi(var)} | ({-1} if var[2] else set()))
        consts = {hi(var), hi(var) + 1, lo(var), lo(var) - 1, 1, -1, (1 << 63) - 1, (1 << 64) - 1}
        consts = sorted(c for c in consts if -(1 << 63) < c < (1 << 64))
        for v in values:
            fn = "%s_%s" % (name, str(v).replace("-", "m"))
            prog.append("fn %s(v: %s) {" % (fn, name))
            for c in consts:
                t = computed_in(var, c)
                prog.append('    print("%s %d %d:")' % (name, v, c))
                cells = []
                for op in OPS:
                    for a, b, text in ((v, c, "v %s %d" % (op, c)), (c, v, "%d %s v" % (c, op))):
                        if op in "+-*/" and t is None:
                            continue
                        if op == "/" and not divides(t, a, b):
                            continue
                        prog.append("    show(%s)" % text)
                        cells.append(cell(op, t, a, b))
                prog.append('    println("")')
                expected.append("%s %d %d: %s" % (name, v, c, " ".join(cells)))
            prog.append("}")
            # -2^63 has no literal: its magnitude is beyond the signed range.
            calls.append("    %s(%s)" % (fn, "-9223372036854775807 - 1" if v == -(1 << 63) else v))
    prog += ["", "fn main() {"] + calls + ["}"]
    with open(os.path.join(out, "constants.tesk"), "w") as f:
        f.write("\n".join(prog) + "\n")
    with open(os.path.join(out, "constants.expected"), "w") as f:
        f.write("\n".join(expected) + "\n")


main()
