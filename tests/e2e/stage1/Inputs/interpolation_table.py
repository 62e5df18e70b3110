# String literals whose "%{ }" hold any expression: blanks, newlines, operators, calls,
# macros and strings of their own (which may span lines).
#   python3 interpolation_table.py TESK WORKDIR
# OUTPUTS are functions of one program, built in the default build, with --release and
# with --no-opt; each must print its lines. ERRORS are programs that must fail with the
# message at the line and column given, in the function given, with the excerpt line
# when one is given. Prints one line per failure and a summary.
import os
import subprocess
import sys

# name, body of a function f_<name>, the lines it prints
OUTPUTS = [
    ("string_spanning_lines", 'println("a %{"x\ny"} b")', "a x\ny b"),
    ("macro_taking_a_string", 'println(shout "hi")\n    println("say: %{ shout "hi" } done")', "hi!\nsay: hi! done"),
    ("macro_then_text_quote", 'println("%{ shout "a" }"+"%{shout"b"}")', "a!b!"),
    ("expression_spanning_lines", 'let n = 2\n    println("<%{ pick(\n        "n"\n    ) + "=" +\n    n.to_string() }>")',
     "<n=2>"),
    ("nested_literal_with_parts", 'let n = 1\n    println("<%{ "[%{ n +\n1 }|%n]" }>")', "<[2|1]>"),
    ("closing_brace_in_nested", 'println("%{ pick("}") }%{ pick("{") }|%{ pick("\\"}") }")', '}{|"}'),
    ("comment_and_char", 'println("%{ pick( // a quote: "\n        "c") }%{ \'"\' == \'x\' }")', "cfalse"),
    ("value_scope", 'println("%{ <{\n        let t = "in"\n        return t + "!"\n    } } end")', "in! end"),
    ("closure", 'println("%{ fn() String { return "fn" }() }")', "fn"),
    ("two_parts_no_text", 'let a = "x"\n    let b = 5\n    println("%{a}%{b}%{ a + "%{b}" }")', "x5x5"),
    ("percent_forms", 'let x = 7\n    println("%%x 100% \\%{ x } %x.y")', "%7 100% %{ x } 7.y"),
    ("raw_inside", 'println("%{ r"%{" }")', "%{"),
]

PRELUDE = 'macro shout V:v <{ return v + "!" }\nfn pick(s: String) String { return s }\n'

# name, program, line, column, function, message, excerpt line (or None)
ERRORS = [
    # An error met at the closing brace quotes that brace, at its column.
    ("brace_after_operator", 'fn main() {\n    let x = 1\n    println("v=%{ x +}")\n}\n', 3, 22, "main",
     "Unknown value/token: '}'", 'intln("v=%{ x +}")'),
    ("brace_after_clone", 'fn main() {\n    let a = 1\n    println("%{clone}")\n}\n', 3, 21, "main",
     "Expected token: '(', instead of: '}'", None),
    ("brace_in_ternary", 'fn main() {\n    println("%{true ? 1 }")\n}\n', 2, 25, "main",
     "Expected token: ':', instead of: '}'", None),
    ("brace_after_point", 'fn main() {\n    let a = 1\n    println("%{a.}")\n}\n', 3, 18, "main",
     "Invalid identifier name: '}'", None),
    ("brace_after_minus", 'fn main() {\n    println("%{-}")\n}\n', 2, 17, "main",
     "Expected a valid number after: '-', found: '}'", None),
    ("empty_braces", 'fn main() {\n    println("%{}")\n}\n', 2, 16, "main", "Unknown value/token: '}'", None),
    # An error inside an expression spanning lines is reported at its own line.
    ("error_on_later_line", 'fn main() {\n    println("x %{ "a" +\n        nope } y")\n}\n', 3, 12, "main",
     "Unknown identifier: 'nope'", None),
    ("error_after_spanning_literal",
     'fn main() {\n    println("a %{"x\ny"} b")\n    let v: int = "s"\n}\n', 4, 16, "main",
     "Incompatible types. Passing a 'String' value to a 'int' type", None),
    # An unclosed "%{" whose next token is a string reaching into later lines: that
    # token is named, and the report stands after it.
    ("unclosed_string_token_next", 'fn main() {\n    let n = 1\n    println("w=%{n")\n    println("ok")\n}\n', 4, 13,
     "main", 'Expected token: \'}\', instead of: \'")\n    println("\'', None),
    ("unclosed_word_next", 'fn main() {\n    let n = 1\n    println("a%{ n b")\n    println("after")\n}\n'
     'fn other() int {\n    return 2\n}\n', 3, 20, "main", "Expected token: '}', instead of: 'b'", None),
    ("unclosed_closer_next", 'fn main() {\n    let n = 1\n    println("a%{ n )")\n}\n', 3, 20, "main",
     "Expected token: '}', instead of: ')'", None),
    ("unclosed_operand_missing", 'fn main() {\n    let n = 1\n    println("a%{ n + ")\n    println("b")\n}\n', 3, 22,
     "main", "Unknown value/token: '\"'", None),
    # An unclosed "%{" just before the closing quote, with no "}" anywhere after it:
    # reported at that quote in its function, whatever follows in the file.
    ("unclosed_before_quote", 'fn main() {\n    println("total=%{")\n}\nfn other() int {\n    return 2\n}\n', 2, 22,
     "main", "Expected token: '}', instead of: '\"'", 'intln("total=%{")'),
    ("unclosed_before_quotes", 'fn main() {\n    println("total=%{")\n}\nfn other() String {\n    return "x" + "%{1}"\n}\n',
     2, 22, "main", "Expected token: '}', instead of: '\"'", 'intln("total=%{")'),
    ("unclosed_in_second_function", 'fn main() {\n    println("ok")\n}\nfn other() {\n    println("t=%{ ")\n}\n', 5, 19,
     "other", "Expected token: '}', instead of: '\"'", None),
]


def run(cmd):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return r.returncode, r.stdout


def check_outputs(tesk, work, failures):
    src = PRELUDE
    calls = []
    expected = []
    for name, body, want in OUTPUTS:
        src += "fn f_%s() {\n    %s\n}\n" % (name, body)
        calls.append("    f_%s()\n    println(\"|\")" % name)
        expected.append((name, want))
    src += "fn main() {\n" + "\n".join(calls) + "\n}\n"
    path = os.path.join(work, "outputs.tesk")
    with open(path, "w") as f:
        f.write(src)
    for mode in ([], ["--release"], ["--no-opt"]):
        app = os.path.join(work, "outputs" + "".join(mode))
        code, out = run([tesk, "build", path, "-o", app] + mode)
        if code != 0:
            failures.append("outputs %s: build failed:\n%s" % (mode, out))
            if not mode:
                name_refused_rows(tesk, work, failures)
            continue
        code, out = run([app])
        got = out.split("|\n")
        for i, (name, want) in enumerate(expected):
            have = got[i].rstrip("\n") if i < len(got) else None
            if have != want:
                failures.append("%s %s: printed %r, want %r" % (name, mode, have, want))


def name_refused_rows(tesk, work, failures):
    # Each row alone, to name the ones refused.
    for name, body, _ in OUTPUTS:
        path = os.path.join(work, "row_%s.tesk" % name)
        with open(path, "w") as f:
            f.write(PRELUDE + "fn main() {\n    %s\n}\n" % body)
        code, out = run([tesk, "build", path, "--ir", "-o", os.path.join(work, "row_" + name)])
        if code != 0:
            failures.append("%s: refused:\n%s" % (name, out))


def check_errors(tesk, work, failures):
    for name, program, line, col, func, message, excerpt in ERRORS:
        path = os.path.join(work, name + ".tesk")
        with open(path, "w") as f:
            f.write(program)
        code, out = run([tesk, "build", path, "-o", os.path.join(work, name)])
        report = out.split("\n")
        want = ["# Line: %d | Col: %d" % (line, col), "# Function: " + func]
        want += ["# Error: " + l for l in message.split("\n")[:1]]
        at = None
        for i, l in enumerate(report):
            if l == "# Parser error":
                at = i
        ok = code == 1 and at is not None
        if ok:
            body = report[at + 2:]
            ok = body[:3] == want and out.find("# Error: " + message + "\n") >= 0
        if ok and excerpt is not None:
            tail = out.split("# Error: " + message + "\n", 1)[1].split("\n")
            ok = len(tail) > 1 and tail[1] == excerpt
        if not ok:
            failures.append("%s: exit %d, report:\n%s" % (name, code, out))


def main():
    tesk, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    failures = []
    check_outputs(tesk, work, failures)
    check_errors(tesk, work, failures)
    for f in failures:
        print("FAIL " + f)
    print("%d cases, %d failures" % (len(OUTPUTS) + len(ERRORS), len(failures)))


main()
