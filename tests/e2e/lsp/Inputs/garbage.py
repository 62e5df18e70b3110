# Writes a session with two long bodies that are not JSON: 3 MiB of text, and a body
# that could be JSON until its end (a text that never closes, 1.5 MiB).
import sys


def frame(body):
    return b"Content-Length: %d\r\n\r\n" % len(body) + body


out = frame(b'{"id":1,"method":"initialize","params":{}}')
out += frame(b"garbage " * (3 << 17))
out += frame(b'{"id":3,"method":"initialize","params":{"text":"' + b"a" * (3 << 19))
out += frame(b'{"id":2,"method":"shutdown"}')
out += frame(b'{"method":"exit"}')
sys.stdout.buffer.write(out)
