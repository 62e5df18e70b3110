#!/usr/bin/env python3
"""Reads an IR file and prints, for each function whose name starts with one of the
prefixes, in the order they are defined: its name, how many copies (llvm.memcpy) of
SIZE bytes it makes and how many stack places (alloca) of TYPE it has.

    copies_per_function.py SIZE TYPE PREFIX... < FILE.ll

A name is printed without the unit's prefix ("main.") and without the suffix that
tells a generic function's instances apart ("-...").
"""
import re
import sys


def main():
    size, place_type, prefixes = sys.argv[1], sys.argv[2], tuple(sys.argv[3:])
    copy = ", i64 %s, i1 0)" % size
    place = "= alloca %s," % place_type
    name = None
    copies = places = 0
    for line in sys.stdin:
        if line.startswith("define "):
            m = re.search(r"@(?:[\w$]+\.)?([\w$]+)[-(]", line)
            name = m.group(1) if m and m.group(1).startswith(prefixes) else None
            copies = places = 0
        elif name is None:
            continue
        elif line.startswith("}"):
            print("%s: %d copies, %d places" % (name, copies, places))
            name = None
        elif "@llvm.memcpy." in line and copy in line:
            copies += 1
        elif place in line:
            places += 1


if __name__ == "__main__":
    main()
