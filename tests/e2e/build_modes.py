"""The test format of the end-to-end suite: a shell test whose `%tesk` builds in a mode
picked for that test.

A run given several modes spreads its tests over them by a stable hash of each test's
path under the suite, so every run picks the same mode for a test on any machine and
a new test moves no other. The substitution names the mode's wrapper, so a failing
test's log shows the mode it was built in. A test whose checks hold only in some modes
(objects per unit, the optimised module) lists them on a line `BUILD-MODES: default
release`, with a comment that says why; it gets the first of them when the run picked
another.
"""
import os
import re
import resource
import time
import zlib

import lit.formats
import lit.Test
import lit.TestRunner

MARKER = re.compile(rb"^BUILD-MODES:(.*)$", re.M)


def write_wrapper(path, tesk, flags, mode_flag):
    """Writes at `path` a compiler that adds `flags` and `mode_flag` (or None) to every
    `tesk build`, and to the short form `tesk file.tesk args` through the build command
    that form stands for. A build that names its own mode keeps it; the program's
    arguments (after `--`) are not looked at."""
    added = " ".join(flags + ["$mode"])
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write('#!/bin/sh\n'
                'mode="%s"\n'
                'case "$1" in\n'
                '  build)\n'
                '    shift\n'
                '    for a; do\n'
                '      case "$a" in\n'
                '        --release|--no-opt) mode= ;;\n'
                '        --) break ;;\n'
                '      esac\n'
                '    done\n'
                '    exec "%s" build %s "$@" ;;\n'
                '  *.tesk) file="$1"; shift; exec "%s" build %s "$file" --run -- "$@" ;;\n'
                'esac\n'
                'exec "%s" "$@"\n' % (mode_flag or "", tesk, added, tesk, added, tesk))
    os.chmod(path, 0o755)
    return path


def pick_mode(rel_path, modes):
    """The mode of the test at `rel_path` (relative to the suite, '/'-separated)."""
    if len(modes) == 1:
        return modes[0]
    return modes[zlib.crc32(rel_path.encode()) % len(modes)]


class ModeShTest(lit.formats.ShTest):
    def __init__(self, modes, substitutions, cpu_log=None):
        # modes: the names a test may get; substitutions: per mode, the substitutions
        # that go before the config's own (the first match replaces); cpu_log: a file
        # that gets a line per test (user and system seconds of its processes, wall
        # seconds, path), as on a shared machine only processor time compares.
        super().__init__(execute_external=False)
        self.modes = list(modes)
        self.mode_substitutions = substitutions
        self.cpu_log = cpu_log

    def mode_of(self, test):
        """The mode picked for `test`, or an error message."""
        mode = pick_mode("/".join(test.path_in_suite), self.modes)
        with open(test.getSourcePath(), "rb") as f:
            found = MARKER.search(f.read())
        if found:
            allowed = found.group(1).decode().split()
            unknown = [m for m in allowed if m not in self.mode_substitutions]
            if not allowed or unknown:
                return None, "BUILD-MODES: unknown mode %s" % " ".join(unknown or ["(none)"])
            if mode not in allowed:
                mode = allowed[0]
        return mode, None

    def execute(self, test, litConfig):
        mode, err = self.mode_of(test)
        if err:
            return lit.Test.Result(lit.Test.UNRESOLVED, err)
        # Each worker runs one test at a time, so its children's time is the test's.
        before, start = resource.getrusage(resource.RUSAGE_CHILDREN), time.time()
        result = lit.TestRunner.executeShTest(test, litConfig, self.execute_external,
                                              self.mode_substitutions[mode],
                                              self.preamble_commands)
        if self.cpu_log:
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            with open(self.cpu_log, "a") as f:
                f.write("%.2f\t%.2f\t%.2f\t%s\n" % (after.ru_utime - before.ru_utime, after.ru_stime - before.ru_stime,
                                                    time.time() - start, "/".join(test.path_in_suite)))
        return result
