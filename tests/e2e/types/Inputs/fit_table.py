#!/usr/bin/env python3
# Writes the fit table from the grammar of types: each conversion that changes memory
# (a leaf), inside each form that can hold it, brought by each route to each site where
# a value meets a wanted type. The rows are every pair of the three (form and route at a
# typed `let`, form and site by the direct route, route and site of the plain form),
# for every leaf. This script decides, from the type rule and what can carry it out,
# whether a row is accepted and what it prints, or where and how it is refused:
#
#   fit_table.py OUTDIR
#     OUTDIR/fits.tesk        the accepted rows; each prints "row: values"
#     OUTDIR/fits.expected    what it prints
#     OUTDIR/refused.tesk     the refused rows, one function or global each, and
#     OUTDIR/refused_global_N.tesk a refused global's default, one per program
#     OUTDIR/refused.list     the refused programs
#     OUTDIR/refused.expected "FILE:LINE: MESSAGE" of each refusal, 1-based, in order
#
# A pair that cannot occur is left out where the grammar is written (the reason is in a
# comment there, and `--why` prints each one).
import os
import sys

# --- leaves -----------------------------------------------------------------------
# A leaf is one conversion: a value of `have` where `want` is wanted. Values of a leaf are
# numbered by k: a function multiplies by k, an array counts up from k.


class Leaf:
    def __init__(self, name, have, want, kind):
        self.name, self.have, self.want, self.kind = name, have, want, kind

    def inline(self):
        return self.kind in ("cut", "one")


def fn_sig(args, fails):
    return "(%s)(int)%s" % (", ".join(args), " !x" if fails else "")


class FnLeaf(Leaf):
    # `fn` values that cannot fail, wanted as ones that can: a wrapper of any closure.
    # `args` is ("Mth", "int") for a method value, whose receiver is its first argument.
    def __init__(self, pointer, args=("int",)):
        word = "fnptr" if pointer else "fn"
        name = ("m" if args[0] == "Mth" else "") + word
        super().__init__(name, word + fn_sig(args, False), word + fn_sig(args, True), word)
        self.args = args

    def src(self, k):
        if self.args[0] == "Mth":
            return "mth().go%d" % k
        return ("m%d" % k) if self.kind == "fnptr" else ("mul(%d)" % k)

    def call(self, f):
        receiver = "mth(), " if self.args[0] == "Mth" else ""
        return "%s(%s5) !? -1" % (f, receiver)

    def show(self, k):
        return str(5 * k)


class ArrayLeaf(Leaf):
    # A fixed array: `[int x 3]` cut to `[int x 2]`, or `[int x 1]` taken as itself.
    def __init__(self, name, have_count, want_count):
        super().__init__(name, "[int x %d]" % have_count, "[int x %d]" % want_count, name)
        self.have_count, self.want_count = have_count, want_count

    def src(self, k):
        return "[int x %d]{%s}" % (self.have_count, ", ".join(str(k + i) for i in range(self.have_count)))

    def show(self, k):
        return " ".join(str(k + i) for i in range(self.want_count))


LEAVES = [FnLeaf(False), FnLeaf(True), ArrayLeaf("cut", 3, 2), ArrayLeaf("one", 1, 1)]
METHOD_LEAVES = {"fn": FnLeaf(False, ("Mth", "int")), "fnptr": FnLeaf(True, ("Mth", "int"))}


def display(t):
    # A type as messages print it: the names of a function type's errors are not shown,
    # nor is a coroutine's nullability.
    return t.replace(" !x", "!").replace("?co(", "co(")


# --- forms ------------------------------------------------------------------------
# A form holds a leaf's type: `wrap` gives the form's type of a leaf type (fnarg takes
# the leaf the other way round: its function is called with the leaf's value).

FORMS = ["plain", "nullable", "item", "nested", "multi", "box", "fnres", "fnarg", "co"]


def form_na(form, leaf):
    if form == "nullable" and leaf.inline():
        return "a fixed array is never nullable"
    if form in ("item", "nested") and leaf.kind == "fn":
        return "a fixed array holds no class values, and a closure is one"
    if form == "fnarg" and leaf.inline():
        return "a function takes no inline type"
    return None


def wrap(form, t):
    return {
        "plain": "%s",
        "nullable": "?%s",
        "item": "[%s x 2]",
        "nested": "[[%s x 2] x 2]",
        "multi": "(%s, int)",
        "box": "Box[%s]",
        "fnres": "fn(int)(%s)",
        "fnarg": "fn(%s)(int)",
        "co": "co(%s)",
    }[form] % t


def form_types(form, leaf):
    if form == "fnarg":
        return wrap(form, leaf.want), wrap(form, leaf.have)
    return wrap(form, leaf.have), wrap(form, leaf.want)


# How a form's value reaches a wanted type of the same form: "same" (the memory agrees),
# "step" (fit_value carries it out: the value may be computed), "const" (a function
# pointer is wrapped: only a constant function can be, so it depends on the route),
# "refused" (the type rule refuses it: the difference lies where no step reaches).
def form_fit(form, leaf):
    if leaf.kind == "one":
        return "same"
    if form in ("box", "co"):
        return "refused"
    if leaf.kind == "fnptr":
        return "refused" if form in ("fnres", "fnarg") else "const"
    return "step"


# --- the program ------------------------------------------------------------------


class Program:
    def __init__(self):
        self.top = []      # declarations, in order
        self.lines = []    # whole file, built at the end
        self.seen = set()  # helpers written once
        self.counter = 0
        self.rows = []     # the rows' numbers, in order

    def once(self, key, text):
        if key not in self.seen:
            self.seen.add(key)
            self.top.append(text)

    def uid(self):
        self.counter += 1
        return self.counter


PRELUDE = """class Box[T] {
    v: T
}
class Mth {
    k: int
%(goes)s
}
fn mth() Mth {
    return Mth { k: 1 }
}
fn mul(k: int) fn(int)(int) {
    return fn(n: int) int { return n * k }
}
fn id[T](v: T) T {
    return v
}
%(ms)s
""" % {
    "goes": "\n".join("    fn go%d(n: int) int { return n * %d }" % (k, k) for k in range(1, 13)),
    "ms": "\n".join("fn m%d(n: int) int { return n * %d }" % (k, k) for k in range(1, 13)),
}


def key_of(t):
    out = []
    for c in t:
        out.append(c if c.isalnum() else "_")
    return "".join(out)


def see(prog, t, leaf):
    """A function that shows a value of type t (of the leaf's values) as text; its name.
    Inline types are taken by reference."""
    name = "see_" + key_of(t)
    if name in prog.seen:
        return name
    param = "&" + t if t.startswith("[") else t
    body = None
    if t == leaf.want or t == leaf.have:
        if leaf.inline():
            count = int(t.split(" x ")[1].rstrip("]"))
            body = 'return "%s"' % " ".join("%%{v[%d]}" % i for i in range(count))
        else:
            body = 'return "%%{%s}"' % leaf.call("v")
    elif t.startswith("?"):
        inner = see(prog, t[1:], leaf)
        body = 'if isset(v) { return %s(v) }\n    return "null"' % inner
    elif t.startswith("[") and t.endswith(" x 2]"):
        item = t[1:-len(" x 2]")]
        inner = see(prog, item, leaf)
        body = 'return %s(v[0]) + "," + %s(v[1])' % (inner, inner)
    elif t.startswith("Box["):
        inner = see(prog, t[4:-1], leaf)
        body = "return %s(v.v)" % inner
    elif t.startswith("fn(int)("):
        inner = see(prog, t[len("fn(int)("):-1], leaf)
        body = "let r = v(5)\n    return %s(r)" % inner
    elif t.startswith("fn("):
        arg = t[3:-len(")(int)")]
        given = leaf.src(3)
        body = 'return "%%{v(%s)}"' % given
    elif t.startswith("co("):
        inner = see(prog, t[3:-1], leaf)
        body = "let r = await v\n    return %s(r)" % inner
    else:
        raise ValueError("no view of " + t)
    prog.once(name, "fn %s(v: %s) String {\n    %s\n}" % (name, param, body))
    return name


def form_src(prog, form, leaf, k):
    """An expression of the form's given type, of values numbered from k; it names only
    declarations, so it stands anywhere (a method, a global's default)."""
    have, _ = form_types(form, leaf)
    if form == "plain":
        return leaf.src(k)
    if form == "nullable":
        name = "maybe_%s_%d" % (key_of(leaf.name), k)
        value = "null" if k == 0 else leaf.src(k)
        prog.once(name, "fn %s() %s {\n    return %s\n}" % (name, have, value))
        return name + "()"
    if form == "item":
        return "%s{%s, %s}" % (have, leaf.src(k), leaf.src(k + 1))
    if form == "nested":
        inner = "[%s x 2]" % leaf.have
        return "%s{%s{%s, %s}, %s{%s, %s}}" % (have, inner, leaf.src(k), leaf.src(k + 1), inner, leaf.src(k + 2),
                                              leaf.src(k + 3))
    if form == "multi":
        return "(%s, 7)" % leaf.src(k)
    if form == "box":
        return "%s { v: %s }" % (have, leaf.src(k))
    if form == "fnres":
        name = "res_%s_%d" % (key_of(leaf.name), k)
        prog.once(name, "fn %s() %s {\n    return fn(n: int) %s { return %s }\n}" % (name, have, leaf.have, leaf.src(k)))
        return name + "()"
    if form == "fnarg":
        name = "arg_%s" % key_of(leaf.name)
        prog.once(name, "fn %s() %s {\n    return fn(g: %s) int { return %s }\n}" % (name, have, leaf.want,
                                                                                     leaf.call("g")))
        return name + "()"
    if form == "co":
        name = "cosrc_%s_%d" % (key_of(leaf.name), k)
        prog.once(name, "fn %s() %s {\n    return %s\n}" % (name, leaf.have, leaf.src(k)))
        return "co %s()" % name
    raise ValueError(form)


def form_show(form, leaf, k):
    """What the view of the wanted type prints for the value form_src(k) gave."""
    if form == "plain":
        return leaf.show(k)
    if form == "nullable":
        return "null" if k == 0 else leaf.show(k)
    if form == "item":
        return leaf.show(k) + "," + leaf.show(k + 1)
    if form == "nested":
        return ",".join(leaf.show(k + i) for i in range(4))
    if form == "multi":
        return leaf.show(k) + " 7"
    if form in ("box", "fnres", "co"):
        return leaf.show(k)
    if form == "fnarg":
        return leaf.show(3)
    raise ValueError(form)


def failing_result(t):
    # A function type reads the error names after it as its own: in parentheses, the
    # names that follow are the function's.
    return t if t.startswith("(") else "(%s)" % t


# --- routes -----------------------------------------------------------------------
# A route brings a value of the form's given type to a site: setup lines in the function
# of the site, and the expression the site is given.

ROUTES = ["direct", "to", "vscope", "ternary", "alt", "handler", "match", "generic", "global", "await", "method"]


def route_na(route, form, leaf, have):
    if route == "alt" and (leaf.inline() or form in ("item", "nested", "multi")):
        return "`??` takes a nullable value, and a fixed array or a group is never one"
    if route == "generic" and (leaf.inline() or form in ("item", "nested", "multi")):
        return "a generic function takes its value as an argument, and an argument is no inline type or group"
    if route == "to" and form == "multi":
        return "a `$to` function returns one value"
    if route == "global" and form == "multi":
        return "a global holds one value"
    if route == "method" and leaf.inline():
        return "a method value is a function"
    if route in ("alt", "handler", "match", "generic", "global", "await", "vscope", "ternary") and form == "co":
        # Each holds the coroutine as a value of its own type; the coroutine forms are
        # refused by the rule already at the direct route and a typed `let`.
        return None
    return None


def route_value(prog, route, form, leaf, k, uid, body):
    """The expression a site is given, with its setup appended to `body`; and the value
    number it shows."""
    have, _ = form_types(form, leaf)
    s = form_src(prog, form, leaf, k)
    if route in ("direct", "method"):
        return s, k
    if route == "to":
        prog.top.append("class To_%d {\n    k: int\n    fn conv() %s $to {\n        return %s\n    }\n}" % (uid, have, s))
        body.append("let m_%d = To_%d { k: 1 }" % (uid, uid))
        return "m_%d" % uid, k
    if route == "vscope":
        return "<{ return %s }" % s, k
    if route == "ternary":
        other = form_src(prog, form, leaf, k + 1) if form != "nullable" else form_src(prog, form, leaf, 0)
        pick = uid % 2 == 0
        body.append("let c_%d = %s" % (uid, "true" if pick else "false"))
        return "c_%d ? %s : %s" % (uid, s, other), (k if pick else (k + 1 if form != "nullable" else 0))
    if route == "alt":
        body.append("let n_%d: %s = null" % (uid, have if have.startswith("?") else "?" + have))
        return "n_%d ?? %s" % (uid, s), k
    if route == "handler":
        prog.top.append("fn fail_%d() %s !bad {\n    throw bad\n}" % (uid, failing_result(have)))
        return "fail_%d() !? %s" % (uid, s), k
    if route == "match":
        other = form_src(prog, form, leaf, k + 1) if form != "nullable" else form_src(prog, form, leaf, 0)
        body.append("let k_%d = 1" % uid)
        return "match k_%d : %s { 1 => %s default => %s }" % (uid, have, s, other), k
    if route == "generic":
        return "id[%s](%s)" % (have, s), k
    if route == "global":
        prog.top.append("global g_%d: %s (%s)" % (uid, have, s))
        return "g_%d" % uid, k
    if route == "await":
        prog.top.append("fn aw_%d() %s {\n    return %s\n}" % (uid, have, s))
        return "await co aw_%d()" % uid, k
    raise ValueError(route)


# Whether a route gives the constant function a wrapper needs (for the forms whose
# function pointers are wrapped): through copies, `?:`, a value scope's returns and a
# `$to` function read for the wanted type; a fixed array literal's items only directly
# or through `$to`; a group's items only directly. Everything else is a value computed
# at run time (a local, a global, a call's result, a join of those).
def route_keeps_constant(route, form):
    if form == "nullable":
        return False  # its values come from a call
    if form == "plain":
        return route in ("direct", "to", "vscope", "ternary", "method")
    if form in ("item", "nested"):
        return route in ("direct", "to", "method")
    if form == "multi":
        return route in ("direct", "method")
    return True


def route_setup_free(route):
    return route in ("direct", "vscope", "handler", "generic", "global", "await", "method")


# --- sites ------------------------------------------------------------------------
# A site puts the value it is given into a place of the wanted type; the row then
# shows what the place holds.

SITES = ["let", "let_nullable", "assign", "object", "prop_assign", "ret", "ret_fail", "closure_ret", "co_ret",
         "vscope_ret", "handler_site", "match_site", "ternary_site", "alt_site", "arg", "default_arg", "array_lit",
         "global_default", "prop_default", "index_set", "op_arg"]

MULTI_SITES = ("ret", "ret_fail", "closure_ret", "co_ret", "vscope_ret", "match_site")


def pointer_sized(t):
    return t.startswith(("?", "fn", "Box[", "co"))


def site_na(site, form, leaf, want):
    inline = want.startswith("[")
    if form == "multi" and site not in MULTI_SITES:
        return "a group is no value of a local, a property, an argument or an array"
    if site in ("let_nullable", "alt_site") and not pointer_sized(want):
        return "a fixed array is never nullable"
    if site in ("arg", "default_arg", "index_set", "op_arg") and inline:
        return "a function takes no inline type"
    if site == "array_lit" and (want.startswith(("fn(", "Box[", "co", "?fn(")) or form in ("fnres", "fnarg")):
        return "a fixed array holds no class values, and closures, objects and coroutines are"
    return None


def zero(prog, want, leaf):
    """A call that gives a value of exactly the wanted type."""
    name = "zero_" + key_of(want)
    if name not in prog.seen:
        def build(t):
            if t == leaf.want:
                if leaf.inline():
                    return "%s{%s}" % (t, ", ".join("0" for _ in range(leaf.want_count)))
                return leaf.src(1)
            if t.startswith("?"):
                return "null"
            if t.startswith("[") and t.endswith(" x 2]"):
                item = t[1:-len(" x 2]")]
                return "%s{%s, %s}" % (t, build(item), build(item))
            if t.startswith("("):
                return "(%s, 7)" % build(t[1:-len(", int)")])
            if t.startswith("Box["):
                return "%s { v: %s }" % (t, build(t[4:-1]))
            if t.startswith("fn(int)("):
                inner = t[len("fn(int)("):-1]
                return "fn(n: int) %s { return %s }" % (inner, build(inner))
            if t.startswith("fn("):
                return "fn(g: %s) int { return 0 }" % t[3:-len(")(int)")]
            if t.startswith("co("):
                inner = t[3:-1]
                return "co %s()" % zero(prog, inner, leaf)[:-2]
            raise ValueError("no zero of " + t)
        prog.once(name, "fn %s() %s {\n    return %s\n}" % (name, want, build(want)))
    return name + "()"


def holder(prog, want):
    name = "Hold_" + key_of(want)
    prog.once(name, "class %s {\n    v: %s\n}" % (name, want))
    return name


MARK = "  // @row"


def site_row(prog, site, form, leaf, want, value, setup, uid, name, view):
    """The body of the row's function, whose line with the value carries MARK; top-level
    declarations go to prog.top (the one holding the value carries MARK)."""
    multi = form == "multi"
    body = []

    def show(place):
        if multi:
            body.append("let r1, r2 = %s" % place)
            body.append('println("%s: " + %s(r1) + " %%r2")' % (name, view))
        else:
            body.append("let r = %s" % place)
            body.append('println("%s: " + %s(r))' % (name, view))

    def show_place(place):
        body.append('println("%s: " + %s(%s))' % (name, view, place))

    def fn_with_return(head):
        lines = [head + " {"] + ["    " + s for s in setup] + ["    return %s%s" % (value, MARK), "}"]
        prog.top.append("\n".join(lines))

    if site == "let":
        body += setup + ["let w: %s = %s%s" % (want, value, MARK)]
        show_place("w")
    elif site == "let_nullable":
        wanted = want if want.startswith("?") else "?" + want
        body += setup + ["let w: %s = %s%s" % (wanted, value, MARK)]
        show_place("w")
    elif site == "assign":
        body += ["let w: %s = %s" % (want, zero(prog, want, leaf))] + setup + ["w = %s%s" % (value, MARK)]
        show_place("w")
    elif site == "object":
        body += setup + ["let h = %s { v: %s }%s" % (holder(prog, want), value, MARK)]
        show_place("h.v")
    elif site == "prop_assign":
        body += ["let h = %s { v: %s }" % (holder(prog, want), zero(prog, want, leaf))] + setup
        body += ["h.v = %s%s" % (value, MARK)]
        show_place("h.v")
    elif site == "ret":
        fn_with_return("fn ret_%d() %s" % (uid, want))
        show("ret_%d()" % uid)
    elif site == "ret_fail":
        fn_with_return("fn retf_%d() %s !bad" % (uid, failing_result(want)))
        show("retf_%d() !!" % uid)
    elif site == "closure_ret":
        body += ["let f = fn() %s {" % want] + ["    " + s for s in setup] + ["    return %s%s" % (value, MARK), "}"]
        show("f()")
    elif site == "co_ret":
        fn_with_return("fn cor_%d() %s" % (uid, want))
        show("await co cor_%d()" % uid)
    elif site == "vscope_ret":
        body += setup + ["let never = false"]
        show("<{ if never { return %s } return %s }%s" % (zero(prog, want, leaf), value, MARK))
    elif site == "handler_site":
        prog.top.append("fn failw_%d() %s !bad {\n    throw bad\n}" % (uid, failing_result(want)))
        body += setup
        show("failw_%d() !? %s%s" % (uid, value, MARK))
    elif site == "match_site":
        body += setup + ["let kk = 1"]
        show("match kk : %s { 1 => %s default => %s }%s" % (want, value, zero(prog, want, leaf), MARK))
    elif site == "ternary_site":
        body += setup + ["let cc = false", "let z = %s" % zero(prog, want, leaf)]
        show("cc ? z : (%s)%s" % (value, MARK))
    elif site == "alt_site":
        body += setup + ["let n: %s = null" % (want if want.startswith("?") else "?" + want)]
        show("n ?? (%s)%s" % (value, MARK))
    elif site == "arg":
        take = "take_" + key_of(want)
        prog.once(take, "fn %s(v: %s) String {\n    return %s(v)\n}" % (take, want, view))
        body += setup + ["let s = %s(%s)%s" % (take, value, MARK), 'println("%s: " + s)' % name]
    elif site == "default_arg":
        prog.top.append("fn dflt_%d(v: %s (%s)) String {%s\n    return %s(v)\n}" % (uid, want, value, MARK, view))
        body += ["let s = dflt_%d()" % uid, 'println("%s: " + s)' % name]
    elif site == "array_lit":
        body += setup + ["let a = [%s x 2]{%s, %s}%s" % (want, value, zero(prog, want, leaf), MARK)]
        show_place("a[0]")
    elif site == "global_default":
        prog.top.append("global gd_%d: %s (%s)%s" % (uid, want, value, MARK))
        show_place("gd_%d" % uid)
    elif site == "prop_default":
        prog.top.append("class PD_%d {\n    k: int\n    v: %s (%s)%s\n}" % (uid, want, value, MARK))
        body += ["let h = PD_%d { k: 0 }" % uid]
        show_place("h.v")
    elif site == "index_set":
        cls = "Ix_" + key_of(want)
        prog.once(cls, "class %s {\n    v: %s\n    fn get(i: int) %s $offset {\n        return this.v\n    }\n"
                       "    fn set(i: int, v: %s) $offset_assign {\n        this.v = v\n    }\n}" % (cls, want, want, want))
        body += ["let x = %s { v: %s }" % (cls, zero(prog, want, leaf))] + setup + ["x[0] = %s%s" % (value, MARK)]
        show_place("x.v")
    elif site == "op_arg":
        cls = "Op_" + key_of(want)
        prog.once(cls, "class %s {\n    k: int\n    fn add(v: %s) String $add {\n        return %s(v)\n    }\n}"
                  % (cls, want, view))
        body += ["let o = %s { k: 0 }" % cls] + setup + ["let s = o + (%s)%s" % (value, MARK), 'println("%s: " + s)' % name]
    else:
        raise ValueError(site)
    return body


# --- rows -------------------------------------------------------------------------


def decide(leaf, form, route, site):
    """('na', why) or (leaf, have, want, verdict) with verdict 'ok' or ('refused', have
    text, want text) as the message names them (the site's want for a nullable site)."""
    if route == "method":
        if leaf.inline():
            return "na", route_na(route, form, leaf, None)
        leaf = METHOD_LEAVES[leaf.kind]
    have, want = form_types(form, leaf)
    why = form_na(form, leaf) or route_na(route, form, leaf, have) or site_na(site, form, leaf, want)
    if site == "let_nullable" and not want.startswith("?"):
        want = "?" + want
    if not why and site == "op_arg" and route == "method" and leaf.kind == "fn":
        why = "an operator finds its function by the right operand's own type: no closure is made for it there"
    if not why and site in ("default_arg", "global_default", "prop_default") and not route_setup_free(route):
        why = "a default is read alone, with no statements before it"
    if why:
        return "na", why
    fit = form_fit(form, leaf)
    given = "To_%d" if route == "to" else have
    # `??` wants its alternative as the left side's type, which is nullable.
    wanted = "?" + want if site == "alt_site" and not want.startswith("?") else want
    if site == "ternary_site" and (fit != "same" or route == "to"):
        # The two branches of `?:` must accept each other, and neither converts: a `$to`
        # value is still its object, a method value still its function pointer.
        if route == "to" or fit == "refused":
            return leaf, have, want, ("refused", given, want)
        if route == "method" and form == "plain" and leaf.kind == "fn":
            return leaf, have, want, ("refused", have.replace("fn(", "fnptr(", 1), want)
        return leaf, have, want, ("refused", want, have)
    if fit == "refused":
        if site == "op_arg":
            # An operator finds no function for a right operand its parameter refuses.
            return leaf, have, want, ("math", "Op_" + key_of(want), given)
        return leaf, have, want, ("refused", given, wanted)
    if fit == "const" and not route_keeps_constant(route, form):
        return leaf, have, want, ("refused", have, wanted)
    return leaf, have, want, "ok"


def rows():
    seen = set()
    out = []
    for leaf in LEAVES:
        combos = [(f, r, "let") for f in FORMS for r in ROUTES]
        combos += [(f, "direct", s) for f in FORMS for s in SITES]
        combos += [("plain", r, s) for r in ROUTES for s in SITES]
        for form, route, site in combos:
            key = (leaf.name, form, route, site)
            if key in seen:
                continue
            seen.add(key)
            out.append((leaf, form, route, site))
    return out


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--why":
        for leaf, form, route, site in rows():
            d = decide(leaf, form, route, site)
            if d[0] == "na":
                print("%s %s %s %s: %s" % (leaf.name, form, route, site, d[1]))
        return
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    ok_prog, bad_prog = Program(), Program()
    ok_rows, ok_expected = [], []
    bad_rows = []  # (program stem, program, message)
    alone = []     # refused rows in programs of their own
    for leaf, form, route, site in rows():
        d = decide(leaf, form, route, site)
        if d[0] == "na":
            continue
        row_leaf, have, want, verdict = d
        refused = verdict != "ok"
        prog = bad_prog if refused else ok_prog
        stem = "refused"
        if refused and site == "global_default":
            # The defaults of globals are read by one function, which stops at the first
            # that does not fit: each such row is a program of its own.
            prog = Program()
            prog.counter = bad_prog.counter + 1000 * (len(alone) + 1)
            stem = "refused_global_%d" % (len(alone) + 1)
            alone.append((stem, prog))
        uid = prog.uid()
        name = "%s_%s_%s_%s" % (leaf.name, form, route, site)
        k = 2 + uid % 7
        if form == "nullable" and uid % 4 == 0:
            k = 0
        setup = []
        value, shown = route_value(prog, route, form, row_leaf, k, uid, setup)
        view_type = row_leaf.want if form == "multi" else want
        view = see(prog, view_type, row_leaf)
        body = site_row(prog, site, form, row_leaf, want, value, setup, uid, name, view)
        prog.top.append("fn row_%d() {\n%s\n}" % (uid, "\n".join("    " + b for b in body)))
        prog.rows.append(uid)
        if refused:
            what, given, wanted = verdict
            if given == "To_%d":
                given = given % uid
            if what == "math":
                msg = "Cannot do math operations on types: '%s' <> '%s'" % (given, display(wanted))
            else:
                msg = "Incompatible types. Passing a '%s' value to a '%s' type" % (display(given), display(wanted))
            bad_rows.append((stem, msg))
        else:
            ok_rows.append(uid)
            ok_expected.append("%s: %s" % (name, form_show(form, row_leaf, shown)))
    ok_prog.top.append("fn main() {\n%s\n}" % "\n".join("    row_%d()" % u for u in ok_rows))
    write(out_dir, "fits", ok_prog)
    with open(os.path.join(out_dir, "fits.expected"), "w") as f:
        f.write("\n".join(ok_expected) + "\n")
    # Each refused row's value stands on the line that carries a mark; the rows of one
    # program are in the order of their marks.
    found = []
    for stem, prog in [("refused", bad_prog)] + alone:
        # main calls every row, so that a build from the command line reads the defaults
        # of their globals too (it reads only those of the globals the program uses).
        prog.top.append("fn main() {\n%s\n}" % "\n".join("    row_%d()" % u for u in prog.rows))
        marks = write(out_dir, stem, prog)
        messages = [msg for s, msg in bad_rows if s == stem]
        if len(marks) != len(messages):
            raise SystemExit("%s: marks and refusals disagree: %d, %d" % (stem, len(marks), len(messages)))
        found += [(stem, line, msg) for line, msg in zip(marks, messages)]
    with open(os.path.join(out_dir, "refused.expected"), "w") as f:
        for stem, line, msg in sorted(found):
            f.write("%s.tesk:%d: %s\n" % (stem, line, msg))
    with open(os.path.join(out_dir, "refused.list"), "w") as f:
        f.write("\n".join(os.path.join(out_dir, stem + ".tesk") for stem, _ in [("refused", bad_prog)] + alone) + "\n")


def write(out_dir, stem, prog):
    """Writes the program; the 1-based lines that carried a mark, which is dropped."""
    text = PRELUDE + "\n".join(prog.top) + "\n"
    lines = text.split("\n")
    marks = [i + 1 for i, line in enumerate(lines) if line.endswith(MARK)]
    text = "\n".join(line[:-len(MARK)] if line.endswith(MARK) else line for line in lines)
    with open(os.path.join(out_dir, stem + ".tesk"), "w") as f:
        f.write(text)
    return marks


main()
