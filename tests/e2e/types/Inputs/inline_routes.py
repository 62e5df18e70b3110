#!/usr/bin/env python3
"""Writes a program that moves whole inline values by every route, and what it prints.

Kinds of value: an array of `int`, of `u8`, of an inline struct, of inner arrays, and an
inline struct holding an array. Routes: a local, a property (stored and read), a
global's default, a return, `await`, an item of a group, the value of `!?` (taken and
not), `?:` (both ways), a value scope, `match`, an argument (a reference parameter),
a `$to` result, and a literal repeating one item. Each route ends in a local whose checksum the program prints; the
expected checksums are computed here.

    inline_routes.py OUT.tesk OUT.expected [--items N] [--struct-items M]
                     [--only KIND:ROUTE ...] [--base]

--only keeps the named constructs (the bench builds one at a time); --base writes the
program with every helper but no construct, the build a construct is measured against.
"""
import argparse

KINDS = ["int", "u8", "struct", "inner", "big"]
ROUTES = ["local", "property", "global", "return", "await", "group", "catch", "ternary",
          "scope", "match", "argument", "to", "literal"]


def item_value(i, k):
    return (i * 7 + 3 + k) % 251


class Kind:
    def __init__(self, name, items, struct_items):
        self.name = name
        self.n = items
        self.m = struct_items
        self.type = {
            "int": "[int x %d]" % items,
            "u8": "[u8 x %d]" % items,
            "struct": "[<P> x %d]" % items,
            "inner": "[[int x 2] x %d]" % items,
            "big": "<B>",
        }[name]

    def count(self):
        return self.m if self.name == "big" else self.n

    def literal_checksum(self):
        # What ck_<kind> returns for the literal of the "literal" route: every item 5
        # (and 6 for a second field), the struct's own field 5.
        s = 0
        for i in range(self.count()):
            s += 5 * (i + 1)
            if self.name in ("struct", "inner"):
                s += 6 * 3
        if self.name == "big":
            s += 5 * 1000
        return s

    def checksum(self, k):
        # What ck_<kind> returns for a value filled by fill_<kind>(v, k); 0 for zero.
        if k is None:
            return 0
        s = 0
        for i in range(self.count()):
            x = item_value(i, k)
            if self.name in ("int", "u8", "big"):
                s += x * (i + 1)
            else:
                s += x * (i + 1) + (x + 1) * 3
        if self.name == "big":
            s += k * 1000
        return s

    def helpers(self):
        t, c, n = self.type, self.name, self.count()
        at = {
            "int": ("v[i]", None),
            "u8": ("v[i]", None),
            "struct": ("v[i].a", "v[i].b"),
            "inner": ("v[i][0]", "v[i][1]"),
            "big": ("v.big[i]", None),
        }[c]
        fill = ["fn fill_%s(v: &%s, k: int) {" % (c, t), "    let i = 0", "    while i < %d {" % n,
                "        let x = (i * 7 + 3 + k) % 251"]
        cast = ".@cast(u8)" if c == "u8" else ""
        fill.append("        %s = x%s" % (at[0], cast))
        if at[1]:
            fill.append("        %s = x + 1" % at[1])
        fill += ["        i++", "    }"]
        if c == "big":
            fill.append("    v.a = k")
        fill.append("}")
        ck = ["fn ck_%s(v: &%s) int {" % (c, t), "    let s = 0", "    let i = 0", "    while i < %d {" % n,
              "        let x: int = %s" % at[0], "        s += x * (i + 1)"]
        if at[1]:
            ck.append("        let y: int = %s" % at[1])
            ck.append("        s += y * 3")
        ck += ["        i++", "    }"]
        if c == "big":
            ck.append("    s += v.a * 1000")
        ck += ["    return s", "}"]
        mk = ["fn mk_%s(k: int) %s {" % (c, t), "    let r: %s = Z_%s" % (t, c), "    fill_%s(r, k)" % c,
              "    return r", "}"]
        pair = ["fn pair_%s(k: int) (%s, int) {" % (c, t), "    let r: %s = Z_%s" % (t, c),
                "    fill_%s(r, k)" % c, "    return (r, 11)", "}"]
        maybe = ["fn maybe_%s(k: int, fail: bool) %s !bad {" % (c, t), "    if fail {", "        throw bad", "    }",
                 "    let r: %s = Z_%s" % (t, c), "    fill_%s(r, k)" % c, "    return r", "}"]
        holder = ["class H_%s {" % c, "    v: %s" % t, "}"]
        conv = ["class Conv_%s {" % c, "    k: int", "    fn value() %s $to {" % t,
                "        return mk_%s(this.k)" % c, "    }", "}"]
        glob = ["global Z_%s: %s" % (c, t), "global S_%s: %s" % (c, t)]
        return "\n".join(glob + fill + ck + mk + pair + maybe + holder + conv) + "\n"

    def route(self, r):
        """Lines of main for the route, and the checksums they print."""
        t, c = self.type, self.name
        v = "r_%s_%s" % (c, r)
        out = []
        sums = []

        def show(name, k):
            out.append('    println("%s %s %%{ck_%s(%s)}")' % (c, r, c, name))
            sums.append("%s %s %d" % (c, r, self.checksum(k)))

        if r == "local":
            out.append("    let %s_a: %s = S_%s" % (v, t, c))
            out.append("    let %s: %s = %s_a" % (v, t, v))
            out.append("    fill_%s(%s_a, 9)" % (c, v))
            show(v, 1)
        elif r == "property":
            out.append("    let %s_h = H_%s { v: S_%s }" % (v, c, c))
            out.append("    let %s: %s = %s_h.v" % (v, t, v))
            out.append("    fill_%s(%s_h.v, 4)" % (c, v))
            out.append("    %s_h.v = %s" % (v, v))
            show(v + "_h.v", 1)
        elif r == "global":
            out.append("    let %s: %s = G_%s" % (v, t, c))
            show(v, 2)
        elif r == "return":
            out.append("    let %s: %s = mk_%s(3)" % (v, t, c))
            show(v, 3)
        elif r == "await":
            out.append("    let %s_c = co mk_%s(4)" % (v, c))
            out.append("    let %s: %s = await %s_c" % (v, t, v))
            show(v, 4)
        elif r == "group":
            out.append("    let %s: %s, %s_n: int = pair_%s(5)" % (v, t, v, c))
            out.append('    println("%s %s n %%{%s_n}")' % (c, r, v))
            sums.append("%s %s n 11" % (c, r))
            show(v, 5)
        elif r == "catch":
            out.append("    let %s: %s = maybe_%s(6, false) !? S_%s" % (v, t, c, c))
            show(v, 6)
            out.append("    let %s_f: %s = maybe_%s(6, true) !? S_%s" % (v, t, c, c))
            show(v + "_f", 1)
        elif r == "ternary":
            out.append("    let %s: %s = yes ? S_%s : Z_%s" % (v, t, c, c))
            show(v, 1)
            out.append("    let %s_n: %s = !yes ? S_%s : Z_%s" % (v, t, c, c))
            show(v + "_n", None)
        elif r == "scope":
            out.append("    let %s: %s = <{" % (v, t))
            out.append("        if yes {")
            out.append("            return S_%s" % c)
            out.append("        }")
            out.append("        return Z_%s" % c)
            out.append("    }")
            show(v, 1)
        elif r == "match":
            out.append("    let %s: %s = match two : %s {" % (v, t, t))
            out.append("        1 => Z_%s" % c)
            out.append("        2 => S_%s" % c)
            out.append("        default => Z_%s" % c)
            out.append("    }")
            show(v, 1)
        elif r == "argument":
            out.append("    let %s: %s = S_%s" % (v, t, c))
            show(v, 1)
        elif r == "to":
            out.append("    let %s: %s = Conv_%s { k: 7 }" % (v, t, c))
            show(v, 7)
        elif r == "literal":
            item = {"int": "5", "u8": "5", "struct": "{ a: 5, b: 6 }", "inner": "{ 5, 6 }"}
            if c == "big":
                out.append("    let %s: %s = { a: 5, big: { 5, ... } }" % (v, t))
            else:
                out.append("    let %s: %s = { %s, ... }" % (v, t, item[c]))
            out.append('    println("%s %s %%{ck_%s(%s)}")' % (c, r, c, v))
            sums.append("%s %s %d" % (c, r, self.literal_checksum()))
        return out, sums


def program(kinds, constructs, base):
    head = """struct P {
    a: int
    b: int
}
struct B {
    a: int
    big: [int x %d]
}
""" % kinds[0].m
    parts = [head]
    for k in kinds:
        parts.append(k.helpers())
        if (k.name, "global") in constructs:
            parts.append("global G_%s: %s (mk_%s(2))\n" % (k.name, k.type, k.name))
    main = ["fn main() {", "    let yes = two_of(1) == 2", "    let two = two_of(1)"]
    expected = []
    for k in kinds:
        main.append("    fill_%s(S_%s, 1)" % (k.name, k.name))
    if base:
        main.append('    println("base")')
        expected.append("base")
    for k in kinds:
        for r in ROUTES:
            if (k.name, r) not in constructs:
                continue
            lines, sums = k.route(r)
            main += lines
            expected += sums
    main.append("}")
    parts.append("fn two_of(x: int) int {\n    return x + 1\n}\n")
    parts.append("\n".join(main) + "\n")
    return "\n".join(parts), "\n".join(expected) + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("expected")
    ap.add_argument("--items", type=int, default=100)
    ap.add_argument("--struct-items", type=int, default=100)
    ap.add_argument("--only", nargs="*")
    ap.add_argument("--base", action="store_true")
    a = ap.parse_args()
    kinds = [Kind(n, a.items, a.struct_items) for n in KINDS]
    if a.base:
        constructs = set()
    elif a.only:
        constructs = {tuple(x.split(":")) for x in a.only}
    else:
        constructs = {(k, r) for k in KINDS for r in ROUTES}
    src, exp = program(kinds, constructs, a.base)
    with open(a.out, "w") as f:
        f.write(src)
    with open(a.expected, "w") as f:
        f.write(exp)


if __name__ == "__main__":
    main()
