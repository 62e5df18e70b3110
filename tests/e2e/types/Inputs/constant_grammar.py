#!/usr/bin/env python3
# The constant table: integer constants from their own grammar, at every place a constant
# can stand. A row of the grid is a form of the constant (a decimal, hex, character or
# negative literal, a sum, difference, product, left or right shift of literals, a
# character plus or minus a number, a `value` name, an enum item, compared with a
# variable), its exact value (0, 1 and the edges of every integer type: 2^(b-1)-1,
# 2^(b-1), 2^b-1, -1, -2^(b-1), -2^(b-1)-1 for b in 8 16 32 64; 97 for the character;
# 2^64, beyond every type), the integer type around it, the site: a typed `let`, an
# assignment, a compound assignment, an argument, a result, a property's default, a
# global's default, an item of a fixed-array literal, an argument's default, the first
# item of a group result, an enum item, either side of each comparison and of each
# arithmetic, shift and bit operator (beside a variable of the type), an index; and at
# the sites that are typed places, the route the constant takes there: itself, a `!?`
# handler's value (one, or the first of a group), a case of a `match` (taken, or the
# default taken), either arm of `?:` beside a constant or beside a global of the route's
# inner type, a value scope's return (on one line, on a line of its own, or after a
# return of such a global), a `?:` in a value scope and a match in a `?:`. Every pair
# of values of two of these dimensions (the operator is a fifth, the route a sixth and
# its inner type a seventh) is in some row: rows are picked greedily, each covering as
# many new pairs as it can. Then come the cases named one by one: folds beyond and
# within a hint, the type two constants meet in, zero divisors, negative and long
# shifts, `>>` of negative constants in each width, folds that leave the range on the
# way, octal and `_`, `match` cases, enum items without a value, `size_of` and
# `$length`, the smallest value divided by -1, expressions of locals and constants,
# run-time values stored at a typed `let`, the type of each route where no place gives
# a hint, two constant arms, and which of several refused constants a place names and
# at which line.
#
# What a row means is computed here with Python's integers, from the language's rules:
# - a constant has an exact value in [-2^63, 2^64-1] ("Number too large" beyond, also
#   on the way through a fold; a negative literal stops above -2^63) and a type: the
#   first of the place's hint and (for a fold) the type its two operands meet in that
#   holds the value, else `int`, else `uint`; a character literal is always a `u8`;
# - the right operand of an operator is read with the left one's type as its hint; a
#   fold is exact (`/` truncates, `%` takes the dividend's sign, `>>` of a negative value
#   shifts its pattern in the width the operands meet in, zero-filled);
# - a place takes a constant when its type holds the value, and refuses it naming the
#   constant's type otherwise; a `value` name is read again at each use, with the use's
#   hint, and what is wrong inside its expression is reported at its declaration;
# - a negative constant refused by an unsigned type U (not an enum) of b bits, from
#   -2^(b-1) up, is told the same bits: ". A 'U' holds no negative number: write M
#   (0xHEX) for the bits of N", M = 2^b + N, HEX its b/4 digits in groups of four;
# - a route hands on the constants it may turn out to be (its leaves), and a value it
#   computes: a handler's value (read with the call's result type as hint, which must
#   hold it), the cases of a match (read with the statement's hint, the match's type
#   must hold them, and its refusal names the constant), both arms of `?:` (the else
#   arm read with the then arm's type as hint), every return of a value scope (its type
#   is the first's, which must hold the later ones). A constant arm of `?:` beside a
#   computed one meets it as an operand does; two constant arms of two types take the
#   first of them that holds both, else meet in their common type, each cast to it where
#   it holds the constant; arms of two types are refused. At a place of another type than the
#   route's, the first leaf the place cannot hold refuses the route's type, at the line
#   of that leaf; else the place takes constants only, or a computed value not wider;
# - beside a variable of type T a constant takes T when T holds it; otherwise both meet
#   in a common type (an unsigned side below 8 bytes counts double beside a signed one),
#   which must hold the constant and every value of T, or the operation is refused; the
#   operation then runs in that type (wrapping, `>>` zero-filled, a shift count taken
#   modulo 64 and a count of the width or more giving 0 below 64 bits), and a typed
#   place takes its result when not narrower; a compound assignment's constant must
#   fit the variable's type, into which the result goes, or it is named;
# - a comparison of a constant with a variable, or a `match` case, is the comparison of
#   their values.
#
#   constant_grammar.py OUTDIR   writes OUTDIR/values.tesk and values.expected (the
#                                accepted rows, each printing "rN VALUE:TYPE"), the
#                                refused rows as OUTDIR/refused*.tesk (one refused global
#                                per program: the defaults of globals stop at the
#                                first), their list refused.list and refused.expected
#                                ("FILE:LINE: MESSAGE", as Inputs/refusals_lsp.py prints)
#   constant_grammar.py --why    lists the combinations that cannot occur, and why
#   constant_grammar.py --rows   lists every row, its program text and what it means
import os
import sys


# --- types ---------------------------------------------------------------------------
class Ty:
    def __init__(self, name, bits, signed):
        self.name, self.bits, self.signed = name, bits, signed
        self.lo = -(1 << (bits - 1)) if signed else 0
        self.hi = (1 << (bits - 1)) - 1 if signed else (1 << bits) - 1

    def holds(self, v):
        return self.lo <= v <= self.hi

    def shape(self):
        return (self.bits, self.signed)

    def short(self):
        return "%s%d" % ("i" if self.signed else "u", self.bits)

    def __repr__(self):
        return self.name


I8, I16, I32, I64 = Ty("i8", 8, True), Ty("i16", 16, True), Ty("i32", 32, True), Ty("i64", 64, True)
U8, U16, U32, U64 = Ty("u8", 8, False), Ty("u16", 16, False), Ty("u32", 32, False), Ty("u64", 64, False)
INT, UINT = Ty("int", 64, True), Ty("uint", 64, False)
TYPES = [I8, I16, I32, I64, U8, U16, U32, U64, INT, UINT]
BY_NAME = {t.name: t for t in TYPES}
STD = {(t.bits, t.signed): t for t in (I8, I16, I32, I64, U8, U16, U32, U64)}
MIN64, MAX64 = -(1 << 63), (1 << 64) - 1


def wrap(t, v):
    v &= (1 << t.bits) - 1
    return v - (1 << t.bits) if t.signed and v >> (t.bits - 1) else v


def constant_type(v, *cands):
    for c in cands:
        if c is not None and c.holds(v):
            return c
    return INT if INT.holds(v) else UINT


def common(a, b):
    """The type two number operands meet in (the left one's own type first)."""
    signed = a.signed or b.signed

    def size(t):
        n = t.bits // 8
        return n * 2 if signed and not t.signed and n < 8 else n

    m = max(size(a), size(b))
    for t in (a, b):
        if t.shape() == (m * 8, signed):
            return t
    return STD[(m * 8, signed)]


def holds_all(c, t):
    return c.lo <= t.lo and t.hi <= c.hi


def accepts(place, t):
    """A run-time value of type t stored into a place of type `place`: the same shape, a
    smaller size, or the same size and the other signedness."""
    return t.bits <= place.bits


# --- refusals ------------------------------------------------------------------------
TOO_LARGE = "Number too large"
DIV_ZERO = "Division by zero"


def same_bits(v, t):
    """What follows a refusal of the constant v by the type t: for a negative v that an
    unsigned t cannot hold, the number and the hex literal of the same bits."""
    if v is None or v >= 0 or t.signed or v < -(1 << (t.bits - 1)):
        return ""
    m = (1 << t.bits) + v
    digits = "%0*X" % (t.bits // 4, m)
    groups = [digits[max(0, i - 4):i] for i in range(len(digits), 0, -4)][::-1]
    return ". A '%s' holds no negative number: write %d (0x%s) for the bits of %d" % (
        t.name, m, "_".join(groups), v)


def incompatible(k, t, v=None, item=None):
    """A value of type k refused by the type t; v is the constant refused, if one is, and
    item the integer type that refuses it where t is a group."""
    return "Incompatible types. Passing a '%s' value to a '%s' type%s" % (k.name, t.name, same_bits(v, item or t))


def not_fit(v, t):
    return "The constant %d does not fit the type '%s'%s" % (v, t.name, same_bits(v, t))


class Refused(Exception):
    def __init__(self, message, at="row"):
        super().__init__(message)
        self.message, self.at = message, at


# --- constants: written forms and their values ------------------------------------------
class Lit:
    def __init__(self, v, hexa=False, neg=False, octal=False, spelled=None):
        self.v, self.hexa, self.neg, self.octal, self.spelled = v, hexa, neg, octal, spelled

    def text(self):
        if self.spelled:
            return self.spelled
        if self.hexa:
            return "0x%X" % self.v
        if self.octal:
            return "0c%o" % self.v
        if self.neg:
            return "-%d" % -self.v
        return "%d" % self.v

    def eval(self, hint):
        if self.neg and self.v <= MIN64 or self.v > MAX64:
            raise Refused(TOO_LARGE)
        return self.v, constant_type(self.v, hint)


class Char:
    def __init__(self, c):
        self.c = c

    def text(self):
        return "'%s'" % self.c

    def eval(self, hint):
        return ord(self.c), U8


def fold(op, a, b, c):
    if op == "+":
        return a + b
    if op == "-":
        return a - b
    if op == "*":
        return a * b
    if op in "/%":
        if b == 0:
            raise Refused(DIV_ZERO)
        q = abs(a) // abs(b)
        q = -q if (a < 0) != (b < 0) else q
        return q if op == "/" else a - b * q
    if op in ("<<", ">>"):
        if b < 0:
            raise Refused("Negative shift count: %d" % b)
        if op == "<<":
            if a == 0:
                return 0
            if b >= 64:
                raise Refused(TOO_LARGE)
            return a << b
        if a >= 0:
            return a >> b
        assert a + (1 << c.bits) >= 0
        return (a + (1 << c.bits)) >> b
    if op == "&":
        return a & b
    if op == "|":
        return a | b
    if op == "^":
        return a ^ b
    raise ValueError(op)


class Bin:
    def __init__(self, op, l, r):
        self.op, self.l, self.r = op, l, r

    def text(self):
        return "%s %s %s" % (self.l.text(), self.op, self.r.text())

    def eval(self, hint):
        a, ta = self.l.eval(hint)
        b, tb = self.r.eval(ta)
        c = common(ta, tb)
        v = fold(self.op, a, b, c)
        if not MIN64 <= v <= MAX64:
            raise Refused(TOO_LARGE)
        return v, constant_type(v, hint, c)


class Paren:
    def __init__(self, x):
        self.x = x

    def text(self):
        return "(%s)" % self.x.text()

    def eval(self, hint):
        return self.x.eval(hint)


class ValueName:
    """`value NAME (expr)`: the expression is read again at each use, with the use's
    hint; what is wrong inside it is reported at the declaration."""

    def __init__(self, name, x):
        self.name, self.x = name, x

    def text(self):
        return self.name

    def decl(self):
        return "value %s (%s)" % (self.name, self.x.text())

    def eval(self, hint):
        try:
            return self.x.eval(hint)
        except Refused as e:
            raise Refused(e.message, "decl")


class EnumItem:
    """An item of `enum NAME: ITEM { a (literal) }`."""

    def __init__(self, name, item, x):
        self.name, self.item, self.x = name, item, x

    def text(self):
        return self.name + ".a"

    def decl(self):
        return "enum %s: %s { a (%s) }" % (self.name, self.item.name, self.x.text())

    def eval(self, hint):
        try:
            v, k = self.x.eval(self.item)
        except Refused as e:
            raise Refused(e.message, "decl")
        if not self.item.holds(v):
            raise Refused(incompatible(k, self.item), "decl")
        return v, self.item


class PlainItem:
    """Item i of `enum NAME { a b c }`: items written without a value count from 0."""

    def __init__(self, name, i):
        self.name, self.i = name, i

    def text(self):
        return "%s.%s" % (self.name, "abc"[self.i])

    def decl(self):
        return "enum %s { a b c }" % self.name

    def eval(self, hint):
        return self.i, constant_type(self.i, hint)


class SizeOf:
    def __init__(self, text, size):
        self.t, self.size = text, size

    def text(self):
        return "size_of(%s)" % self.t

    def eval(self, hint):
        return self.size, constant_type(self.size, hint)


class Length:
    """`a.$length` of an array of n items (the row declares the array)."""

    def __init__(self, name, n):
        self.name, self.n = name, n

    def text(self):
        return self.name + ".$length"

    def eval(self, hint):
        return self.n, constant_type(self.n, hint)


class Var:
    """A local of type t that holds v: no constant."""

    def __init__(self, name, t, v):
        self.name, self.t, self.v = name, t, v

    def text(self):
        return self.name


def nodes(x):
    yield x
    for sub in (getattr(x, "l", None), getattr(x, "r", None), getattr(x, "x", None)):
        if sub is not None and not isinstance(x, (ValueName, EnumItem)):
            yield from nodes(sub)


def mixed(x, hint):
    """(value, type, whether a constant) of an expression of constants and locals."""
    if isinstance(x, Var):
        return x.v, x.t, False
    if isinstance(x, Paren):
        return mixed(x.x, hint)
    if isinstance(x, Bin) and any(isinstance(s, Var) for s in nodes(x)):
        a, ta, ca = mixed(x.l, hint)
        b, tb, cb = mixed(x.r, ta)
        if x.op in COMPARE_OPS:
            return compare(x.op, a, b), None, False
        if ca:
            c = meet_constant(tb, a, ta)
        elif cb:
            c = meet_constant(ta, b, tb)
        else:
            c = common(ta, tb)
        return rt(x.op, c, wrap(c, a), wrap(c, b)), c, False
    v, k = x.eval(hint)
    return v, k, True


def declarations(x):
    """The top-level declarations a constant's text needs."""
    if isinstance(x, (ValueName, EnumItem, PlainItem)):
        return [x.decl()]
    if isinstance(x, Bin):
        return declarations(x.l) + declarations(x.r)
    if isinstance(x, Paren):
        return declarations(x.x)
    return []


def literal(v):
    """v as a literal, or the difference that writes -2^63."""
    if v == MIN64:
        return Bin("-", Lit(v + 1, neg=True), Lit(1))
    return Lit(v, neg=v < 0)


FORMS = ["decimal", "hex", "char", "negative", "sum", "difference", "product", "shl", "shr",
         "char_arith", "value", "enum"]
B = [8, 16, 32, 64]
VALUES = sorted({0, 1, 97, 1 << 64} | {v for b in B for v in (
    (1 << (b - 1)) - 1, 1 << (b - 1), (1 << b) - 1, -1, -(1 << (b - 1)), -(1 << (b - 1)) - 1)})


def form_why(form, v):
    if form in ("decimal", "hex") and v < 0:
        return "a %s literal has no sign: negative values are the negative literal's" % form
    if form == "negative" and v > 0:
        return "a negative literal is not above 0"
    if form == "char" and v != 97:
        return "a character literal is one byte written between quotes: 97 ('a') is the one value here spelled without raw control bytes"
    if form == "shr" and v < 0:
        return "a right shift of constants is never negative"
    return None


def smallest_prime_factor(n):
    p = 2
    while p * p <= n:
        if n % p == 0:
            return p
        p += 1 if p == 2 else 2
    return n


def form_of(form, v, tag):
    """The constant of value v written in the form (tag names its declarations)."""
    if form == "decimal":
        return Lit(v)
    if form == "hex":
        return Lit(v, hexa=True)
    if form == "char":
        return Char(chr(v))
    if form == "negative":
        return Lit(v, neg=True)
    if form == "sum":
        # Two halves: both of one sign, each smaller than the sum.
        return Bin("+", literal(v - v // 2), literal(v // 2))
    if form == "difference":
        if v + 1 <= MAX64:
            return Bin("-", literal(v + 1), Lit(1))
        return Bin("-", literal(v - 1), Lit(-1, neg=True))
    if form == "product":
        if v in (0, 1, -1):
            return Bin("*", literal(v), Lit(1))
        p = smallest_prime_factor(abs(v))
        return Bin("*", literal(v // p), Lit(p))
    if form == "shl":
        if v == 0:
            return Bin("<<", Lit(0), Lit(64))
        k = 0
        while v % (1 << (k + 1)) == 0:
            k += 1
        return Bin("<<", literal(v >> k), Lit(k))
    if form == "shr":
        if 2 * v + 1 <= MAX64:
            return Bin(">>", Lit(2 * v + 1), Lit(1))
        if v <= MAX64:
            return Bin(">>", Lit(v), Lit(0))
        return Bin(">>", Lit(2 * v), Lit(1))
    if form == "char_arith":
        return Bin("+", Char("a"), Lit(v - 97)) if v >= 97 else Bin("-", Char("a"), Lit(97 - v))
    if form == "value":
        # Every other name holds a sum, read with the hint of each use.
        return ValueName("K" + tag, form_of("sum", v, tag) if int(tag) % 2 else literal(v))
    if form == "enum":
        # The item type: one of the types that hold the value, by the tag.
        fit = [t for t in TYPES if t.holds(v)] or [UINT if v > 0 else INT]
        return EnumItem("K" + tag, fit[sum(map(ord, tag)) % len(fit)], literal(v))
    raise ValueError(form)


# --- sites ---------------------------------------------------------------------------
# The places a value of an integer type goes to: all but an enum's item take a route.
ROUTE_SITES = ["let", "assign", "argument", "return", "property", "global", "array_item", "default_arg",
               "group_return"]
PLACES = ROUTE_SITES + ["enum_item"]
SITES = PLACES + ["compound", "compare_left", "compare_right", "arith_left", "arith_right", "index"]
COMPOUND_OPS = ["+", "-", "*", "/", "%", "&", "|", "^"]
COMPARE_OPS = ["==", "!=", "<", "<=", ">", ">="]
ARITH_OPS = ["+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>"]
OPS = ["none"] + ARITH_OPS + COMPARE_OPS
# The ways from the constant to its place: `plain` is the constant itself; the others
# hand it on through a handler's value (`fail_T` fails, so the handler's value is what
# arrives; `failg_T` gives a group), a case of a match over `num(1)` (the case or the
# default taken), either arm of `?:` beside a constant 0 or a global of the inner type
# (`flag(b)` is b, read at run time), a value scope (on one line, on three: its return
# on a line of its own, or after a return of a global of the inner type), and two
# nestings. The routes marked here have an inner type T: the call's result, the match's
# type, the global's type.
ROUTES = ["plain", "handler", "handler_group", "match_case", "match_default", "ternary_then", "ternary_else",
          "ternary_var", "ternary_var_else", "vscope", "vscope_lines", "vscope_second", "nest_vscope_ternary",
          "nest_ternary_match"]
INNER_ROUTES = ["handler", "handler_group", "match_case", "match_default", "ternary_var", "ternary_var_else",
                "vscope_second", "nest_ternary_match"]
INNERS = ["none"] + [t.name for t in TYPES]


def ops_of(site):
    if site == "compound":
        return COMPOUND_OPS
    if site.startswith("compare"):
        return COMPARE_OPS
    if site.startswith("arith"):
        return ARITH_OPS
    return ["none"]


def why_not(form=None, value=None, type_=None, site=None, op=None, route=None, inner=None):
    """Why the (partial) combination cannot occur, or None."""
    if form is not None and value is not None:
        w = form_why(form, value)
        if w:
            return w
    routed = route not in (None, "plain") or inner not in (None, "none")
    operator = site in ("compound", "index") or (site or "").startswith(("compare", "arith"))
    if routed and (op not in (None, "none") or operator):
        return "an operator reads a route's value as a computed value: a route is a way to a typed place"
    if routed and form == "enum":
        return "an enum item is only compared, and an operand is no route's place"
    if routed and site == "enum_item":
        return "an enum item's value is a constant expression, which no route is"
    if route == "handler_group" and site not in (None, "group_return"):
        return "a handler's group goes to a place of a group: a function's group result"
    if route is not None and inner is not None and (inner != "none") != (route in INNER_ROUTES):
        return "the route %s has %s inner type" % (route, "an" if route in INNER_ROUTES else "no")
    if form == "enum" and site is not None and not site.startswith("compare"):
        return "an enum item is no integer: it is compared (an item's own value is the enum_item site)"
    if site is not None and op is not None and op not in ops_of(site):
        return "the site %s has no operator %s" % (site, op)
    if site == "index" and value is not None and not 0 <= value <= 255:
        return "not an index of the 256-item tables"
    if site in ("compound", "arith_right") and op in ("/", "%") and value == 0:
        return "a zero divisor beside a variable is the run-time panic's"
    return None


def rt(op, c, a, b):
    """a op b in type c at run time."""
    w = c.bits
    if op in "+-*":
        return wrap(c, a + b if op == "+" else a - b if op == "-" else a * b)
    if op in "/%":
        assert b != 0
        q = abs(a) // abs(b)
        q = -q if (a < 0) != (b < 0) else q
        return wrap(c, q if op == "/" else a - b * q)
    if op in ("<<", ">>"):
        count = (b & ((1 << w) - 1)) & 63
        if w < 64 and count >= w:
            return 0
        if op == "<<":
            return wrap(c, a << count)
        return wrap(c, (a & ((1 << w) - 1)) >> count)
    if op == "&":
        return wrap(c, a & b)
    if op == "|":
        return wrap(c, a | b)
    if op == "^":
        return wrap(c, a ^ b)
    raise ValueError(op)


def compare(op, a, b):
    return {"==": a == b, "!=": a != b, "<": a < b, "<=": a <= b, ">": a > b, ">=": a >= b}[op]


def meet_constant(t, v, k):
    """The type a variable of type t and a constant v of type k are computed in."""
    if t.holds(v):
        return t
    c = common(t, k)
    if not c.holds(v) or not holds_all(c, t):
        raise Refused(not_fit(v, t))
    return c


# --- routes ----------------------------------------------------------------------------
class Named:
    """A type as a message names it: a group of an integer and an `int`."""

    def __init__(self, name):
        self.name = name


def group(t):
    return Named("(%s, int)" % t.name)


def into(v, k, t, grouped=False):
    """The constant v of type k handed on where a value of type t is wanted (a handler's
    value, a later return of a value scope): t must hold it."""
    if not t.holds(v):
        raise Refused(incompatible(group(k) if grouped else k, group(t) if grouped else t, v, t))


def into_case(v, t):
    """The constant v as a case's result of a match of type t: t must hold it, and the
    refusal names it."""
    if not t.holds(v):
        raise Refused(not_fit(v, t))


def ternary(a, c):
    """The type of `?:` whose arms are (value, type, whether a constant): a constant arm
    beside a computed one meets it as an operand does; then both are brought to one type
    (a constant the other's type holds takes it, else both go to the common type, but a
    constant that type cannot hold stays as it is), and the arms must be of one type."""
    (av, ta, ac), (cv, tc, cc) = a, c
    if ac and cc and ta.shape() != tc.shape():
        # Two constant arms take the first of their types that holds both.
        both = [t for t in (ta, tc) if t.holds(av) and t.holds(cv)]
        if both:
            ta = tc = both[0]
    if ac != cc:
        v, other = (av, tc) if ac else (cv, ta)
        if not other.holds(v):
            m = common(ta, tc)
            if not m.holds(v) or not holds_all(m, other):
                raise Refused(not_fit(v, other))
    if ac and not cc and tc.holds(av):
        ta = tc
    elif cc and not ac and ta.holds(cv):
        tc = ta
    else:
        m = common(ta, tc)
        if ta.shape() != m.shape() and not (ac and not m.holds(av)):
            ta = m
        if tc.shape() != m.shape() and not (cc and not m.holds(cv)):
            tc = m
    if ta.shape() != tc.shape():
        raise Refused(incompatible(tc, ta))
    return ta


def route_value(route, x, hint, inner, other=None):
    """The value of the route that hands on the constant x where hint is the place's
    hint (other is the constant of the route's other arm or return, 0 unless named):
    (its own type, the values it may turn out to be in the order written, each with
    where it is written, None for a computed one, and the value that arrives). Where:
    "row" is the constant's line, "next" the line after it."""
    other = other or Lit(0)
    if route in ("plain", "vscope", "vscope_lines"):
        # A value scope's type is its return's.
        v, k = x.eval(hint)
        return k, [(v, "row")], v
    if route in ("handler", "handler_group"):
        # The handler's value is read with the call's result type as hint and must fit it.
        v, k = x.eval(inner)
        into(v, k, inner, route == "handler_group")
        return inner, [(v, "row"), (None, "row")], v
    if route in ("match_case", "match_default"):
        # A case's body keeps the hint of the statement; the match's type takes it.
        v, k = x.eval(hint)
        into_case(v, inner)
        return inner, [(v, "row"), (0, "row")][::1 if route == "match_case" else -1], v
    if route == "ternary_then":
        # The else arm is read with the then arm's type as hint; two constant arms meet
        # as two operands do.
        v, k = x.eval(hint)
        ov, ok = other.eval(k)
        return ternary((v, k, True), (ov, ok, True)), [(v, "row"), (ov, "row")], v
    if route in ("ternary_else", "nest_vscope_ternary"):
        ov, ok = other.eval(hint)
        v, k = x.eval(ok)
        return ternary((ov, ok, True), (v, k, True)), [(ov, "row"), (v, "row")], v
    if route == "ternary_var":
        v, k = x.eval(hint)
        return ternary((v, k, True), (None, inner, False)), [(v, "row"), (None, "row")], v
    if route == "ternary_var_else":
        v, k = x.eval(inner)
        return ternary((None, inner, False), (v, k, True)), [(None, "row"), (v, "row")], v
    if route in ("vscope_second", "vscope_second_lines"):
        # A later return takes the type of the first, the global's.
        v, k = x.eval(hint)
        into(v, k, inner)
        return inner, [(None, "row"), (v, "row")], v
    if route == "vscope_first_lines":
        # The constant is the first return, and its type the scope's; the other one is
        # returned on the next line.
        v, k = x.eval(hint)
        ov, ok = other.eval(hint)
        try:
            into(ov, ok, k)
        except Refused as e:
            raise Refused(e.message, "next")
        return k, [(v, "row"), (ov, "next")], v
    if route == "nest_ternary_match":
        # The match is the then arm: its cases read with the statement's hint; the 0
        # after it takes the match's type.
        v, k = x.eval(hint)
        into_case(v, inner)
        return ternary((None, inner, False), (0, inner, True)), [(v, "row"), (0, "row"), (0, "row")], v
    raise ValueError(route)


def arrive(w, t, leaves, v, grouped=False):
    """The route's value of type t at a place of type w: a type of the same shape takes
    it; else the first constant it may be that w cannot hold refuses it, where that one
    is written; else w takes it when it may only be constants, or, as a computed value,
    when t is not wider."""
    if t.shape() == w.shape():
        return v
    g = group if grouped else (lambda u: u)
    for leaf, at in leaves:
        if leaf is not None and not w.holds(leaf):
            raise Refused(incompatible(g(t), g(w), leaf, w), at)
    if any(leaf is None for leaf, _ in leaves) and not accepts(w, t):
        raise Refused(incompatible(g(t), g(w)))
    return v


def shown(v, t):
    if t is None:
        return "true" if v else "false"
    return "%d:%s" % (v, t.short())


def table_item(t, i):
    """Item i of the index table of type t: it starts 3 above t's lowest value and adds 7."""
    return wrap(t, t.lo + 3 + 7 * i)


def pick(n, items):
    return items[(n * 7 + 3) % len(items)]


def operands(t):
    return sorted({v for v in (t.lo, t.lo + 1, -1, 1, 2, 3, 7, 100, -100, t.hi // 3, t.hi - 1, t.hi) if t.holds(v)})


def counts(t):
    return [v for v in (0, 1, 3, 7, 8, 15, 16, 31, 32, 63, 64, 65, 127, 300, -1, -64) if t.holds(v)]


class Row:
    def __init__(self, site, t, x, op="none", label="", y=None, extra=None, route="plain", inner=None, other=None):
        self.site, self.t, self.x, self.op, self.label = site, t, x, op, label
        self.y, self.extra = y, extra
        self.route, self.inner, self.other = route, inner, other
        self.n = 0

    def choose(self):
        """The variable's value, where the site has one."""
        t, n = self.t, self.n
        if self.y is not None or self.site in PLACES or self.site in (
                "index", "let_untyped", "let_array", "let_route", "compare_constants", "expr"):
            return
        if self.site.startswith("compare"):
            try:
                v = self.x.eval(t)[0]
            except Refused:
                v = 0
            self.y = min(max(v + (n % 3) - 1, t.lo), t.hi)
        elif self.site == "arith_left" and self.op in ("<<", ">>"):
            self.y = pick(n, counts(t))
        elif self.site == "arith_left" and self.op in ("/", "%"):
            self.y = pick(n, [v for v in operands(t) if v != 0])
        else:
            self.y = pick(n, operands(t))

    # What the row means: ("ok", text) or ("refused", message, at).
    def outcome(self):
        try:
            return ("ok", self.value())
        except Refused as e:
            return ("refused", e.message, e.at)

    def value(self):
        site, t, op, y = self.site, self.t, self.op, self.y
        if site in ROUTE_SITES or site == "let_route":
            k, leaves, v = route_value(self.route, self.x, t, self.inner, self.other)
            if t is None:
                return shown(v, k)
            return shown(arrive(t, k, leaves, v, site == "group_return"), t)
        if site in PLACES or site == "let_array":
            v, k = self.x.eval(t)
            if not t.holds(v):
                # An enum's item is no place of its item type: what it holds is told
                # for integer places only.
                raise Refused(incompatible(k, t, None if site == "enum_item" else v))
            return shown(v, t)
        if site == "let_untyped":
            v, k = self.x.eval(None)
            return shown(v, k)
        if site == "compound":
            # The result goes back into t, which must hold the constant too.
            v, k = self.x.eval(t)
            if not t.holds(v):
                raise Refused(not_fit(v, t))
            return shown(wrap(t, rt(op, t, y, v)), t)
        if site in ("compare_left", "compare_right"):
            v, k = self.x.eval(None if site == "compare_left" else t)
            return shown(compare(op, v, y) if site == "compare_left" else compare(op, y, v), None)
        if site == "compare_constants":
            a, ta = self.x.l.eval(None)
            b, tb = self.x.r.eval(ta)
            return shown(compare(self.x.op, a, b), None)
        if site == "arith_left":
            v, k = self.x.eval(None)
            c = meet_constant(t, v, k)
            return shown(rt(op, c, v, y), c)
        if site == "arith_right":
            v, k = self.x.eval(t)
            c = meet_constant(t, v, k)
            return shown(rt(op, c, y, v), c)
        if site == "index":
            v, k = self.x.eval(INT)
            assert INT.holds(v) and 0 <= v < 256
            return shown(table_item(t, v), t)
        if site == "expr":
            v, k, const = mixed(self.x, t)
            if t is None:
                return shown(v, k)
            if const and not t.holds(v) or not const and not accepts(t, k):
                raise Refused(incompatible(k, t, v if const else None))
            return shown(wrap(t, v), t)
        if site == "variables":
            u, a = self.extra
            c = common(t, u)
            return shown(rt(op, c, y, a), c)
        if site == "match":
            for label, case in enumerate(self.extra):
                if case.eval(t)[0] == y:
                    return "case %d" % label
            return "default"
        raise ValueError(site)

    # The row's program text: (top-level lines, body lines, index of the constant's line
    # in them: ("top", i) or ("body", i)).
    def code(self, for_refusal=False):
        n, t, op, site, y = self.n, self.t, self.op, self.site, self.y
        x = self.x.text() if self.x is not None else ""
        px = "(%s)" % x if isinstance(self.x, Bin) else x
        if site in ROUTE_SITES or site == "let_route":
            x = route_text(self.route, x, self.inner, self.other)
        top = declarations(self.x) if self.x is not None else []
        body = []
        show = lambda e: body.append("    show(%d, %s)" % (n, e))
        at = None
        if site in ("let", "let_array", "let_route"):
            if site == "let_array":
                body.append("    let %s: [u8 x %d] = {0, ...}" % (self.x.name, self.x.n))
            at = ("body", len(body))
            body.append("    let v%d%s = %s" % (n, ": " + t.name if t else "", x))
            show("v%d" % n)
        elif site == "expr":
            for var in sorted({v.name: v for v in nodes(self.x) if isinstance(v, Var)}.values(), key=lambda v: v.name):
                body.append("    let %s: %s = %s" % (var.name, var.t.name, int_text(var.v)))
            at = ("body", len(body))
            body.append("    let v%d%s = %s" % (n, ": " + t.name if t else "", x))
            show("v%d" % n)
        elif site == "let_untyped":
            at = ("body", len(body))
            body.append("    let v%d = %s" % (n, x))
            show("v%d" % n)
        elif site == "assign":
            body.append("    let v%d: %s = %d" % (n, t.name, t.hi if t.hi != self.const_value() else t.lo))
            at = ("body", len(body))
            body.append("    v%d = %s" % (n, x))
            show("v%d" % n)
        elif site == "compound":
            body.append("    let v%d: %s = %s" % (n, t.name, int_text(y)))
            at = ("body", len(body))
            body.append("    v%d %s= %s" % (n, op, x))
            show("v%d" % n)
        elif site == "argument":
            at = ("body", len(body))
            show("take_%s(%s)" % (t.name, x))
        elif site == "return":
            at = ("top", len(top) + 1)
            top += ["fn ret%d() %s {" % (n, t.name), "    return %s" % x, "}"]
            if not for_refusal:
                show("ret%d()" % n)
        elif site == "property":
            at = ("top", len(top))
            top.append("%s P%d { v: %s (%s) }" % ("struct" if n % 2 else "class", n, t.name, x))
            body.append("    let o%d = P%d {}" % (n, n))
            show("o%d.v" % n)
        elif site == "global":
            at = ("top", len(top))
            top.append("global G%d: %s (%s)" % (n, t.name, x))
            if not for_refusal:
                show("G%d" % n)
        elif site == "array_item":
            at = ("body", len(body))
            body.append("    let a%d: [%s x 2] = {%s, 0}" % (n, t.name, x))
            show("a%d[0]" % n)
        elif site == "default_arg":
            # The default is read where a call leaves the argument out.
            at = ("top", len(top))
            top += ["fn da%d(a: %s (%s)) %s {" % (n, t.name, x, t.name), "    return a", "}"]
            show("da%d()" % n)
        elif site == "group_return":
            at = ("top", len(top) + 1)
            e = x if self.route == "handler_group" else "(%s, 0)" % x
            top += ["fn gr%d() (%s, int) {" % (n, t.name), "    return %s" % e, "}"]
            body.append("    let a%d, b%d = gr%d()" % (n, n, n))
            show("a%d" % n)
        elif site == "enum_item":
            at = ("top", len(top))
            top.append("enum R%d: %s { a (%s) }" % (n, t.name, x))
            if not for_refusal:
                show("R%d.a.@cast(%s)" % (n, t.name))
        elif site in ("compare_left", "compare_right", "arith_left", "arith_right", "variables"):
            body.append("    let y%d: %s = %s" % (n, t.name, int_text(y)))
            if site == "variables":
                u, a = self.extra
                body.append("    let z%d: %s = %s" % (n, u.name, int_text(a)))
                e = "y%d %s z%d" % (n, op, n)
            elif site.endswith("left"):
                e = "%s %s y%d" % (px, op, n)
            else:
                e = "y%d %s %s" % (n, op, px)
            at = ("body", len(body))
            if site.startswith("arith"):
                body.append("    let r%d = %s" % (n, e))
                show("r%d" % n)
            else:
                show(e)
        elif site == "compare_constants":
            at = ("body", len(body))
            show(x)
        elif site == "index":
            at = ("body", len(body))
            show("TAB_%s[%s]" % (t.name, x))
        elif site == "match":
            body.append("    let y%d: %s = %s" % (n, t.name, int_text(y)))
            body.append("    let m%d = match y%d : String {" % (n, n))
            for label, case in enumerate(self.extra):
                # A case on a line of its own: a `-` that starts it would go on with
                # the line before.
                body.append('        (%s) => "case %d"' % (case.text(), label))
            body.append('        default => "default"')
            body.append("    }")
            at = ("body", 1)
            body.append('    println("r%d " + m%d)' % (n, n))
        else:
            raise ValueError(site)
        # A route written on several lines: the constant stands below its first line.
        top, ti = spread(top, at[1] if at[0] == "top" else None)
        body, bi = spread(body, at[1] if at[0] == "body" else None)
        at = (at[0], (ti if at[0] == "top" else bi) + ROUTE_LINES.get(self.route, 0))
        # What is refused in a form's own declaration is reported there.
        return top, body, at

    def const_value(self):
        try:
            return self.x.eval(self.t)[0]
        except Refused:
            return None

    def describe(self):
        route = "" if self.route == "plain" else " " + self.route + (" " + self.inner.name if self.inner else "")
        return "%s %s %s%s%s" % (self.label, self.site, self.t.name if self.t else "-",
                                 "" if self.op == "none" else " " + self.op, route)


def spread(lines, i):
    """The lines with those that hold several split, and where line i now starts."""
    out, where = [], None
    for j, line in enumerate(lines):
        if j == i:
            where = len(out)
        out += line.split("\n")
    return out, where


# The routes written on several lines, and the line of the constant below the first; the
# last two are the named rows' only.
ROUTE_LINES = {"vscope_lines": 1, "vscope_second_lines": 2, "vscope_first_lines": 1}


def route_text(route, x, inner, other=None):
    """The route's text around the constant's text x (and the other constant's)."""
    t = inner.name if inner else None
    o = other.text() if other else "0"
    return {
        "plain": "%(x)s",
        "handler": "fail_%(t)s(false) !? %(x)s",
        "handler_group": "failg_%(t)s(false) !? (%(x)s, 0)",
        "match_case": "match num(1) : %(t)s { 1 => %(x)s default => 0 }",
        "match_default": "match num(2) : %(t)s { 1 => 0 default => %(x)s }",
        "ternary_then": "flag(true) ? %(x)s : %(o)s",
        "ternary_else": "flag(false) ? %(o)s : %(x)s",
        "ternary_var": "flag(true) ? %(x)s : Y_%(t)s",
        "ternary_var_else": "flag(false) ? Y_%(t)s : %(x)s",
        "vscope": "<{ return %(x)s }",
        "vscope_lines": "<{\n        return %(x)s\n    }",
        "vscope_second": "<{ if flag(false) { return Y_%(t)s } return %(x)s }",
        "nest_vscope_ternary": "<{ return flag(false) ? 0 : %(x)s }",
        "nest_ternary_match": "flag(true) ? (match num(1) : %(t)s { 1 => %(x)s default => 0 }) : 0",
        "vscope_second_lines": "<{\n        if flag(false) { return Y_%(t)s }\n        return %(x)s\n    }",
        "vscope_first_lines": "<{\n        if flag(true) { return %(x)s }\n        return %(o)s\n    }",
    }[route] % {"x": x, "t": t, "o": o}


def int_text(v):
    return "-9223372036854775807 - 1" if v == MIN64 else str(v)


# --- the rows --------------------------------------------------------------------------
DIMS = [FORMS, VALUES, [t.name for t in TYPES], SITES, OPS, ROUTES, INNERS]
NAMES = ("form", "value", "type_", "site", "op", "route", "inner")


def covering():
    """Rows (form, value, type, site, op, route, inner) such that every pair of values of
    two dimensions that can occur together is in one of them, picked greedily; and the
    pairs that cannot."""
    def ok(assign):
        d = dict(zip(NAMES, assign))
        return why_not(**{k: v for k, v in d.items() if v is not None}) is None

    pairs = []
    for i in range(len(DIMS)):
        for j in range(i + 1, len(DIMS)):
            for a in DIMS[i]:
                for b in DIMS[j]:
                    pairs.append((i, a, j, b))
    uncovered = set(pairs)
    rows, impossible = [], []
    # Among choices that cover as many new pairs, the value used least so far: the rows
    # spread over every form and site.
    used = {}

    def gain(assign):
        g = 0
        for i in range(len(DIMS)):
            for j in range(i + 1, len(DIMS)):
                if assign[i] is not None and assign[j] is not None and (i, assign[i], j, assign[j]) in uncovered:
                    g += 1
        return g

    def complete(assign, dims):
        if not dims:
            return assign
        d = dims[0]
        cands = []
        for v in DIMS[d]:
            a = list(assign)
            a[d] = v
            if ok(a):
                cands.append((-gain(a), used.get((d, v), 0), DIMS[d].index(v), a))
        for *_, a in sorted(cands, key=lambda c: c[:3]):
            done = complete(a, dims[1:])
            if done:
                return done
        return None

    for p in pairs:
        if p not in uncovered:
            continue
        i, a, j, b = p
        assign = [None] * len(DIMS)
        assign[i], assign[j] = a, b
        row = complete(assign, [d for d in (3, 5, 6, 4, 1, 0, 2) if assign[d] is None]) if ok(assign) else None
        if row is None:
            impossible.append(p)
            uncovered.discard(p)
            continue
        rows.append(tuple(row))
        for d in range(len(DIMS)):
            used[(d, row[d])] = used.get((d, row[d]), 0) + 1
        for x in range(len(DIMS)):
            for y in range(x + 1, len(DIMS)):
                uncovered.discard((x, row[x], y, row[y]))
    return rows, impossible


def b(op, l, r):
    return Bin(op, l, r)


def lit(v):
    return literal(v)


def named_rows():
    """The cases the rules name one by one."""
    A = Char("a")
    rows = [
        Row("let", U8, b("+", lit(200), lit(100)), label="fold beyond the hint"),
        Row("let", U8, b("-", lit(1000), lit(999)), label="fold within the hint"),
        Row("let_untyped", None, b("-", Char("z"), A), label="characters fold to a u8"),
        Row("let_untyped", None, b("-", A, Char("z")), label="characters fold below 0"),
        Row("let", I8, b("+", A, lit(31)), label="a u8 fold refused by an i8"),
        Row("let", U8, A, label="a character at a u8"),
        Row("let", I8, A, label="a character at an i8"),
        Row("let", INT, lit(1 << 63), label="2^63 at int"),
        Row("let", U64, lit(-1), label="-1 at u64"),
        Row("let", UINT, lit(-1), label="-1 at uint"),
        Row("let", INT, Lit(MIN64, neg=True), label="the negative literal of 2^63"),
        Row("let", INT, b("-", lit(MIN64 + 1), lit(1)), label="-2^63 as a difference"),
        Row("let", I64, b("-", lit(MIN64 + 1), lit(1)), label="-2^63 as a difference, i64"),
        Row("let", UINT, Lit(1 << 64), label="2^64"),
        Row("let", UINT, Lit(0xFFFF_FFFF_FFFF_FFFF, hexa=True), label="hex 2^64-1"),
        Row("let", UINT, Lit(1 << 64, hexa=True), label="hex 2^64"),
        Row("enum_item", U8, b("+", lit(200), lit(100)), label="enum fold beyond its type"),
        Row("enum_item", U8, b("-", lit(1000), lit(999)), label="enum fold within its type"),
        Row("enum_item", I8, b(">>", lit(-1), lit(1)), label="enum: -1 >> 1 in 8 bits"),
        Row("enum_item", U8, A, label="enum u8: a character"),
        Row("enum_item", I16, A, label="enum i16: a character"),
        Row("enum_item", I8, Char("~"), label="enum i8: a character"),
        Row("enum_item", INT, ValueName("", Char("b")), label="enum int: a value name of a character"),
        Row("arith_right", INT, lit(1 << 63), "+", label="int + 2^63", y=5),
        Row("arith_right", U64, lit(-1), "+", label="u64 + -1", y=5),
        Row("arith_right", UINT, lit(-1), "-", label="uint - -1", y=5),
        Row("arith_left", U64, lit(-1), "*", label="-1 * u64", y=5),
        Row("compound", U64, lit(-1), "+", label="u64 += -1", y=5),
        Row("compound", U8, lit(300), "+", label="u8 += 300", y=5),
        Row("compound", I8, b("+", A, lit(31)), "+", label="i8 += a u8 fold", y=5),
        Row("compound", INT, lit(1 << 63), "-", label="int -= 2^63", y=5),
        Row("arith_right", U8, lit(300), "+", label="u8 + 300", y=250),
        Row("arith_right", U8, lit(10), "+", label="u8 + 10 wraps", y=250),
        Row("arith_right", I8, b("+", A, lit(158)), "+", label="i8 + a u8 fold of 255", y=5),
        Row("compare_right", U8, lit(-1), "==", label="u8 == -1", y=255),
        Row("compare_right", U64, lit(-1), "==", label="u64 == -1", y=MAX64),
        Row("compare_right", INT, lit(1 << 63), "<", label="int < 2^63", y=(1 << 63) - 1),
        Row("compare_right", U8, lit(300), "<", label="u8 < 300", y=255),
        Row("compare_left", I8, lit(MAX64), ">", label="2^64-1 > i8", y=-1),
        Row("compare_constants", None, b("<", lit(-1), lit(MAX64)), label="-1 < 2^64-1"),
        Row("compare_constants", None, b("==", lit(MAX64), lit(-1)), label="2^64-1 == -1"),
        Row("compare_constants", None, b(">", lit(300), A), label="300 > 'a'"),
        Row("compare_constants", None, b("==", A, lit(97)), label="'a' == 97"),
        Row("let_untyped", None, b("/", lit(5), lit(0)), label="/ 0"),
        Row("let", INT, b("%", lit(5), lit(0)), label="% 0"),
        Row("let", INT, b("<<", lit(1), lit(-1)), label="<< -1"),
        Row("let_untyped", None, b(">>", lit(8), lit(-2)), label=">> -2"),
        Row("let", INT, b("<<", lit(0), lit(64)), label="0 << 64"),
        Row("let", UINT, b("<<", lit(1), lit(64)), label="1 << 64"),
        Row("let_untyped", None, b("<<", lit(1), lit(63)), label="1 << 63"),
        Row("let_untyped", None, b("<<", lit(-1), lit(63)), label="-1 << 63"),
        Row("let_untyped", None, b("<<", lit(3), lit(62)), label="3 << 62"),
        Row("let", INT, b(">>", lit(5), lit(64)), label="5 >> 64"),
        Row("let", INT, b(">>", lit(-1), lit(64)), label="-1 >> 64"),
        Row("let_untyped", None, b(">>", lit(-1), lit(1)), label="-1 >> 1 in 64 bits"),
        Row("let", I8, b(">>", lit(-1), lit(1)), label="-1 >> 1 in 8 bits"),
        Row("let", U8, b(">>", lit(-1), lit(1)), label="-1 >> 1 beside a u8 hint"),
        Row("let", I16, b(">>", lit(-128), lit(4)), label="-128 >> 4 in 16 bits"),
        Row("let", I32, b(">>", lit(-2), lit(1)), label="-2 >> 1 in 32 bits"),
        Row("let", U8, b("&", lit(-1), lit(255)), label="-1 & 255"),
        Row("let_untyped", None, b("|", lit(-256), lit(255)), label="-256 | 255"),
        Row("let_untyped", None, b("^", lit(5), lit(-1)), label="5 ^ -1"),
        Row("let_untyped", None, b("&", lit(MAX64), lit(-2)), label="2^64-1 & -2"),
        Row("let_untyped", None, b("/", lit(-7), lit(2)), label="-7 / 2"),
        Row("let_untyped", None, b("%", lit(-7), lit(2)), label="-7 % 2"),
        Row("let_untyped", None, b("%", lit(7), lit(-2)), label="7 % -2"),
        Row("let_untyped", None, b("/", Paren(b("-", lit(MIN64 + 1), lit(1))), lit(-1)), label="-2^63 / -1"),
        Row("let_untyped", None, b("+", lit(MAX64), lit(-1)), label="2^64-1 + -1"),
        Row("let", I8, b("+", lit(MAX64), lit(-1)), label="2^64-1 + -1 at i8"),
        Row("let_untyped", None, b("*", lit(MAX64), lit(2)), label="2^64-1 * 2"),
        Row("let", UINT, b("-", Paren(b("+", lit(MAX64), lit(1))), lit(1)), label="beyond on the way"),
        Row("let", INT, b("+", Paren(b("-", lit(MIN64 + 1), lit(2))), lit(2)), label="below on the way"),
        Row("let", UINT, b("-", lit(MAX64), Paren(b("-", lit(MAX64), lit(1)))), label="2^64-1 - (2^64-2)"),
        Row("let_untyped", None, b("-", lit(MIN64 + 1), lit(2)), label="-2^63 - 1"),
        Row("let", U8, b("*", Paren(b("+", lit(100), lit(100))), lit(1)), label="a fold in parentheses at u8"),
        Row("let", I8, b("*", Paren(b("+", lit(100), lit(100))), lit(0)), label="200 * 0 at i8"),
        Row("let", I8, b("-", lit(5), lit(1 << 63)), label="i8 hint, uint operand: they meet in i64"),
        Row("let", I32, b("-", lit(0), lit(1 << 63)), label="i32 hint, uint operand: -2^63 in i64"),
        Row("let", I32, b("*", lit(1), lit(1 << 63)), label="i32 hint, uint operand: 2^63"),
        Row("let", U8, b("-", lit(5), lit(1 << 63)), label="u8 hint, uint operand, negative"),
        Row("let", I16, b("+", lit(5), lit(MAX64 - 5)), label="i16 hint, 2^64-1"),
        Row("let_untyped", None, b("-", lit(5), lit(1 << 63)), label="int and uint: they meet in int"),
        Row("compound", U16, lit(1 << 63), "+", label="u16 += 2^63", y=1),
        Row("compound", I16, lit(1 << 63), "+", label="i16 += 2^63", y=1),
        Row("compound", U32, lit(-1), "&", label="u32 &= -1", y=1),
        Row("let", U8, Lit(255, octal=True), label="octal 255"),
        Row("let", U8, Lit(256, octal=True), label="octal 256"),
        Row("let", I16, Lit(32767, spelled="32_767"), label="underscores"),
        Row("let", U16, Lit(65536, spelled="0x1_0000"), label="hex underscores beyond"),
        Row("let", U64, Lit(1 << 64, spelled="18_446_744_073_709_551_616"), label="underscores 2^64"),
        Row("let", U8, PlainItem("Plain1", 2), label="an item without a value at u8"),
        Row("let", I8, PlainItem("Plain2", 1), label="an item without a value at i8"),
        Row("let_untyped", None, PlainItem("Plain3", 1), label="an item without a value untyped"),
        Row("let", U8, b("+", PlainItem("Plain4", 2), lit(253)), label="an item without a value, folded"),
        Row("let", U8, b("+", PlainItem("Plain5", 2), lit(254)), label="an item without a value, folded beyond"),
        Row("compound", I8, lit(-1), "/", label="i8 MIN /= -1", y=-128),
        Row("compound", I8, lit(-1), "%", label="i8 MIN %= -1", y=-128),
        Row("let", U8, SizeOf("int", 8), label="size_of at u8"),
        Row("let_untyped", None, SizeOf("u16", 2), label="size_of untyped"),
        Row("let", U8, SizeOf("[u8 x 300]", 300), label="size_of beyond the hint"),
        Row("let", I8, SizeOf("[u16 x 64]", 128), label="size_of beyond the hint"),
        Row("let", I8, b("-", SizeOf("[u16 x 64]", 128), lit(1)), label="size_of folded"),
        Row("let_array", U8, Length("arr", 3), label="$length 3 at u8"),
        Row("let_array", U8, Length("arr", 255), label="$length 255 at u8"),
        Row("arith_left", I8, lit(-128), "/", label="i8 MIN / -1", y=-1),
        Row("arith_right", I8, lit(-1), "%", label="i8 MIN % -1", y=-128),
        Row("arith_right", INT, lit(-1), "/", label="int MIN / -1", y=MIN64),
        Row("arith_right", INT, lit(-1), "%", label="int MIN % -1", y=MIN64),
        Row("arith_left", INT, lit(MIN64), "/", label="MIN / int -1", y=-1),
        Row("arith_left", INT, lit(MIN64), "%", label="MIN % int -1", y=-1),
        Row("arith_left", I32, lit(-(1 << 31)), "/", label="i32 MIN / -1", y=-1),
        Row("arith_left", I32, lit(-(1 << 31)), "%", label="i32 MIN % -1", y=-1),
        Row("arith_left", I16, lit(-(1 << 15)), "%", label="i16 MIN % -1", y=-1),
        Row("compound", I64, b("-", lit(MIN64 + 1), lit(1)), "/", label="i64 /= MIN", y=MIN64),
        Row("arith_right", I16, lit(-1), ">>", label="i16 >> -1 (count 63)", y=-1),
        Row("arith_right", INT, lit(65), "<<", label="int << 65 (count 1)", y=3),
        Row("arith_right", U8, lit(8), "<<", label="u8 << 8", y=1),
        Row("arith_right", I32, lit(31), ">>", label="i32 >> 31 zero-filled", y=-1),
        Row("arith_right", U8, lit(300), "<<", label="u8 << 300 in int", y=1),
        Row("arith_left", U8, lit(1), "<<", label="1 << u8 of 7", y=7),
        Row("expr", None, b("+", b("+", Var("y", U8, 250), lit(200)), lit(100)), label="y + 200 + 100, u8"),
        Row("expr", None, b("+", b("+", lit(200), lit(100)), Var("y", U8, 250)), label="200 + 100 + y, u8"),
        Row("expr", None, b("+", Var("y", U8, 250), Paren(b("+", lit(200), lit(100)))), label="y + (200 + 100), u8"),
        Row("expr", None, b("-", b("*", Var("y", I16, 300), lit(2)), lit(1000)), label="y * 2 - 1000, i16"),
        Row("expr", None, b("<<", Paren(b("+", Var("y", U8, 1), lit(1))), lit(70)), label="(y + 1) << 70, u8"),
        Row("expr", None, b("+", A, Var("y", I8, 100)), label="'a' + y, i8"),
        Row("expr", None, b("-", Var("y", U8, 0), A), label="y - 'a', u8"),
        Row("expr", None, b("-", Var("y", U16, 0), Paren(b("+", A, lit(158)))), label="y - ('a' + 158), u16"),
        Row("expr", None, b("<", b("+", Var("y", U8, 250), lit(10)), lit(300)), label="y + 10 < 300, u8"),
        Row("expr", None, b("==", b("+", Var("y", U8, 255), lit(1)), lit(256)), label="y + 1 == 256, u8"),
        Row("expr", None, b("==", b("+", Var("y", U8, 255), lit(-1)), lit(254)), label="y + -1 == 254, u8"),
        Row("expr", None, b("==", b("*", Var("y", U64, 1), lit(MAX64)), lit(-1)), label="y * (2^64-1) == -1, u64"),
        Row("expr", U8, b("+", Var("y", U8, 250), lit(300)), label="u8 = y + 300"),
        Row("expr", U16, b("+", Var("y", U8, 250), lit(10)), label="u16 = y + 10, u8"),
        Row("expr", I8, b("+", Var("y", U8, 200), lit(10)), label="i8 = y + 10, u8"),
        Row("expr", U64, b("-", Var("y", INT, 0), lit(1)), label="u64 = y - 1, int"),
        Row("expr", I32, b("+", Var("y", U32, 0xFFFF_FFFF), lit(0)), label="i32 = y + 0, u32"),
        Row("expr", U32, b("+", Var("y", I8, -2), lit(1)), label="u32 = y + 1, i8"),
        Row("expr", I16, b("+", Var("y", U32, 1), lit(1)), label="i16 = y + 1, u32"),
        Row("expr", U8, b("+", Var("y", U8, 1), Var("z", I8, 1)), label="u8 = y + z, u8 i8"),
        Row("expr", U8, b("-", lit(300), lit(100)), label="u8 = 300 - 100"),
        Row("variables", I32, None, "+", label="i32 + u32", y=-1, extra=(U32, 0xFFFF_FFFF)),
        Row("variables", U8, None, "-", label="u8 - i8", y=0, extra=(I8, 127)),
        Row("variables", INT, None, "+", label="int + u32", y=-1, extra=(U32, 0xFFFF_FFFF)),
        Row("match", U8, None, label="match u8 255", y=255, extra=[lit(-1), lit(511), lit(255)]),
        Row("match", U64, None, label="match u64 2^64-1", y=MAX64, extra=[lit(-1), lit(MAX64)]),
        Row("match", I8, None, label="match i8 -1", y=-1, extra=[lit(255), lit(MAX64), lit(-1)]),
        Row("match", INT, None, label="match int 5", y=5, extra=[lit(1 << 63), b("+", lit(2), lit(3))]),
    ]
    # Routes: the type of each where no place gives a hint, two constant arms, the first
    # constant of several that a place refuses, and the line of each return.
    route = lambda site, t, x, r, inner=None, other=None, label="": Row(
        site, t, x, label=label, route=r, inner=inner, other=other)
    rows += [
        route("let_route", None, lit(200), "match_case", U8, label="an untyped match of u8 takes an int case"),
        route("let_route", None, lit(300), "match_case", U8, label="an untyped match of u8 refuses 300"),
        route("let_route", None, lit(-1), "match_default", U16, label="an untyped match of u16 refuses -1"),
        route("let_route", None, lit(255), "handler", U8, label="an untyped handler of u8"),
        route("let_route", None, lit(-1), "handler", U32, label="an untyped handler of u32 refuses -1"),
        route("let_route", None, A, "vscope", label="a value scope of a character"),
        route("let_route", None, lit(70000), "vscope_second", U16, label="a later return beyond the first's type"),
        route("let_route", None, lit(1), "ternary_then", other=lit(MAX64), label="1 : 2^64-1 take uint"),
        route("let_route", None, lit(MAX64), "ternary_then", other=lit(1), label="2^64-1 : 1 take uint"),
        route("let_route", None, lit(MAX64), "ternary_then", other=lit(-1), label="2^64-1 : -1, no type holds both"),
        route("let_route", None, lit(-1), "ternary_then", other=lit(MAX64), label="-1 : 2^64-1, no type holds both"),
        route("let_route", None, lit(200), "ternary_then", other=lit(300), label="200 : 300 untyped"),
        route("let_route", None, A, "ternary_then", other=lit(-1), label="'a' : -1 meet in int"),
        route("let_route", None, lit(-1), "ternary_else", other=A, label="'a' : -1 meet in int, the else arm"),
        route("let_route", None, lit(1 << 63), "ternary_then", other=A, label="2^63 : 'a' meet in uint"),
        route("let", U8, lit(-1), "ternary_then", other=lit(300), label="-1 : 300 at u8, the first refused is told"),
        route("let", U8, lit(300), "ternary_then", other=lit(-1), label="300 : -1 at u8, the first refused is told"),
        route("let", U8, lit(200), "ternary_then", other=lit(300), label="200 : 300 at u8"),
        route("let", U8, A, "ternary_then", other=lit(200), label="'a' : 200 at u8"),
        route("let", I8, A, "ternary_then", other=lit(-1), label="'a' : -1 at i8, both held"),
        route("let", U16, lit(-1), "ternary_else", other=lit(70000), label="70000 : -1 at u16"),
        route("let_route", None, lit(300), "ternary_var", U8, label="300 : a u8"),
        route("let_route", None, lit(5), "ternary_var", U8, label="5 : a u8"),
        route("let_route", None, lit(200), "ternary_var", I8, label="200 : an i8"),
        route("let_route", None, lit(-1), "ternary_var", U32, label="-1 : a u32"),
        route("let_route", None, lit(-1), "ternary_var", U64, label="-1 : a u64"),
        route("let_route", None, lit(-1), "ternary_var_else", UINT, label="a uint : -1"),
        route("let_route", None, lit(1 << 63), "ternary_var", INT, label="2^63 : an int"),
        route("let_route", None, lit(1 << 63), "ternary_var_else", I16, label="an i16 : 2^63"),
        route("let", U64, lit(-1), "vscope_first_lines", other=lit(300), label="returns -1 then 300 at u64"),
        route("let", U8, lit(300), "vscope_first_lines", other=lit(-1), label="returns 300 then -1 at u8"),
        route("let", U16, lit(70000), "vscope_first_lines", other=lit(-1), label="returns 70000 then -1 at u16"),
        route("let", U8, lit(5), "vscope_first_lines", other=lit(300), label="returns 5 then 300 at u8"),
        route("let", U8, lit(255), "vscope_first_lines", other=lit(0), label="returns 255 then 0 at u8"),
        route("argument", U32, lit(-2), "vscope_first_lines", other=lit(7), label="returns -2 then 7 to a u32"),
        route("return", U64, lit(5), "vscope_first_lines", other=lit(-1), label="returns 5 then -1 at u64"),
        route("let", U64, lit(-1), "vscope_second_lines", INT, label="returns an int then -1 at u64"),
        route("global", U8, lit(-5), "vscope_second_lines", I16, label="returns an i16 then -5 at u8"),
        route("let", U64, lit(5), "vscope_second_lines", INT, label="returns an int then 5 at u64"),
    ]
    return rows


def all_rows():
    rows = []
    grid, _ = covering()
    for form, v, tname, site, op, route, inner in grid:
        tag = "%d" % len(rows)
        rows.append(Row(site, BY_NAME[tname], form_of(form, v, tag), op, label="%s %d" % (form, v),
                        route=route, inner=BY_NAME.get(inner)))
    rows += named_rows()
    for i, r in enumerate(rows):
        r.n = i + 1
        if isinstance(r.x, (ValueName, EnumItem)):
            r.x.name = "K%d" % r.n
        if isinstance(r.x, Length):
            r.x.name = "arr%d" % r.n
        if r.x is not None:
            for var in nodes(r.x):
                if isinstance(var, Var):
                    var.name = var.name.rstrip("0123456789") + str(r.n)
        r.choose()
    return rows


# --- the programs ----------------------------------------------------------------------
def prelude(rows):
    lines = ["// Written by constant_grammar.py, which says what each row means.",
             "fn show(n: int, x: $T) {",
             "    #if is_bool_type(T)",
             '    println("r%n %x")',
             "    #elif is_signed_type(T)",
             '    println("r%n %x:i%{size_of(T) * 8}")',
             "    #else",
             '    println("r%n %x:u%{size_of(T) * 8}")',
             "    #end",
             "}"]
    for t in TYPES:
        lines += ["fn take_%s(x: %s) %s {" % (t.name, t.name, t.name), "    return x", "}"]
    # What the routes go through: values known at run time only.
    lines += ["fn flag(b: bool) bool {", "    return b", "}", "fn num(n: int) int {", "    return n", "}"]
    for t in TYPES:
        lines += ["fn fail_%s(ok: bool) %s !bad {" % (t.name, t.name), "    if ok == false: throw bad",
                  "    return 0", "}",
                  "fn failg_%s(ok: bool) (%s, int) !bad {" % (t.name, t.name), "    if ok == false: throw bad",
                  "    return (0, 0)", "}",
                  "global Y_%s: %s (3)" % (t.name, t.name)]
    return lines


def tables():
    lines = []
    for t in TYPES:
        lines += ["global TAB_%s: [%s x 256] ({0, ...})" % (t.name, t.name),
                  "fn fill_%s(a: &[%s x 256]) {" % (t.name, t.name),
                  "    let v: %s = %s" % (t.name, int_text(t.lo + 3)),
                  "    let i = 0",
                  "    while i < 256 {",
                  "        a[i] = v",
                  "        v += 7",
                  "        i++",
                  "    }",
                  "}"]
    return lines


GROUP = 40


def values_program(rows):
    top, groups, expected = prelude(rows) + tables(), [], []
    for k in range(0, len(rows), GROUP):
        body = ["fn group%d() {" % (k // GROUP)]
        for r in rows[k:k + GROUP]:
            t, b_, _ = r.code()
            top += t
            body += b_
            expected.append("r%d %s" % (r.n, r.outcome()[1]))
        groups += body + ["}"]
    main = ["fn main() {"] + ["    fill_%s(TAB_%s)" % (t.name, t.name) for t in TYPES]
    main += ["    group%d()" % g for g in range((len(rows) + GROUP - 1) // GROUP)] + ["}"]
    return "\n".join(top + groups + main) + "\n", "\n".join(expected) + "\n"


def refusal_programs(rows):
    """Programs of the refused rows, each in a function of its own (or a declaration of
    its own at the top), which `main` calls as the command line reads what is used; a
    program holds at most one refused global. Returns [(file name, text)] and the
    expected lines."""
    head = ["// Written by constant_grammar.py: every row here is refused."] + prelude(rows) + tables()
    files = [(head[:], [])]
    expected = []
    for r in rows:
        o = r.outcome()
        fi = 0
        if r.site == "global":
            files.append((head[:], []))
            fi = len(files) - 1
        lines, calls = files[fi]
        top, body, at = r.code(for_refusal=True)
        if r.site == "global":
            body = ["    show(%d, G%d)" % (r.n, r.n)]
        if o[2] == "decl" and isinstance(r.x, EnumItem):
            # An enum is refused where it is declared, used or not.
            body = []
        start = len(lines) + 1
        lines += top
        if body:
            lines += ["fn row%d() {" % r.n] + body + ["}"]
            calls.append("    row%d()" % r.n)
        elif r.site == "return":
            calls.append("    ret%d()" % r.n)
        if o[2] == "decl":
            line = start + top.index(declarations(r.x)[0])
        elif at[0] == "top":
            line = start + at[1]
        else:
            line = start + len(top) + 1 + at[1]
        if o[2] == "next":
            line += 1
        expected.append(("refused%s.tesk" % ("" if fi == 0 else fi), line, o[1]))
    out = []
    for i, (lines, calls) in enumerate(files):
        out.append(("refused%s.tesk" % ("" if i == 0 else i), "\n".join(lines + ["fn main() {"] + calls + ["}"]) + "\n"))
    expected.sort()
    return out, ["%s:%d: %s" % e for e in expected]


def main():
    if sys.argv[1:2] == ["--why"]:
        _, impossible = covering()
        for site in SITES:
            print("site=%s takes the operators: %s" % (site, " ".join(ops_of(site))))
        for route in ROUTES:
            print("route=%s takes the inner types: %s" % (
                route, " ".join(i for i in INNERS if why_not(route=route, inner=i) is None)))
        for i, a, j, b_ in impossible:
            # What follows from the site's operators and the route's inner type is not
            # told again for every operator and inner type.
            if (i, j) in ((3, 4), (5, 6), (4, 5), (4, 6), (3, 6), (0, 6)):
                continue
            assign = [None] * len(DIMS)
            assign[i], assign[j] = a, b_
            d = dict(zip(NAMES, assign))
            reason = why_not(**{k: v for k, v in d.items() if v is not None}) or "no row can hold both"
            print("%s=%s %s=%s: %s" % (NAMES[i].rstrip("_"), a, NAMES[j].rstrip("_"), b_, reason))
        return
    rows = all_rows()
    if sys.argv[1:2] == ["--rows"]:
        for r in rows:
            o = r.outcome()
            top, body, _ = r.code()
            print("r%d [%s] %s -> %s" % (r.n, r.describe(), " | ".join(x.strip() for x in top + body), " ".join(o[1:])))
        return
    out = sys.argv[1]
    accepted = [r for r in rows if r.outcome()[0] == "ok"]
    refused = [r for r in rows if r.outcome()[0] == "refused"]
    text, expected = values_program(accepted)
    with open(os.path.join(out, "values.tesk"), "w") as f:
        f.write(text)
    with open(os.path.join(out, "values.expected"), "w") as f:
        f.write(expected)
    programs, lines = refusal_programs(refused)
    for name, text in programs:
        with open(os.path.join(out, name), "w") as f:
            f.write(text)
    with open(os.path.join(out, "refused.list"), "w") as f:
        f.write("".join(os.path.join(os.path.abspath(out), name) + "\n" for name, _ in programs))
    with open(os.path.join(out, "refused.expected"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
