# Generic instances over types whose display texts agree but which are different types:
# the program's class ByteBuffer and the runtime's type:ByteBuffer both print as
# "ByteBuffer". Each row wraps the two classes in one type form (at any depth) and uses
# the two instances side by side; one instance for both would read the runtime's buffer
# at the program's offsets or refuse `to_string`, which only the runtime's class has.
#   python3 instance_keys_table.py TESK WORKDIR
# One program, built in the default build, with --release and with --no-opt; each row
# must print its line. Prints one line per failure and a summary.
import os
import re
import subprocess
import sys

PRELUDE = """use tesk:type
class ByteBuffer {
    length: uint
    x: int
}
class HoldMine {
    b: ByteBuffer
}
class HoldTheirs {
    b: type:ByteBuffer
}
class Box[T] {
    v: T
    fn get() T { return this.v }
}
fn pass[T](v: T) T { return v }
fn first_length(v: $T) uint { return v[0].length }
fn mine() HoldMine { return HoldMine { b: ByteBuffer { length: 3, x: 4 } } }
fn theirs() HoldTheirs {
    let b = type:ByteBuffer.new(8)
    b.append("hello")
    return HoldTheirs { b: b }
}
fn co_mine(h: HoldMine) ptr[ByteBuffer] { return @ref(h.b) }
fn co_theirs(h: HoldTheirs) ptr[type:ByteBuffer] { return @ref(h.b) }
fn boxed_mine(h: HoldMine) Box[ptr[ByteBuffer]] { return Box[ptr[ByteBuffer]] { v: @ref(h.b) } }
fn fails_second() int !first !second { throw second }
"""

# name, body of a function f_<name> (hm and ht are given), the line it prints
ROWS = [
    ("raw_pointer",
     """let a = Box[ptr[ByteBuffer]] { v: @ref(hm.b) }
    let b = Box[ptr[type:ByteBuffer]] { v: @ref(ht.b) }
    println("%{a.get()[0].x} %{b.get()[0].length} %{b.get()[0].to_string()}")""",
     "4 5 hello"),
    ("generic_function",
     """println("%{pass[ptr[ByteBuffer]](@ref(hm.b))[0].x} %{pass[ptr[type:ByteBuffer]](@ref(ht.b))[0].to_string()}")""",
     "4 hello"),
    ("inferred_function",
     """let pa: ptr[ByteBuffer] = @ref(hm.b)
    let pb: ptr[type:ByteBuffer] = @ref(ht.b)
    println("%{first_length(pa)} %{first_length(pb)}")""",
     "3 5"),
    ("pointer",
     """let a = Box[*[ByteBuffer]] { v: @ref(hm.b) }
    let b = Box[*[type:ByteBuffer]] { v: @ref(ht.b) }
    println("%{a.get()[0].x} %{b.get()[0].to_string()}")""",
     "4 hello"),
    ("nullable",
     """let a = Box[?ptr[ByteBuffer]] { v: @ref(hm.b) }
    let b = Box[?ptr[type:ByteBuffer]] { v: @ref(ht.b) }
    println("%{(a.get() ?? @ref(hm.b))[0].x} %{(b.get() ?? @ref(ht.b))[0].to_string()}")""",
     "4 hello"),
    ("array",
     """let a = Array[ptr[ByteBuffer]].new()
    a.append(@ref(hm.b))
    let b = Array[ptr[type:ByteBuffer]].new()
    b.append(@ref(ht.b))
    println("%{(a.get(0) !? @ref(hm.b))[0].x} %{(b.get(0) !? @ref(ht.b))[0].to_string()}")""",
     "4 hello"),
    ("fixed_array",
     """let a = Box[[ptr[ByteBuffer] x 2]] { v: [ptr[ByteBuffer] x 2]{@ref(hm.b), @ref(hm.b)} }
    let b = Box[[ptr[type:ByteBuffer] x 2]] { v: [ptr[type:ByteBuffer] x 2]{@ref(ht.b), @ref(ht.b)} }
    let fa = a.get()
    let fb = b.get()
    println("%{fa[1][0].x} %{fb[1][0].to_string()}")""",
     "4 hello"),
    ("function_type",
     """let a = Box[fn(int)(ptr[ByteBuffer])] { v: fn(i: int) ptr[ByteBuffer] { return @ref(hm.b) } }
    let b = Box[fn(int)(ptr[type:ByteBuffer])] { v: fn(i: int) ptr[type:ByteBuffer] { return @ref(ht.b) } }
    println("%{a.get()(1)[0].x} %{b.get()(2)[0].to_string()}")""",
     "4 hello"),
    ("function_argument",
     """let a = Box[fn(&ByteBuffer)(int)] { v: fn(r: &ByteBuffer) int { return r[0].x } }
    let b = Box[fn(&type:ByteBuffer)(int)] { v: fn(r: &type:ByteBuffer) int { return r[0].length.@cast(int) } }
    println("%{a.get()(&hm.b)} %{b.get()(&ht.b)}")""",
     "4 5"),
    ("group",
     """let a = Box[fn()(ptr[ByteBuffer], int)] { v: fn() (ptr[ByteBuffer], int) { return (@ref(hm.b), 1) } }
    let b = Box[fn()(ptr[type:ByteBuffer], int)] { v: fn() (ptr[type:ByteBuffer], int) { return (@ref(ht.b), 2) } }
    let pa, na = a.get()()
    let pb, nb = b.get()()
    println("%{pa[0].x} %{pb[0].to_string()} %{na} %{nb}")""",
     "4 hello 1 2"),
    ("reference",
     """println("%{pass[&ByteBuffer](&hm.b)[0].x} %{pass[&type:ByteBuffer](&ht.b)[0].to_string()}")""",
     "4 hello"),
    ("coroutine",
     """let a = Box[co(ptr[ByteBuffer])] { v: co co_mine(hm) }
    let b = Box[co(ptr[type:ByteBuffer])] { v: co co_theirs(ht) }
    println("%{(await a.get())[0].x} %{(await b.get())[0].to_string()}")""",
     "4 hello"),
    ("nested_generic",
     """let a = Box[Box[ptr[ByteBuffer]]] { v: Box[ptr[ByteBuffer]] { v: @ref(hm.b) } }
    let b = Box[Box[ptr[type:ByteBuffer]]] { v: Box[ptr[type:ByteBuffer]] { v: @ref(ht.b) } }
    println("%{a.get().get()[0].x} %{b.get().get()[0].to_string()}")""",
     "4 hello"),
    ("object_literal",
     """let a = object { p: @ref(hm.b).@cast(ptr[ByteBuffer]) }
    let b = object { p: @ref(ht.b).@cast(ptr[type:ByteBuffer]) }
    println("%{a.p[0].x} %{b.p[0].to_string()}")""",
     "4 hello"),
    # The same types written in two places are one instance: a value made elsewhere
    # passes for the type written here.
    ("same_types_one_instance",
     """let a: Box[ptr[ByteBuffer]] = boxed_mine(hm)
    let arr = Array[Box[ptr[ByteBuffer]]].new()
    arr.append(boxed_mine(hm))
    println("%{a.get()[0].x} %{(arr.get(0) !? a).get()[0].x}")""",
     "4 4"),
    # Error sets in another order are the same function type.
    ("function_errors_any_order",
     """let x: Box[fn()(int) !first !second] = Box[fn()(int) !second !first] { v: fails_second }
    x.get()() ! {
        match E {
            E.first => println("first")
            E.second => println("second")
        }
    }""",
     "second"),
]

# Programs that are refused, with the line of the message (a pattern). One shared
# instance would let the first through, though it is refused alone.
# Function types that differ only in their errors are two instances; sharing one, the
# second would skip the check of its handler and run a match with no arm for its error.
REFUSED = [
    ("function_errors",
     """fn call[T](f: T) String {
    let v = f() ! {
        match E {
            E.first => return "first"
            E.second => return "second"
        }
    }
    return "ok %v"
}
fn one() int !first !second {
    throw second
}
fn three() int !zzz {
    throw zzz
}
fn main() {
    println(call[fn()(int) !first !second](one))
    println(call[fn()(int) !zzz](three))
}
""",
     r"^# Error: This value has no error named 'first'\. Valid options are: zzz$"),
    # Instances over the program's class and the runtime's of one name are told apart in
    # the message by the files that declare them.
    ("alike_instances",
     """use tesk:type
class ByteBuffer {
    length: uint
}
fn take(b: Array[ByteBuffer]) uint {
    return b.length
}
fn main() {
    println("%{take(Array[type:ByteBuffer].new())}")
}
""",
     r"^# Error: Incompatible types\. Passing a 'Array\[ByteBuffer\]' value to a 'Array\[ByteBuffer\]' type "
     r"\('ByteBuffer' of /\S+/lib/type/buffer\.tesk, 'ByteBuffer' of /\S+/alike_instances\.tesk\)$"),
]


def run(cmd):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return r.returncode, r.stdout


def main():
    tesk, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    src = PRELUDE
    calls = []
    for name, body, _ in ROWS:
        # The rows reach hm's and ht's fields through raw pointers, which hold nothing
        # alive: a read of both after the row keeps their objects to its end.
        src += ("fn f_%s() {\n    let hm = mine()\n    let ht = theirs()\n    %s\n"
                "    if hm.b.x < 0 || ht.b.length > 1000: println(\"kept\")\n}\n") % (name, body)
        calls.append("    print(\"%s: \")\n    f_%s()" % (name, name))
    src += "fn main() {\n" + "\n".join(calls) + "\n}\n"
    path = os.path.join(work, "keys.tesk")
    with open(path, "w") as f:
        f.write(src)
    expected = ["%s: %s" % (name, want) for name, _, want in ROWS]
    failures = []
    for mode in ([], ["--release"], ["--no-opt"]):
        app = os.path.join(work, "keys" + "".join(mode))
        code, out = run([tesk, "build", path, "-o", app, "--no-warn"] + mode)
        if code != 0:
            failures.append("%s: build failed:\n%s" % (mode, out))
            continue
        code, out = run([app])
        got = out.split("\n")
        for i, want in enumerate(expected):
            have = got[i] if i < len(got) else None
            if have != want:
                failures.append("%s: printed %r, want %r" % (mode, have, want))
        if code != 0:
            failures.append("%s: exit %d" % (mode, code))
    for name, program, message in REFUSED:
        path = os.path.join(work, name + ".tesk")
        with open(path, "w") as f:
            f.write(program)
        for mode in ([], ["--release"], ["--no-opt"]):
            code, out = run([tesk, "build", path, "-o", path + ".app", "--no-warn"] + mode)
            if code == 0 or not re.search(message, out, re.M):
                failures.append("%s %s: exit %d, want refused with %r:\n%s" % (name, mode, code, message, out))
    for f in failures:
        print("FAIL " + f)
    print("%d rows, %d refused, %d failures" % (len(ROWS), len(REFUSED), len(failures)))


main()
