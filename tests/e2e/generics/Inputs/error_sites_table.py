# Programs whose error arises in code they did not write (a generic instance of the
# runtime library, the entry template) but is their own doing. Each row is built on
# its own (each stops at its first error, before any code is generated) and prints the
# essentials of its report on one line:
#   NAME: FILE:LINE:COL | FUNCTION | MESSAGE | RAISED IN
# then the excerpt and the marker line. Paths are shortened to the file name, or to
# the part after "lib/" for the runtime library's files.
#   python3 error_sites_table.py TESK WORKDIR
import os
import re
import subprocess
import sys

ROWS = [
    # A main that declares errors: the entry calls it without a handler.
    ("main_errors", """fn main() !bad {
    println("hi")
}
"""),
    ("main_errors_after_args", """fn main(args: Array[String]) !bad !worse {
}
"""),
    # Instances of the runtime's containers over inline types, read in a body, in a
    # signature, in a property and in a global's type: the instance's signatures refuse
    # the type, at the type the program wrote.
    ("array_fixed_in_body", """fn main() {
    let a = Array[[int x 2]].new(2)
}
"""),
    ("array_fixed_in_argument", """fn take(a: Array[[int x 2]]) {
}

fn main() {
}
"""),
    ("array_struct_value", """struct P {
    x: int
}

fn main() {
    let a = Array[<P>].new(2)
}
"""),
    ("array_in_property", """class C {
    a: ?Array[[u8 x 4]]
}

fn main() {
    let c = C { a: null }
}
"""),
    ("array_in_global", """global g : ?Array[[int x 2]] (null)

fn main() {
}
"""),
    # Instances that make instances: the program's type is still the site.
    ("map_value", """fn main() {
    let m = Map[String, [int x 2]].new()
}
"""),
    ("hash_map_key", """fn main() {
    let m = HashMap[[int x 2], int].new()
}
"""),
    ("array_void", """fn main() {
    let a = Array[void].new(2)
}
"""),
    # A generic main: the entry template's call of it fails, at the program's main.
    ("main_generic", """fn main[T](a: T) {
}
"""),
    # The program's own generic class is the program's code: its error stays there,
    # in the instance's function.
    ("own_generic", """class Box[T] {
    v: int
    fn put(x: T) {
    }
}

fn main() {
    let b = Box[[int x 2]].new()
}
"""),
]

FIELD = re.compile(r"^# (File|Line|Function|Error|Raised in): (.*)$")


def short(path):
    at = path.rfind("/lib/")
    return path[at + 5:] if at >= 0 else os.path.basename(path)


def main():
    tesk, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    for name, program in ROWS:
        src = os.path.join(work, name + ".tesk")
        with open(src, "w") as f:
            f.write(program)
        r = subprocess.run([tesk, "build", src, "-o", os.path.join(work, name)],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        lines = r.stdout.decode().split("\n")
        fields = {}
        for line in lines:
            m = FIELD.match(line)
            if m and m.group(1) not in fields:
                fields[m.group(1)] = m.group(2)
        where = "-"
        if "File" in fields and "Line" in fields:
            lc = re.match(r"(\d+) \| Col: (\d+)", fields["Line"])
            where = "%s:%s:%s" % (short(fields["File"]), lc.group(1), lc.group(2))
        raised = fields.get("Raised in", "-")
        m = re.match(r"^(.*) @ (.*)$", raised)
        if m:
            raised = "%s @ %s" % (m.group(1), short(m.group(2)))
        print("%s: exit=%d %s | %s | %s | %s" % (name, r.returncode, where, fields.get("Function", "-"),
                                                fields.get("Error", "-"), raised))
        # The excerpt and the marker: the two lines after the report's last separator.
        sep = [i for i, line in enumerate(lines) if line == "-" * 36]
        if sep and sep[-1] + 2 < len(lines):
            print("%s: |%s" % (name, lines[sep[-1] + 1]))
            print("%s: |%s" % (name, lines[sep[-1] + 2]))


main()
