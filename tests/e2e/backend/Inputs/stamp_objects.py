"""stamp_objects.py HOME: changes the fingerprint that the build record of HOME's one
cache directory keeps for each object (to another of the same length), as if every
object's bytes had changed while its identity stayed the same."""
import glob
import re
import sys


def fields(data, at, n):
    """n length-prefixed fields from offset at: [(start, end)], next offset."""
    out = []
    for _ in range(n):
        colon = data.index(b":", at)
        size = int(data[at:colon])
        start = colon + 1
        out.append((start, start + size))
        at = start + size + 1
    return out, at


def main():
    (path,) = glob.glob(sys.argv[1] + "/.tesk/cache/*/build.stamp")
    data = bytearray(open(path, "rb").read())
    (_, _, _, probes), at = fields(data, 0, 4)
    _, at = fields(data, at, 3 * int(data[slice(*probes)]))
    (count,), at = fields(data, at, 1)
    changed = 0
    for _ in range(int(data[slice(*count)])):
        (o_path, o_id, o_sum, prev_path, prev_id), at = fields(data, at, 5)
        if not re.fullmatch(rb"[0-9]+:[0-9a-f]{32}", bytes(data[slice(*o_sum)])):
            sys.exit("no fingerprint after " + data[slice(*o_path)].decode())
        digits = data[o_sum[1] - 32 : o_sum[1]]
        data[o_sum[1] - 32 : o_sum[1]] = bytes(b"0123456789abcdef"[(int(chr(c), 16) + 1) % 16] for c in digits)
        changed += 1
    if not changed:
        sys.exit("no objects in " + path)
    open(path, "wb").write(data)


main()
