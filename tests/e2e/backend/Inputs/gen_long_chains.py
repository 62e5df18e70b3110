# Writes a program of long flat expressions: one function per shape, each returning
# what its chain computes, and a main that prints them. `long_calls` and `big_logic`
# are past the size the optimiser takes (they are compiled as written, their cheap
# && and || as selects); the short chains go through the optimiser.
import sys

LONG_CALLS, SHORT_CALLS, TERMS, BIG_TERMS, BIG_COMPARES = 4000, 200, 200, 3000, 1000


def joined(op, terms):
    return (' %s ' % op).join(terms)


def compares(op):
    return ['k %s %d' % (op, i + 1000) for i in range(BIG_COMPARES)]


sys.stdout.write('''class Counter {
    v: uint
    fn up() Counter {
        return Counter{ v: this.v + 1 }
    }
}

fn long_calls(start: uint) uint {
    let c = Counter{ v: start }
    return c''' + '.up()' * LONG_CALLS + '''.v
}

fn short_calls(start: uint) uint {
    let c = Counter{ v: start }
    return c''' + '.up()' * SHORT_CALLS + '''.v
}

fn all_set(b: bool) bool {
    return ''' + joined('&&', ['b'] * TERMS) + '''
}

fn any_set(b: bool) bool {
    return ''' + joined('||', ['b'] * TERMS) + '''
}

fn none_equal(k: uint) bool {
    return ''' + joined('&&', ['k != %d' % (i + 1000) for i in range(TERMS)]) + '''
}

fn sum(a: uint) uint {
    return ''' + joined('+', ['a'] * TERMS) + '''
}

fn repeat(s: String) String {
    return ''' + joined('+', ['s'] * TERMS) + '''
}

fn big_logic(b: bool, k: uint) String {
    let all = ''' + joined('&&', ['b'] * BIG_TERMS) + '''
    let any = ''' + joined('||', ['b'] * BIG_TERMS) + '''
    let none = ''' + joined('&&', compares('!=')) + '''
    let one = ''' + joined('||', compares('==')) + '''
    return (all ? "all" : "not all") + ", " + (any ? "any" : "none") + ", " + (none ? "none equal" : "one equal") + ", " + (one ? "one" : "no one")
}

fn main() {
    println(long_calls(5))
    println(short_calls(5))
    println(all_set(true) ? "all" : "not all")
    println(all_set(false) ? "all" : "not all")
    println(any_set(true) ? "any" : "none")
    println(any_set(false) ? "any" : "none")
    println(none_equal(7) ? "none equal" : "one equal")
    println(none_equal(1150) ? "none equal" : "one equal")
    println(sum(3))
    let r = repeat("ab")
    println(r.bytes)
    println(big_logic(true, 7))
    println(big_logic(false, 1500))
}
''')
