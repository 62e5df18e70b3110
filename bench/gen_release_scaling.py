#!/usr/bin/env python3
"""Writes a project of N small functions in namespaces of 20, each making a small
object and a string, all called from main: the shape whose --release build, where the
whole program is one unit, must grow with N and not faster (bench/release_scaling.sh).

usage: gen_release_scaling.py OUT_DIR N
Prints the line the program must print.
"""
import json
import os
import sys

PER_NAMESPACE = 20


def main():
    out, n = sys.argv[1], int(sys.argv[2])
    os.makedirs(out, exist_ok=True)
    names = {}
    total = 0
    for ns in range((n + PER_NAMESPACE - 1) // PER_NAMESPACE):
        d = os.path.join(out, "src", f"n{ns}")
        os.makedirs(d, exist_ok=True)
        lines = []
        for i in range(ns * PER_NAMESPACE, min(n, (ns + 1) * PER_NAMESPACE)):
            lines += [
                f"class Item{i} {{",
                "    a: int",
                "    b: int",
                "    label: String",
                "}",
                f"+fn f{i}(x: int) int {{",
                f'    let item = Item{i} {{ a: x, b: {i}, label: "item{i}" }}',
                '    let s = "%{item.label}:%{item.a + item.b}"',
                "    return s.bytes.@cast(int) + item.a",
                "}",
            ]
            # The string is "item{i}:{x + i}" with x = i.
            total += len(f"item{i}:{2 * i}") + i
        with open(os.path.join(d, "a.tesk"), "w") as f:
            f.write("\n".join(lines) + "\n")
        names[f"n{ns}"] = f"src/n{ns}"
    with open(os.path.join(out, "tesk.json"), "w") as f:
        json.dump({"namespaces": names}, f, indent=4)
    with open(os.path.join(out, "main.tesk"), "w") as f:
        for ns in sorted(names, key=lambda s: int(s[1:])):
            f.write(f"use {ns}\n")
        f.write("fn main() {\n    let t = 0\n")
        for i in range(n):
            f.write(f"    t = t + n{i // PER_NAMESPACE}:f{i}({i})\n")
        f.write('    println("t %{t}")\n}\n')
    print(f"t {total}")


if __name__ == "__main__":
    main()
