# exit_rows.py PROGRAM ROW...: runs the program once per row with the row as its
# argument, standard output and error going to one pipe, and prints "== ROW", what it
# wrote and "exit CODE" (a signal shows as a negative code).
import subprocess
import sys

program = sys.argv[1]
for row in sys.argv[2:]:
    r = subprocess.run([program, row], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    print("== " + row)
    sys.stdout.write(r.stdout.decode("utf-8", "replace"))
    print("exit %d" % r.returncode)
