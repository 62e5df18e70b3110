#!/usr/bin/env python3
"""Writes a project of N namespaces, each one file with one function, all used from
main.tesk: a build with as many compilation units as namespaces, each of them tiny, so
what a build keeps per unit shows in its memory.

usage: gen_namespaces.py OUT_DIR N
"""
import json
import os
import sys


def main():
    out, n = sys.argv[1], int(sys.argv[2])
    os.makedirs(out, exist_ok=True)
    names = {}
    for i in range(n):
        d = os.path.join(out, "src", f"n{i}")
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, "a.tesk"), "w") as f:
            f.write(f"+ fn f() int {{ return {i} }}\n")
        names[f"n{i}"] = f"src/n{i}"
    with open(os.path.join(out, "tesk.json"), "w") as f:
        json.dump({"namespaces": names}, f, indent=4)
    with open(os.path.join(out, "main.tesk"), "w") as f:
        for i in range(n):
            f.write(f"use n{i}\n")
        f.write("fn main() {\n  let t = 0\n")
        for i in range(n):
            f.write(f"  t = t + n{i}:f()\n")
        f.write('  println("t %t")\n}\n')


if __name__ == "__main__":
    main()
