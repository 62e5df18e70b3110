"""objects_made.py OUT: of the objects in the cache directory that a -vvv build names
in its output OUT ("Cache directory: DIR"), how many that build made itself ("Stage
3.4: Generating object file: PATH"). Prints "made N of M objects in DIR", then each
object the build did not make (one it took from the directory as it was)."""
import os
import re
import sys

text = open(sys.argv[1], encoding="utf-8", errors="replace").read()
dirs = re.findall(r"^> Cache directory: (.*)$", text, re.M)
if len(dirs) != 1:
    sys.exit("objects_made.py: %d cache directory lines in %s" % (len(dirs), sys.argv[1]))
cache = dirs[0]
made = set(re.findall(r"^> Stage 3\.4: Generating object file: (.*)$", text, re.M))
objects = sorted(os.path.join(cache, n) for n in os.listdir(cache) if n.endswith(".o"))
if not objects:
    sys.exit("objects_made.py: no object in " + cache)
print("made %d of %d objects in %s" % (len([o for o in objects if o in made]), len(objects), cache))
for o in objects:
    if o not in made:
        print("not made: " + os.path.basename(o))
