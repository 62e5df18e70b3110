# Writes a program whose main calls N middling functions once each (each makes an
# object and a string), and prints their sum: main could take them all in. The line
# it prints goes to EXPECTED.
# usage: gen_many_callees.py N PROGRAM EXPECTED
import sys

N = int(sys.argv[1])
out = []
total = 0
for i in range(N):
    out += [
        'class Item%d {' % i,
        '    a: int',
        '    b: int',
        '    label: String',
        '}',
        'fn f%d(x: int) int {' % i,
        '    let item = Item%d { a: x, b: %d, label: "item%d" }' % (i, i, i),
        '    let s = "%{item.label}:%{item.a + item.b}"',
        '    return s.bytes.@cast(int) + item.a',
        '}',
    ]
    total += len('item%d:%d' % (i, 2 * i)) + i
out += ['fn main() {', '    let t = 0']
out += ['    t = t + f%d(%d)' % (i, i) for i in range(N)]
out += ['    println("sum %{t}")', '}']
with open(sys.argv[2], 'w') as f:
    f.write('\n'.join(out) + '\n')
with open(sys.argv[3], 'w') as f:
    f.write('sum %d\n' % total)
