# Writes a program of long flat expressions: one function per shape, each returning
# what its chain computes, and a main that prints them. `up` chains run long enough
# that the function is past the size the optimiser takes (it is compiled as written);
# the short chains go through the optimiser.
import sys

LONG_CALLS, SHORT_CALLS, TERMS = 4000, 300, 400

out = ['''class Counter {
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
    return ''' + ' && '.join(['b'] * TERMS) + '''
}

fn any_set(b: bool) bool {
    return ''' + ' || '.join(['b'] * TERMS) + '''
}

fn none_equal(k: uint) bool {
    return ''' + ' && '.join('k != %d' % (i + 1000) for i in range(TERMS)) + '''
}

fn sum(a: uint) uint {
    return ''' + ' + '.join(['a'] * TERMS) + '''
}

fn repeat(s: String) String {
    return ''' + ' + '.join(['s'] * TERMS) + '''
}

fn main() {
    println(long_calls(5))
    println(short_calls(5))
    println(all_set(true) ? "all" : "not all")
    println(all_set(false) ? "all" : "not all")
    println(any_set(true) ? "any" : "none")
    println(any_set(false) ? "any" : "none")
    println(none_equal(7) ? "none equal" : "one equal")
    println(none_equal(1399) ? "none equal" : "one equal")
    println(sum(3))
    let r = repeat("ab")
    println(r.bytes)
}
''']
sys.stdout.write(''.join(out))
