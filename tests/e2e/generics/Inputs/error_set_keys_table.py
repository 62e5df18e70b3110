# Types whose error lists are written in two orders are one type: a generic class
# instance, a generic function's result, an object-literal class, each with the list in
# a coroutine, a closure or a function pointer, nested in arrays, nullables and function
# types. Types whose errors differ, or that differ where their text does not show it (a
# nullable coroutine, an @infinite function), are two.
#   python3 error_set_keys_table.py TESK WORKDIR
# One program, built in the default build, with --release and with --no-opt; each row
# must print its line. Each refused program must be refused in every build with its
# message. Prints one line per failure and a summary.
import os
import re
import subprocess
import sys

PRELUDE = """class Box[T] {
    v: T
    fn get() T { return this.v }
}
fn wrap[T](v: T) Array[T] {
    let arr = Array[T].new()
    arr.append(v)
    return arr
}
fn pass[T](v: T) T { return v }
fn work(n: int) int !a !b {
    if n > 5 { throw a }
    return n * 2
}
fn double(n: int) int { return n * 2 }
fn fails_a() int !a { throw a }
fn fails_c() int !b !c { throw c }
fn take_co(b: Box[co(int) !b !a]) int { return await b.v !? 0 }
fn take_nullable(b: Box[?co(int) !b !a]) int {
    let c = b.v ?? co work(1)
    return await c !? 0
}
fn await_it(c: co(int) !b !a) int { return await c !? 0 }
fn take_fn_arg(b: Box[fn(co(int) !b !a)(int)]) int { return b.v(co work(3)) }
fn take_closure(b: Box[fn(int)(int) !b !a]) String {
    let ok = b.v(4) !? 0
    let v = b.v(9) ! {
        match E {
            E.a => return "%ok a"
            E.b => return "%ok b"
        }
    }
    return "%ok %v"
}
fn take_fnptr(b: Box[fnptr(int)(int) !b !a]) int { return b.v(2) !? 0 }
"""

# name, body of a function f_<name>, the line it prints
ROWS = [
    ("class_instance",
     """println(take_co(Box[co(int) !a !b] { v: co work(4) }))""",
     "8"),
    ("generic_function_result",
     """let arr: Array[co(int) !b !a] = wrap[co(int) !a !b](co work(4))
    println("%{arr.length} %{await (arr.get(0) !? co work(1)) !? 0}")""",
     "1 8"),
    ("object_literal",
     """let c1: co(int) !a !b = co work(4)
    let c2: co(int) !b !a = co work(5)
    let o = object { c: c1 }
    o = object { c: c2 }
    println("%{await o.c !? 0} %{await c1 !? 0}")""",
     "10 8"),
    ("nested_in_array",
     """let arr = Array[co(int) !a !b].new()
    arr.append(co work(2))
    let b = Box[Array[co(int) !b !a]] { v: arr }
    println(await (b.get().get(0) !? co work(1)) !? 0)""",
     "4"),
    ("nested_in_nullable",
     """println("%{take_nullable(Box[?co(int) !a !b] { v: co work(3) })} %{take_nullable(Box[?co(int) !a !b] { v: null })}")""",
     "6 2"),
    ("nested_in_function_type",
     """println(take_fn_arg(Box[fn(co(int) !a !b)(int)] { v: await_it }))""",
     "6"),
    ("closure",
     """println(take_closure(Box[fn(int)(int) !a !b] { v: work }))""",
     "8 a"),
    ("function_pointer",
     """println(take_fnptr(Box[fnptr(int)(int) !a !b] { v: work }))""",
     "4"),
    # A nullable coroutine and a plain one are two instances: sharing one, the plain
    # one's property took null, or the nullable one's refused it.
    ("nullable_coroutine_apart",
     """let a = Box[co(int)] { v: co double(3) }
    let n = Box[?co(int)] { v: null }
    println("%{await a.get()} %{isset(n.v)}")""",
     "6 false"),
    # A handler's `E` of two error sets is two types: the second's class or instance
    # would refuse its own value, or check its match against the first's errors.
    ("handler_errors",
     """fails_a() ! {
        let e = pass[typeof(E)](E)
        let o = object { e: E }
        print("a ")
    }
    fails_c() ! {
        let e = pass[typeof(E)](E)
        let o = object { e: E }
        match e {
            E.b => print("b ")
            E.c => print("c ")
        }
        match o.e {
            E.b => println("b")
            E.c => println("c")
        }
    }""",
     "a c c"),
]

A = "4271839192"
B = "3134093740"

BOX = """class Box[T] {
    v: T
}
fn work(n: int) int !a !b {
    return n * 2
}
"""

# Programs that are refused, with the line of the message (a pattern).
REFUSED = [
    # Errors are sets, not lists: fewer errors are another type.
    ("coroutine_fewer_errors",
     BOX + """fn main() {
    let x: Box[co(int) !a] = Box[co(int) !a !b] { v: co work(4) }
}
""",
     r"^# Error: Incompatible types\. Passing a 'Box\[co\(int\) !%s !%s\]' value to a 'Box\[co\(int\) !%s\]' type$"
     % (A, B, A)),
    # A closure, a function pointer and a coroutine with one error set are three types.
    ("closure_is_no_function_pointer",
     BOX + """fn main() {
    let x: Box[fnptr(int)(int) !b !a] = Box[fn(int)(int) !a !b] { v: work }
}
""",
     r"^# Error: Incompatible types\. Passing a 'Box\[fn\(int\)\(int\)!\]' value to a "
     r"'Box\[fnptr\(int\)\(int\)!\]' type$"),
    ("closure_is_no_coroutine",
     BOX + """fn main() {
    let x: Box[co(int) !b !a] = Box[fn(int)(int) !a !b] { v: work }
}
""",
     r"^# Error: Incompatible types\. Passing a 'Box\[fn\(int\)\(int\)!\]' value to a "
     r"'Box\[co\(int\) !%s !%s\]' type$" % (B, A)),
    # Instances that differ only in their errors print alike; the message names them.
    ("instances_apart_by_errors",
     BOX + """fn main() {
    let x: Box[fn(int)(int) !a !b !c] = Box[fn(int)(int) !b !a] { v: work }
}
""",
     r"^# Error: Incompatible types\. Passing a 'Box\[fn\(int\)\(int\)!\]' value to a 'Box\[fn\(int\)\(int\)!\]' "
     r"type \('fn\(int\)\(int\)!' with !a !b, 'fn\(int\)\(int\)!' with !a !b !c\)$"),
    # A function that raises an error the wanted type does not list would reach handlers
    # with no arm for it (one picked the wrong arm, another overflowed the stack).
    ("function_raises_other_error",
     """fn fails() int !a {
    throw a
}
fn call(f: fn()(int) !b) String {
    let v = f() ! {
        match E {
            E.b => return "b"
        }
    }
    return "ok %v"
}
fn main() {
    println(call(fails))
}
""",
     r"^# Error: Incompatible types\. Passing a 'fn\(\)\(int\)!' value to a 'fn\(\)\(int\)!' type "
     r"\('fn\(\)\(int\)!' with !a, 'fn\(\)\(int\)!' with !b\)$"),
    ("nullable_coroutine",
     """fn main() {
    let c: ?co(int) = null
    let d: co(int) = c
}
""",
     r"^# Error: Incompatible types\. Passing a 'co\(int\)' value to a 'co\(int\)' type "
     r"\('co\(int\)' nullable, 'co\(int\)' not nullable\)$"),
    # Extra arguments go only to an @infinite function through its own type.
    ("infinite_function_pointer",
     """extern fn printf(format: ptr, @infinite) i32
fn plain(format: ptr) i32 { return 0 }
fn main() {
    let f = printf
    let g = plain
    g = f
}
""",
     r"^# Error: Incompatible types\. Passing a 'fnptr\(ptr\)\(i32\)' value to a 'fnptr\(ptr\)\(i32\)' type "
     r"\('fnptr\(ptr\)\(i32\)' with @infinite, 'fnptr\(ptr\)\(i32\)' without @infinite\)$"),
]

MODES = ([], ["--release"], ["--no-opt"])


def run(cmd):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return r.returncode, r.stdout


def main():
    tesk, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    src = PRELUDE
    calls = []
    for name, body, _ in ROWS:
        src += "fn f_%s() {\n    %s\n}\n" % (name, body)
        calls.append("    print(\"%s: \")\n    f_%s()" % (name, name))
    src += "fn main() {\n" + "\n".join(calls) + "\n}\n"
    path = os.path.join(work, "error_sets.tesk")
    with open(path, "w") as f:
        f.write(src)
    expected = ["%s: %s" % (name, want) for name, _, want in ROWS]
    failures = []
    for mode in MODES:
        app = os.path.join(work, "error_sets" + "".join(mode))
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
        for mode in MODES:
            code, out = run([tesk, "build", path, "-o", path + ".app", "--no-warn"] + mode)
            if code == 0 or not re.search(message, out, re.M):
                failures.append("%s %s: exit %d, want refused with %r:\n%s" % (name, mode, code, message, out))
    for f in failures:
        print("FAIL " + f)
    print("%d rows, %d refused, %d failures" % (len(ROWS), len(REFUSED), len(failures)))


main()
