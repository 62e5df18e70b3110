#!/bin/sh
# damage_objects.sh HOME: damages three objects of the one cache directory under HOME,
# as a full disk, a crash or a careless tool would: core's is cut to half its size,
# gc's has 8 bytes overwritten in its middle, io's is replaced by text of its size.
set -e
cd "$1"/.tesk/cache/*/
size() { wc -c < "$1"; }
truncate -s $(( $(size core_*.o) / 2 )) core_*.o
printf 'XXXXXXXX' | dd of="$(echo gc_*.o)" bs=1 seek=$(( $(size gc_*.o) / 2 )) conv=notrunc status=none
yes garbage | head -c "$(size io_*.o)" > io.tmp
mv io.tmp io_*.o
