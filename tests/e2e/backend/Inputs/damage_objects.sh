#!/bin/sh
# damage_objects.sh HOME: damages three objects of the one cache directory under HOME,
# as a full disk, a crash or a careless tool would: core's is cut to half its size,
# gc's has 8 bytes overwritten in its middle, io's is replaced by text of its size.
set -e
units="$(cd "$(dirname "$0")/../.." && pwd)/unit_files.py"
cd "$1"/.tesk/cache/*/
core=$(python3 "$units" core o .)
gc=$(python3 "$units" gc o .)
io=$(python3 "$units" io o .)
size() { wc -c < "$1"; }
truncate -s $(( $(size "$core") / 2 )) "$core"
printf 'XXXXXXXX' | dd of="$gc" bs=1 seek=$(( $(size "$gc") / 2 )) conv=notrunc status=none
yes garbage | head -c "$(size "$io")" > io.tmp
mv io.tmp "$io"
