"""result_place_roots.py source|expected: writes the program of result_place_roots.test,
or the output it must print.

Each row is a function that returns a group held in memory (a [int x 64] item beside a
reference item) through its caller's place for the result, with a later item that
collects: the reference is written into that place before the later item runs, and must
come back as it was made. Rows: the reference's kind (made in the function, or read
from a property that the later item replaces) x its place (before or after the long
item) x the later item (an explicit collection, allocation churn, a failing call, an
await) x the function's kind (plain, failing, closure, run by co/await). The caller
allocates again before it reads what it got. The program's first argument is the number
of iterations of each churn, its second a group of rows to run (one kind of function and
one kind of reference: a lost root ends the debug collector's run with a report), or
"routes" (other routes of such groups, written by hand below), or "groups" for the
names of all.
"""
import sys

# Reference kinds: the item's type, the statement before the return (or ""), the item's
# expression, the function that shows it, the value a failing function's caller puts in
# its place, and what it must show.
KINDS = [
    ("string", "String", "", '"name-%k"', "show_text", '"none"', "name-{k}"),
    ("object", "Box", "", "Box { n: k }", "show_box", "Box { n: -1 }", "box {k}"),
    ("nullable", "?Box", "let held: ?Box = Box { n: k * 3 }", "held", "show_maybe", "null", "box {k3}"),
    ("closure", "fn()(String)", "", 'fn() String { return "closure-%k" }', "show_closure", "none_text",
     "closure-{k}"),
    ("property", "String", "", "o.s", "show_text", '"none"', "prop-{k}"),
    ("property object", "Box", "", "o.b", "show_box", "Box { n: -1 }", "box {k}"),
]
PLACES = ["before", "after"]
# The later item, and its value for a row of number k.
LATERS = [
    ("collect", "later_collect(o, k)", lambda k: k),
    ("churn", "later_churn(o, k)", lambda k: k + 1),
    ("failing call", "later_fail(o, k) !? k * 2", lambda k: 2 * k),
    ("await", "await co later_co(o, k)", lambda k: k + 3),
]
FUNCS = ["plain", "failing", "closure", "coroutine"]

PRELUDE = """use tesk:gc

class Box {
    n: int
}

class Holder {
    s: String
    b: Box
}

global churn_count: int (0)

// Garbage of several sizes (strings, objects, closures), enough for the heap's own
// triggers to collect when the count is large.
fn churn(k: int) int {
    let total = 0
    let i = 0
    while i < churn_count {
        let s = "churn %i of %k"
        let b = Box { n: i }
        let c = fn() int { return b.n + k }
        total += s.bytes.@cast(int) + c()
        i += 1
    }
    return total
}

// Every later item first replaces the holder's properties: a property read before it
// is then held by nothing but the result.
fn replace(o: Holder, k: int) {
    o.s = "other-%k"
    o.b = Box { n: k + 1000 }
}

fn later_collect(o: Holder, k: int) int {
    replace(o, k)
    gc:collect()
    churn(k)
    return k
}

fn later_churn(o: Holder, k: int) int {
    replace(o, k)
    churn(k)
    return k + 1
}

fn later_fail(o: Holder, k: int) int !bad {
    replace(o, k)
    churn(k)
    throw bad, "failed %k"
}

fn later_co(o: Holder, k: int) int {
    replace(o, k)
    churn(k)
    gc:collect_young()
    return k + 3
}

fn none_text() String {
    return "none"
}

fn show_text(s: String) String {
    return s
}

fn show_box(b: Box) String {
    return "box %{b.n}"
}

fn show_maybe(b: ?Box) String {
    if isset(b): return "box %{b.n}"
    return "null"
}

fn show_closure(c: fn()(String)) String {
    return c()
}

fn report(name: String, shown: String, first: int, last: int, n: int) {
    println("%name: %shown %first %last %n")
}
"""


# Other routes of such a group, each with a reference written before an item that
# collects: passed on whole, passed up by `!>`, the value of a `!?` handler (made there,
# or the call's message, or returned whole), a `!` handler's message, a `->` handler's
# results, a value scope, `?:` and `match` of calls, stores into properties, an awaited
# failing call, later items that run statements (a value scope, a match), items that
# their conversion makes (a closure of a named function) or widens.
ROUTES = """
class Pair {
    s: String
    t: String
}

fn collects(k: int) int {
    churn(k)
    gc:collect()
    return k
}

fn made(k: int) (String, [int x 64], int) {
    let r: [int x 64] = { k, ... }
    return ("made-%k", r, collects(k))
}

fn failing_made(k: int) (String, [int x 64], int) !bad {
    if k < 0: throw bad, "bad %k"
    let r: [int x 64] = { k, ... }
    return ("failing-%k", r, collects(k))
}

fn passed_on(k: int) (String, [int x 64], int) {
    return made(k)
}

fn passed_up(k: int) (String, [int x 64], int) !bad {
    return failing_made(k) !>
}

fn in_scope(k: int) (String, [int x 64], int) {
    return <{
        let r: [int x 64] = { k, ... }
        return ("scope-%k", r, collects(k))
    }
}

fn chosen(k: int) (String, [int x 64], int) {
    return k > 0 ? made(k) : made(k + 1)
}

fn second(k: int) String {
    collects(k)
    return "second-%k"
}

fn two(k: int) (String, String, [int x 64]) {
    let r: [int x 64] = { k, ... }
    return ("first-%k", second(k), r)
}

// Later items that run statements of their own, whose temporaries must not be the
// ones that hold the reference.
fn statements_after(k: int) (String, [int x 64], int) {
    let r: [int x 64] = { k, ... }
    return ("statements-%k", r, <{
        let t = "inner %k"
        let u = "more %{t.bytes}"
        collects(k)
        return u.bytes.@cast(int)
    })
}

fn match_after(k: int) (String, [int x 64], int) {
    let r: [int x 64] = { k, ... }
    return ("match-%k", r, match k % 3 : int { 0 => collects(k)  1 => <{ let t = "x%k"; collects(k); return t.bytes.@cast(int) }  default => 0 })
}

fn handler_returned(k: int) (String, [int x 64], int) {
    let z: [int x 64] = { -2, ... }
    return failing_made(0 - k) !? ("fallback-%k", z, collects(k))
}

// A named function made a closure (an object) as the item is converted, and a String
// given as a nullable one.
fn wrapped(k: int) (fn()(String), [int x 64], int) {
    let r: [int x 64] = { k, ... }
    return (none_text, r, collects(k))
}

fn widened(k: int) (?String, [int x 64], int) {
    let r: [int x 64] = { k, ... }
    return ("widened-%k", r, collects(k))
}

fn route(name: String, s: String, first: int, last: int, n: int) {
    churn(n)
    gc:collect_young()
    println("route %name: %s %first %last %n")
}

fn run_routes() {
    let z: [int x 64] = { -1, ... }
    let s1, a1, n1 = passed_on(301)
    route("passed on", s1, a1[0], a1[63], n1)
    let s2, a2, n2 = passed_up(302) !? ("none", z, 0)
    route("passed up", s2, a2[0], a2[63], n2)
    let s3, a3, n3 = failing_made(-303) !? ("default-%{n2}", z, collects(303))
    route("handler value", s3, a3[0], a3[63], n3)
    let s4, a4, n4 = failing_made(-304) !? (EMSG, z, collects(304))
    route("handler message", s4, a4[0], a4[63], n4)
    failing_made(-305) ! {
        collects(305)
        println("route handler block: %EMSG")
    }
    failing_made(306) -> (s6, a6, n6) {
        collects(306)
        route("success handler", s6, a6[0], a6[63], n6)
    }
    let s7, a7, n7 = in_scope(307)
    route("value scope", s7, a7[0], a7[63], n7)
    let s8, a8, n8 = chosen(308)
    route("choice", s8, a8[0], a8[63], n8)
    let k = 309
    let s9, a9, n9 = match k % 2 : (String, [int x 64], int) { 1 => made(k)  default => made(k + 1) }
    route("match", s9, a9[0], a9[63], n9)
    let p = Pair { s: "", t: "" }
    let a10: [int x 64] = { 0, ... }
    (p.s, p.t, a10) = two(310)
    collects(310)
    println("route assigned: %{p.s} %{p.t} %{a10[0]} %{a10[63]}")
    let s11, a11, n11 = await co failing_made(311) !? ("none", z, 0)
    route("awaited", s11, a11[0], a11[63], n11)
    let s12, a12, n12 = statements_after(312)
    route("statements after", s12, a12[0], a12[63], n12)
    let s13, a13, n13 = match_after(313)
    route("match after", s13, a13[0], a13[63], n13)
    let s14, a14, n14 = handler_returned(314)
    route("handler returned", s14, a14[0], a14[63], n14)
    let f15, a15, n15 = wrapped(315)
    route("wrapped function", f15(), a15[0], a15[63], n15)
    let s16, a16, n16 = widened(316)
    route("widened", s16 ?? "null", a16[0], a16[63], n16)
}
"""

ROUTES_EXPECTED = """route passed on: made-301 301 301 301
route passed up: failing-302 302 302 302
route handler value: default-302 -1 -1 303
route handler message: bad -304 -1 -1 304
route handler block: bad -305
route success handler: failing-306 306 306 306
route value scope: scope-307 307 307 307
route choice: made-308 308 308 308
route match: made-309 309 309 309
route assigned: first-310 second-310 310 310
route awaited: failing-311 311 311 311
route statements after: statements-312 312 312 6
route match after: match-313 313 313 4
route handler returned: fallback-314 -2 -2 314
route wrapped function: none 315 315 315
route widened: widened-316 316 316 316
"""


def rows():
    out = []
    for func in FUNCS:
        for kind in KINDS:
            for place in PLACES:
                for later in LATERS:
                    out.append((func, kind, place, later))
    return out


def group_name(func, kind):
    return "%s-%s" % (func, kind[0].replace(" ", "-"))


def row_number(i):
    # Distinct per row, so a text or object of another row cannot pass for this one's.
    return 10 + i


def group_types(kind, place):
    ref = kind[1]
    return "(%s, [int x 64], int)" % ref if place == "before" else "([int x 64], %s, int)" % ref


def body(kind, place, later, indent, fill):
    pad = " " * indent
    lines = [pad + "let r: [int x 64] = { %s, ... }" % fill]
    if kind[2]:
        lines.append(pad + kind[2])
    items = (kind[3], "r") if place == "before" else ("r", kind[3])
    lines.append(pad + "return (%s, %s, %s)" % (items[0], items[1], later[1]))
    return lines


def source():
    text = [PRELUDE]
    runs = {}
    for i, (func, kind, place, later) in enumerate(rows()):
        name = "%s %s %s %s" % (func, kind[0], place, later[0])
        types = group_types(kind, place)
        group = group_name(func, kind)
        if group not in runs:
            # One function runs the rows of a group, each in locals of its own.
            runs[group] = ["fn run_%s() {" % group.replace("-", "_")]
            if func == "failing":
                runs[group].append("    let z: [int x 64] = { -1, ... }")
        run = runs[group]
        first, second = ("v%d" % i, "a%d" % i)
        if place == "after":
            first, second = second, first
        call = "row_%d(o%d, k%d)" % (i, i, i)
        if func in ("plain", "coroutine"):
            text.append("fn row_%d(o: Holder, k: int) %s {" % (i, types))
            text += body(kind, place, later, 4, "k")
            text.append("}\n")
            if func == "coroutine":
                call = "await co " + call
        elif func == "failing":
            text.append("fn row_%d(o: Holder, k: int) %s !negative {" % (i, types))
            text.append("    if k < 0: throw negative")
            text += body(kind, place, later, 4, "k")
            text.append("}\n")
            defaults = (kind[5], "z") if place == "before" else ("z", kind[5])
            call += " !? (%s, %s, -1)" % defaults
        run.append("    let k%d = %d" % (i, row_number(i)))
        run.append('    let o%d = Holder { s: "prop-%%k%d", b: Box { n: k%d } }' % (i, i, i))
        if func == "closure":
            run.append("    let zero%d = k%d - k%d" % (i, i, i))
            run.append("    let f%d = fn(o: Holder, k: int) %s {" % (i, types))
            run += body(kind, place, later, 8, "k + zero%d" % i)
            run.append("    }")
            call = "f%d(o%d, k%d)" % (i, i, i)
        run.append("    let %s, %s, n%d = %s" % (first, second, i, call))
        run.append("    churn(k%d)" % i)
        run.append("    gc:collect_young()")
        run.append('    report("%s", %s(v%d), a%d[0], a%d[63], n%d)' % (name, kind[4], i, i, i, i))
    for run in runs.values():
        text += run
        text.append("}\n")
    text.append(ROUTES)
    text.append("fn main(args: Array[String]) {")
    text.append("    churn_count = args[1].to_int() !!")
    text.append('    if args[2] == "groups" {')
    text += ['        println("%s")' % g for g in runs]
    text.append('        println("routes")')
    text.append("    }")
    text.append('    if args[2] == "routes": run_routes()')
    for group in runs:
        text.append('    if args[2] == "%s": run_%s()' % (group, group.replace("-", "_")))
    text.append("}")
    return "\n".join(text) + "\n"


def expected():
    lines = []
    for i, (func, kind, place, later) in enumerate(rows()):
        k = row_number(i)
        shown = kind[6].format(k=k, k3=3 * k)
        lines.append("%s %s %s %s: %s %d %d %d" % (func, kind[0], place, later[0], shown, k, k, later[2](k)))
    return "\n".join(lines) + "\n" + ROUTES_EXPECTED


if __name__ == "__main__":
    sys.stdout.write(source() if sys.argv[1] == "source" else expected())
