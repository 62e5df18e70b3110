# route_chains.py OUTDIR: writes chains of `?:` of several depths, each ending in a
# constant, into typed places (the routes are walked to any depth):
#   OUTDIR/chains.tesk      one function per refused chain (the last constant does not
#                           fit), and chains.expected, the refusals as refusals_lsp.py
#                           prints them ("FILE:LINE: MESSAGE")
#   OUTDIR/chain_values.tesk  a program whose chains all fit, and chain_values.expected,
#                           what it prints: each chain's value for a condition that is
#                           true at one depth only, computed here
import os
import sys

DEPTHS = [1, 63, 64, 65, 66, 200, 900]


def arm(i, wide):
    # The constant taken at depth i: i + 1, or for a u8 place i % 250 + 1.
    return i + 1 if wide else i % 250 + 1


def chain(depth, last, var, wide=True):
    # var == 0 ? arm 0 : var == 1 ? arm 1 : ... : last, nested on the right.
    return "".join("%s == %d ? %d : " % (var, i, arm(i, wide)) for i in range(depth)) + last


def same_bits(v, bits):
    m = (1 << bits) + v
    digits = "%0*X" % (bits // 4, m)
    groups = [digits[max(0, i - 4):i] for i in range(len(digits), 0, -4)][::-1]
    return ". A 'u%d' holds no negative number: write %d (0x%s) for the bits of %d" % (bits, m, "_".join(groups), v)


def main():
    out = sys.argv[1]
    lines = ["// Chains of ?: that end in a constant the place cannot hold: one refusal each."]
    expected = []
    for depth in DEPTHS:
        lines.append("fn chain_%d(n: int) u64 {" % depth)
        lines.append("    let x: u64 = " + chain(depth, "-1", "n"))
        expected.append("chains.tesk:%d: Incompatible types. Passing a 'int' value to a 'u64' type%s" % (
            len(lines), same_bits(-1, 64)))
        lines.append("    return x")
        lines.append("}")
        lines.append("fn chain_u8_%d(n: int) u8 {" % depth)
        lines.append("    return " + chain(depth, "300", "n", False))
        expected.append("chains.tesk:%d: Incompatible types. Passing a 'int' value to a 'u8' type" % len(lines))
        lines.append("}")
    lines += ["fn main() {", "}", ""]
    with open(os.path.join(out, "chains.tesk"), "w") as f:
        f.write("\n".join(lines))
    with open(os.path.join(out, "chains.expected"), "w") as f:
        f.write("\n".join(expected) + "\n")

    lines = ["// Chains of ?: whose constants all fit the place: each prints its value where",
             "// n picks one depth, and where it picks none (the last constant).",
             "fn pick(n: int) int {", "    return n", "}"]
    shown = []
    printed = []
    for depth in DEPTHS:
        lines.append("fn chain_%d(n: int) u64 {" % depth)
        lines.append("    let x: u64 = " + chain(depth, "18446744073709551615", "n"))
        lines.append("    return x")
        lines.append("}")
        lines.append("fn chain_u8_%d(n: int) u8 {" % depth)
        lines.append("    return " + chain(depth, "255", "n", False))
        lines.append("}")
        for n in (0, depth - 1, depth):
            shown.append('    println("%d %d %%{chain_%d(pick(%d))} %%{chain_u8_%d(pick(%d))}")' % (
                depth, n, depth, n, depth, n))
            wide = arm(n, True) if n < depth else (1 << 64) - 1
            narrow = arm(n, False) if n < depth else 255
            printed.append("%d %d %d %d" % (depth, n, wide, narrow))
    lines += ["fn main() {"] + shown + ["}", ""]
    with open(os.path.join(out, "chain_values.tesk"), "w") as f:
        f.write("\n".join(lines))
    with open(os.path.join(out, "chain_values.expected"), "w") as f:
        f.write("\n".join(printed) + "\n")


main()
