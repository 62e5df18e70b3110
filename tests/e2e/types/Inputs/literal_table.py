#!/usr/bin/env python3
# Writes the literal table from the grammar of literals: how an item is spelled, how the
# literal nests, what conversion its value meets and at which site. Each row prints the
# values that reach the site and the log of what ran: every call that an item makes
# appends its tag to a log, and each must run once, in the order written, whether its
# item is kept, repeated by "...", dropped by a shorter wanted array or nested at any
# depth.
#
#   literal_table.py OUTDIR     writes OUTDIR/literals.tesk and OUTDIR/literals.expected
#   literal_table.py --why      lists the combinations that cannot occur, and why
#
# The rows are three planes of the four dimensions: every spelling (with and without
# "...") nesting and conversion at a typed `let`; every spelling (a run with "...", the
# others without), nesting and site without a conversion; every nesting, conversion and
# site with a call as the spelled item.
import os
import sys

NESTINGS = ["item", "nested", "struct", "structs"]
# Forms of a composite item, then the leaves a spelling puts last.
SPELLINGS = ["typed", "braces", "named", "null", "fn", "call", "run"]
COMPOSITE = ("typed", "braces", "named")
CONVERSIONS = ["none", "cut", "adapted", "adapted_cut", "nullable"]
SITES = ["let", "return", "property", "object", "global", "argument", "to", "await"]
# Sites whose value is read with a place that gives braces alone their type.
PLACED = ("let", "property", "object", "global")

FN = "fnptr(int)(int)"


def why_not(nesting, spelling, dots, conv, site):
    """Why the combination cannot occur, or None."""
    if nesting == "item" and spelling in COMPOSITE:
        return "an item of an array of functions has no form of its own"
    if nesting == "nested" and spelling == "named":
        return "an array's items have no names"
    if nesting == "struct" and dots:
        return "a struct has no items to repeat"
    if spelling == "run" and not dots:
        return "a run is written with ..."
    if spelling == "null" and conv == "nullable":
        return "a null item needs a nullable item type already: there is nothing to add"
    if nesting in ("struct", "structs") and conv in ("adapted", "adapted_cut", "nullable"):
        return "a struct's fields keep the types its class gives them"
    if nesting == "struct" and conv == "cut":
        return "a single struct has no count to cut"
    if nesting == "struct" and spelling in ("braces", "named") and site not in PLACED:
        return "braces alone need a place that gives them their type"
    if site == "argument" and nesting == "struct":
        return "a struct literal is no place a reference can be taken of"
    if site == "argument" and conv in ("adapted", "adapted_cut"):
        return "a reference shares the caller's items: none can be adapted"
    if conv in ("adapted", "adapted_cut") and kept_call(nesting, spelling, dots, conv):
        return "a computed function pointer has nowhere to keep what a wrapper would call"
    return None


def spelled_leaf(spelling):
    if spelling == "null":
        return "null"
    if spelling == "fn":
        return "fn"
    if spelling == "run":
        return "run"
    return "call"


def count_of(spelling):
    return 18 if spelling == "run" else 3


def written_items(nesting, spelling, dots):
    """The outer items as written: a list of item descriptions; the last holds the
    spelled leaf. An item is a leaf ("fn", k) / ("null",) / ("call", k), or a pair of
    leaves for a composite."""
    leaf = spelled_leaf(spelling)
    x = {"fn": ("fn", 7), "null": ("null",), "run": ("fn", 9), "call": ("call", 8)}[leaf]
    if nesting == "item":
        return [("fn", 1), x] if dots else [("fn", 1), ("fn", 2), x]
    if nesting == "struct":
        return [(("fn", 1), x)]
    if dots:
        return [(("fn", 1), ("fn", 2)), (("fn", 3), x)]
    return [(("fn", 1), ("fn", 2)), (("fn", 3), ("fn", 4)), (("fn", 5), x)]


def expanded(nesting, spelling, dots):
    items = written_items(nesting, spelling, dots)
    if nesting == "struct":
        return items
    n = count_of(spelling)
    while len(items) < n:
        items = items + [items[-1]]
    return items


def kept_count(nesting, spelling, conv):
    if nesting == "struct":
        return 1
    n = count_of(spelling)
    return n - 1 if conv in ("cut", "adapted_cut") else n


def leaves_of(item):
    return list(item) if isinstance(item[0], tuple) else [item]


def kept_call(nesting, spelling, dots, conv):
    items = expanded(nesting, spelling, dots)[: kept_count(nesting, spelling, conv)]
    return any(leaf[0] == "call" for item in items for leaf in leaves_of(item))


class Row:
    def __init__(self, n, nesting, spelling, dots, conv, site):
        self.n, self.nesting, self.spelling, self.dots, self.conv, self.site = n, nesting, spelling, dots, conv, site
        self.calls = 0

    # --- types -------------------------------------------------------------------------
    def leaf_have(self):
        return "?" + FN if self.spelling == "null" else FN

    def leaf_want(self):
        h = self.leaf_have()
        if self.conv in ("adapted", "adapted_cut"):
            return h + " !x"
        if self.conv == "nullable":
            return "?" + h
        return h

    def struct(self):
        return "SN" if self.spelling == "null" else "S"

    def type_of(self, leaf, count):
        if self.nesting == "item":
            return "[%s x %d]" % (leaf, count)
        if self.nesting == "nested":
            return "[[%s x 2] x %d]" % (leaf, count)
        if self.nesting == "struct":
            return "<%s>" % self.struct()
        return "[<%s> x %d]" % (self.struct(), count)

    def have(self):
        return self.type_of(self.leaf_have(), count_of(self.spelling))

    def want(self):
        return self.type_of(self.leaf_want(), kept_count(self.nesting, self.spelling, self.conv))

    # --- source ------------------------------------------------------------------------
    def leaf_src(self, leaf):
        if leaf[0] == "fn":
            return "m%d" % leaf[1]
        if leaf[0] == "null":
            return "null"
        self.calls += 1
        return 'side("r%d.%d", %d)' % (self.n, self.calls, leaf[1])

    def composite_src(self, item):
        a, b = self.leaf_src(item[0]), self.leaf_src(item[1])
        form = self.spelling if self.spelling in COMPOSITE else "braces"
        if self.nesting == "nested":
            if form == "typed":
                return "[%s x 2]{%s, %s}" % (self.leaf_have(), a, b)
            return "{%s, %s}" % (a, b)
        if form == "typed":
            return "%s { f: %s, g: %s }" % (self.struct(), a, b)
        if form == "named":
            # Written the other way round, one field left to its default.
            return "{ g: %s, f: %s }" % (b, a)
        return "{ f: %s, g: %s }" % (a, b)

    def literal(self):
        items = written_items(self.nesting, self.spelling, self.dots)
        if self.nesting == "struct":
            a, x = items[0]
            form = self.spelling if self.spelling in COMPOSITE else None
            placed = self.site in PLACED and self.conv == "none"
            sa = self.leaf_src(a)
            sx = self.leaf_src(x)
            if form == "named":
                return "{ g: %s, f: %s }" % (sx, sa)
            if form == "typed" or not placed:
                return "%s { f: %s, g: %s }" % (self.struct(), sa, sx)
            return "{ f: %s, g: %s }" % (sa, sx)
        parts = []
        for item in items:
            parts.append(self.leaf_src(item) if self.nesting == "item" else self.composite_src(item))
        if self.dots:
            parts.append("...")
        body = "{" + ", ".join(parts) + "}"
        # Braces alone take the place's type: only where it is the literal's own.
        if self.site in PLACED and self.conv == "none":
            return body
        return self.have() + body

    # --- what it shows -----------------------------------------------------------------
    def shown_indexes(self):
        n = kept_count(self.nesting, self.spelling, self.conv)
        return [0, 1, n - 1] if n > 3 else list(range(n))

    def show_expr(self, v):
        see = "see_" + {FN: "p", FN + " !x": "px", "?" + FN: "n", "?" + FN + " !x": "nx"}[self.leaf_want()]
        parts = []
        if self.nesting == "item":
            for i in self.shown_indexes():
                parts.append("%s(%s[%d])" % (see, v, i))
        elif self.nesting == "nested":
            for i in self.shown_indexes():
                parts.append("%s(%s[%d][0])" % (see, v, i))
                parts.append("%s(%s[%d][1])" % (see, v, i))
        elif self.nesting == "struct":
            parts = ["%s(%s.f)" % (see, v), "%s(%s.g)" % (see, v), "%s.h.to_string()" % v]
        else:
            for i in self.shown_indexes():
                parts.append("%s(%s[%d].f)" % (see, v, i))
                parts.append("%s(%s[%d].g)" % (see, v, i))
                parts.append("%s[%d].h.to_string()" % (v, i))
        return ' + " " + '.join(parts)

    def expected_values(self):
        items = expanded(self.nesting, self.spelling, self.dots)

        def show(leaf):
            return "n" if leaf[0] == "null" else str(10 + leaf[1])

        out = []
        if self.nesting == "item":
            for i in self.shown_indexes():
                out.append(show(items[i]))
        elif self.nesting == "nested":
            for i in self.shown_indexes():
                out += [show(items[i][0]), show(items[i][1])]
        elif self.nesting == "struct":
            out = [show(items[0][0]), show(items[0][1]), "5"]
        else:
            for i in self.shown_indexes():
                out += [show(items[i][0]), show(items[i][1]), "5"]
        return " ".join(out)

    def expected_log(self):
        # Every call once, in the order written; the sites' own marks around it.
        tags = ["r%d.%d" % (self.n, k) for k in range(1, self.calls + 1)]
        if self.site == "object":
            tags = ["p"] + tags + ["q"]
        if self.site == "argument":
            tags = tags + ["a"]
        return "".join(tags)

    # --- the row's code ----------------------------------------------------------------
    def code(self, prog):
        n, lit, want = self.n, self.literal(), self.want()
        # One function shows every value of a type: rows share it.
        name = "show_" + "".join(c if c.isalnum() else "_" for c in want)
        if name not in prog.shows:
            prog.shows.add(name)
            prog.top.append("fn %s(v: &%s) String {\n    return %s\n}\n" % (name, want, self.show_expr("v")))
        show = "%s(v)" % name
        head = 'fn row%d() {\n    LOG = ""\n' % n
        tail = '    println("row %d: " + %s + " | " + LOG)\n}\n' % (n, show)
        site = self.site
        if site == "let":
            return head + "    let v: %s = %s\n" % (want, lit) + tail
        if site == "return":
            prog.top.append("fn make%d() %s {\n    return %s\n}\n" % (n, want, lit))
            return head + "    let v = make%d()\n" % n + tail
        if site == "property":
            prog.top.append("class D%d {\n    v: %s (%s)\n}\n" % (n, want, lit))
            return head + "    let o = D%d {}\n    let v: %s = o.v\n" % (n, want) + tail
        if site == "object":
            prog.top.append("class H%d {\n    p: int\n    v: %s\n    q: int\n}\n" % (n, want))
            return head + '    let o = H%d { p: note("p"), v: %s, q: note("q") }\n    let v: %s = o.v\n' % (n, lit, want) + tail
        if site == "global":
            prog.top.append("global G%d: %s (%s)\n" % (n, want, lit))
            # The default ran at start-up: main kept the log it left.
            prog.globals.append(self)
            return 'fn row%d() {\n    LOG = start_log(%d)\n    let v: %s = G%d\n' % (n, n, want, n) + tail
        if site == "argument":
            prog.top.append('fn take%d(v: &%s) String {\n    LOG += "a"\n    return %s\n}\n' % (n, want, show))
            return head + '    println("row %d: " + take%d(%s) + " | " + LOG)\n}\n' % (n, n, lit)
        if site == "to":
            prog.top.append("class T%d {\n    k: int\n    fn to() %s $to {\n        return %s\n    }\n}\n" % (n, want, lit))
            return head + "    let v: %s = T%d { k: 1 }\n" % (want, n) + tail
        if site == "await":
            prog.top.append("fn make%d() %s {\n    return %s\n}\n" % (n, want, lit))
            return head + "    let v = await co make%d()\n" % n + tail
        raise ValueError(site)


PRELUDE = """global LOG: String ("")
global START_LOG: String ("")
struct S {
    f: fnptr(int)(int)
    g: fnptr(int)(int)
    h: int (5)
}
struct SN {
    f: ?fnptr(int)(int)
    g: ?fnptr(int)(int)
    h: int (5)
}
%(ms)s
fn side(tag: String, k: int) fnptr(int)(int) {
    LOG += tag
    return pick(k)
}
fn note(tag: String) int {
    LOG += tag
    return 1
}
fn see_p(f: fnptr(int)(int)) String {
    return f(10).to_string()
}
fn see_px(f: fnptr(int)(int) !x) String {
    return (f(10) !? -1).to_string()
}
fn see_n(f: ?fnptr(int)(int)) String {
    if isset(f) {
        return f(10).to_string()
    }
    return "n"
}
fn see_nx(f: ?fnptr(int)(int) !x) String {
    if isset(f) {
        return (f(10) !? -1).to_string()
    }
    return "n"
}
// What the start-up defaults of row n's global logged.
fn start_log(n: int) String {
    let tag = "r" + n.to_string() + "."
    let out = ""
    let i = 0
    let size = START_LOG.bytes.@cast(int)
    let t = tag.bytes.@cast(int)
    while i < size {
        if START_LOG.part(i, i + t) == tag {
            out += START_LOG.part(i, i + t + 1)
        }
        i++
    }
    return out
}
""" % {
    "ms": "\n".join("fn m%d(n: int) int {\n    return n + %d\n}" % (k, k) for k in range(1, 10))
    + "\nfn pick(k: int) fnptr(int)(int) {\n"
    + "".join("    if k == %d {\n        return m%d\n    }\n" % (k, k) for k in range(1, 9))
    + "    return m9\n}",
}


class Program:
    def __init__(self):
        self.top = []
        self.rows = []
        self.globals = []
        self.shows = set()


def combinations():
    """The rows' dimensions, each combination once, in a fixed order."""
    seen = set()
    out = []

    def add(nesting, spelling, dots, conv, site):
        key = (nesting, spelling, dots, conv, site)
        if key not in seen:
            seen.add(key)
            out.append(key)

    for nesting in NESTINGS:
        for spelling in SPELLINGS:
            for dots in (False, True):
                for conv in CONVERSIONS:
                    add(nesting, spelling, dots, conv, "let")
                # "..." meets every site through a run; the other spellings' "..." are
                # rows of the first plane.
                if dots == (spelling == "run"):
                    for site in SITES:
                        add(nesting, spelling, dots, "none", site)
        for conv in CONVERSIONS:
            for site in SITES:
                add(nesting, "call", False, conv, site)
    return out


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--why":
        for key in combinations():
            reason = why_not(*key)
            if reason:
                print("%s %s%s %s at %s: %s" % (key[0], key[1], " ..." if key[2] else "", key[3], key[4], reason))
        return
    out_dir = sys.argv[1]
    prog = Program()
    bodies = []
    expected = []
    for key in combinations():
        if why_not(*key):
            continue
        row = Row(len(bodies) + 1, *key)
        bodies.append(row.code(prog))
        expected.append("row %d: %s | %s" % (row.n, row.expected_values(), row.expected_log()))
    lines = [PRELUDE]
    lines += prog.top
    lines += bodies
    main_lines = ["fn main() {", "    START_LOG = LOG"]
    main_lines += ["    row%d()" % i for i in range(1, len(bodies) + 1)]
    main_lines.append("}")
    lines.append("\n".join(main_lines) + "\n")
    with open(os.path.join(out_dir, "literals.tesk"), "w") as f:
        f.write("\n".join(lines))
    with open(os.path.join(out_dir, "literals.expected"), "w") as f:
        f.write("\n".join(expected) + "\n")


if __name__ == "__main__":
    main()
