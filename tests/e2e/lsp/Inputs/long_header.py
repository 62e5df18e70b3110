# Writes a session whose second message starts with a header line of 16 MiB (no CR
# until its end), then one whose header block holds 100,000 short lines, each followed
# by a request that must be answered.
import sys


def frame(body):
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


out = frame(b'{"id":1,"method":"initialize","params":{}}')
out += b"X-Long: " + b"a" * (16 << 20) + b"\r\n" + frame(b'{"id":2,"method":"initialize","params":{}}')
out += b"".join(b"X-%d: v\r\n" % n for n in range(100000)) + frame(b'{"id":3,"method":"shutdown"}')
out += frame(b'{"method":"exit"}')
sys.stdout.buffer.write(out)
