# Packages whose names meet: two dependencies each with a dependency of its own called
# `lib`, a dependency called `main`, one directory reached under two names. Every
# package keeps its own functions, globals, classes, enums and generic instances.
#   python3 package_names_table.py TESK WORKDIR
# Each case is a project WORKDIR/<case>, built in the default build, with --release and
# with --no-opt; each must print its line. Prints one line per failure and a summary.
import os
import subprocess
import sys

TWO_LIBS = {
    "tesk.json": '{"dependencies": {"a": {"src": "./a"}, "b": {"src": "./b"}}}',
    "a/tesk.json": '{"namespaces": {"main": "src"}, "dependencies": {"lib": {"src": "./lib"}}}',
    "b/tesk.json": '{"namespaces": {"main": "src"}, "dependencies": {"lib": {"src": "./lib"}}}',
    "a/lib/tesk.json": '{"namespaces": {"main": "src"}}',
    "b/lib/tesk.json": '{"namespaces": {"main": "src"}}',
}


def two_libs(files):
    out = dict(TWO_LIBS)
    out.update(files)
    return out


# name, files of the project (main.tesk is built), the line it prints
CASES = [
    ("same_name_functions", two_libs({
        "a/lib/src/lib.tesk": "+global g: int (10)\n+fn f() int { return 1 }\n",
        "b/lib/src/lib.tesk": "+global g: int (20)\n+fn f() int { return 2 }\n",
        "a/src/a.tesk": "use lib:main as l\n+fn fa() int { return l:f() + l:g }\n",
        "b/src/b.tesk": "use lib:main as l\n+fn fb() int { return l:f() + l:g }\n",
        "main.tesk": 'use a:main as a\nuse b:main as b\nfn main() { println("%{a:fa()} %{b:fb()}") }\n',
    }), "11 22"),
    # Classes, enums and generic classes of one name and package name, laid out apart.
    ("same_name_classes", two_libs({
        "a/lib/src/lib.tesk": "+class Item {\n    +v: int\n    +wa: int\n}\n"
                              "+class Cell[T] {\n    +v: T\n    +first: int\n}\n"
                              "+enum Level {\n    low\n    high\n}\n",
        "b/lib/src/lib.tesk": "+class Item {\n    +wb: String\n    +v: int\n}\n"
                              "+class Cell[T] {\n    +second: String\n    +v: T\n}\n"
                              "+enum Level {\n    high\n    low\n}\n",
        "a/src/a.tesk": "use lib:main as l\n"
                        "+fn fa() String {\n"
                        "    let arr = Array[l:Item].new()\n"
                        "    arr.append(l:Item { v: 1, wa: 10 })\n"
                        "    let it = arr.get(0) !? l:Item { v: 0, wa: 0 }\n"
                        "    let c = l:Cell[int] { v: 3, first: 30 }\n"
                        "    let levels = Array[l:Level].new()\n"
                        "    levels.append(l:Level.high)\n"
                        "    return \"%{it.v} %{it.wa} %{c.v} %{c.first} %{levels.get(0) !? l:Level.low}\"\n"
                        "}\n",
        "b/src/b.tesk": "use lib:main as l\n"
                        "+fn fb() String {\n"
                        "    let arr = Array[l:Item].new()\n"
                        "    arr.append(l:Item { v: 2, wb: \"b\" })\n"
                        "    let it = arr.get(0) !? l:Item { v: 0, wb: \"\" }\n"
                        "    let c = l:Cell[int] { v: 4, second: \"s\" }\n"
                        "    let levels = Array[l:Level].new()\n"
                        "    levels.append(l:Level.high)\n"
                        "    return \"%{it.v} %{it.wb} %{c.v} %{c.second} %{levels.get(0) !? l:Level.low}\"\n"
                        "}\n",
        "main.tesk": 'use a:main as a\nuse b:main as b\nfn main() { println("%{a:fa()} | %{b:fb()}") }\n',
    }), "1 10 3 30 1 | 2 b 4 s 0"),
    # A dependency called `main` is not the main package.
    ("dependency_named_main", {
        "tesk.json": '{"namespaces": {"util": "util"}, "dependencies": {"main": {"src": "./dep"}}}',
        "dep/tesk.json": '{"namespaces": {"util": "util"}}',
        "util/u.tesk": "+class Item {\n    +v: int\n}\n+fn f() int { return 1 }\n",
        "dep/util/u.tesk": "+class Item {\n    +name: String\n    +v: int\n}\n+fn f() int { return 2 }\n"
                           "+fn items() Array[Item] {\n"
                           "    let arr = Array[Item].new()\n"
                           "    arr.append(Item { name: \"d\", v: 20 })\n"
                           "    return arr\n"
                           "}\n",
        "main.tesk": "use util\nuse main:util as d\n"
                     "fn main() {\n"
                     "    let mine = Array[util:Item].new()\n"
                     "    mine.append(util:Item { v: 10 })\n"
                     "    let theirs = d:items()\n"
                     "    let m = mine.get(0) !? util:Item { v: 0 }\n"
                     "    let t = theirs.get(0) !? d:Item { name: \"\", v: 0 }\n"
                     '    println("%{util:f()} %{d:f()} %{m.v} %{t.name}%{t.v}")\n'
                     "}\n",
    }, "1 2 10 d20"),
    # One directory is one package, whichever name leads to it: its symbols are made
    # once and its class is one class.
    ("one_directory_two_names", {
        "tesk.json": '{"dependencies": {"a": {"src": "./a"}, "shared": {"src": "./shared"}}}',
        "a/tesk.json": '{"namespaces": {"main": "src"}, "dependencies": {"common": {"src": "../shared"}}}',
        "shared/tesk.json": '{"namespaces": {"main": "src"}}',
        "shared/src/s.tesk": "+class Item {\n    +v: int\n}\n+fn f() int { return 7 }\n",
        "a/src/a.tesk": "use common:main as c\n+fn make() c:Item { return c:Item { v: c:f() } }\n",
        "main.tesk": "use a:main as a\nuse shared:main as s\n"
                     'fn main() {\n    let it: s:Item = a:make()\n    println("%{it.v} %{s:f()}")\n}\n',
    }, "7 7"),
]


def run(cmd):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return r.returncode, r.stdout


def write_project(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)


def main():
    tesk, work = sys.argv[1], sys.argv[2]
    failures = []
    for name, files, want in CASES:
        root = os.path.join(work, name)
        write_project(root, files)
        for mode in ([], ["--release"], ["--no-opt"]):
            app = os.path.join(root, "app" + "".join(mode))
            code, out = run([tesk, "build", os.path.join(root, "main.tesk"), "-o", app, "--no-warn"] + mode)
            if code != 0:
                failures.append("%s %s: build failed:\n%s" % (name, mode, out))
                continue
            code, out = run([app])
            if code != 0 or out != want + "\n":
                failures.append("%s %s: exit %d, printed %r, want %r" % (name, mode, code, out, want))
    for f in failures:
        print("FAIL " + f)
    print("%d cases, %d failures" % (len(CASES), len(failures)))


main()
