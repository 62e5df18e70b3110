import os
import shutil
import sys
import lit.formats

# The suite's test format, imported without leaving compiled files in the source tree.
sys.path.insert(0, os.path.dirname(__file__))
sys.dont_write_bytecode = True
import build_modes

config.name = "tesk-e2e"
config.suffixes = [".test", ".tesk"]
config.excludes = ["Inputs", "lit.cfg.py", "lit.site.cfg.py.in"]
config.test_source_root = os.path.dirname(__file__)
config.test_exec_root = os.path.join(config.tesk_bin_dir, "tests", "e2e")
# --param gc_debug=N: every program is built with the collector's debug build and
# collects at every N-th allocation; outputs go to their own directory so both runs
# can go at once.
gc_stress = lit_config.params.get("gc_debug")
# --param modes=M1,M2,...: each test builds its programs in one of these modes (default,
# release: --release, no-opt: --no-opt), picked by a stable hash of its path (a mode
# named twice gets twice the share); a build that names its own mode keeps it. A run
# with other modes than the default has its own directory too.
mode_flags = {"default": None, "release": "--release", "no-opt": "--no-opt"}
modes = [m for m in lit_config.params.get("modes", "default").split(",") if m]
for m in modes:
    if m not in mode_flags:
        lit_config.fatal("unknown build mode '%s' (known: %s)" % (m, ", ".join(mode_flags)))
if not modes:
    modes = ["default"]
exec_dir = "e2e"
if gc_stress:
    exec_dir += "-gc-debug"
if modes != ["default"]:
    exec_dir += "-" + "-".join(dict.fromkeys(modes))
# --param exec_root=DIR puts the run's directory under DIR instead of this build's tests/.
# CI runs the sanitizer suite where the plain suite ran before it: a program a test
# writes then has the same path in both, which its messages hold, so its IR is the
# same and its objects come from the plain suite's store (scripts/sanitize.sh).
config.test_exec_root = os.path.join(lit_config.params.get("exec_root") or os.path.join(config.tesk_bin_dir, "tests"),
                                     exec_dir)
# lit starts the slowest tests first, by the times its last run in this directory
# recorded; a fresh build takes them from the source tree, where the collector's debug
# run keeps its own (its slowest tests are others).
times = os.path.join(config.test_exec_root, ".lit_test_times.txt")
seed = os.path.join(config.test_source_root, ".lit_test_times.gc_debug.txt")
if gc_stress and not os.path.exists(times) and os.path.exists(seed):
    os.makedirs(config.test_exec_root, exist_ok=True)
    shutil.copyfile(seed, times)

# Deterministic cache paths and log icons: a private HOME and no TERM. Its caches start
# empty on each run, so a test that looks at what a build compiles sees it compiled
# again when run twice.
home = os.path.join(config.test_exec_root, "home")
shutil.rmtree(os.path.join(home, ".tesk"), ignore_errors=True)
os.makedirs(home, exist_ok=True)
config.environment["HOME"] = home
# Every test builds the runtime library in a project of its own; they share its
# objects through one store per run, which starts empty. --param object_store=DIR
# names a store that runs going at once share (ctest's two runs: about half the
# objects of the collector's debug run are the plain run's); whoever starts them
# empties it first, as a run cannot tell whether another has begun filling it.
store = lit_config.params.get("object_store")
if store:
    os.makedirs(store, exist_ok=True)
else:
    store = os.path.join(config.test_exec_root, "objects")
    shutil.rmtree(store, ignore_errors=True)
config.environment["TESK_OBJECT_STORE"] = store
config.environment.pop("TERM", None)
for var in ("TERM", "USERPROFILE"):
    if var in os.environ:
        del os.environ[var]

tesk = os.path.join(config.tesk_bin_dir, "tesk")
defs = []
if gc_stress:
    defs = ["--def", "GC_DEBUG=1"]
    config.environment["TESK_GC"] = "on"
    config.environment["TESK_GC_STRESS"] = gc_stress
    config.available_features.add("gc-debug")


def tesk_for(mode):
    # One executable path per mode, as tests pass %tesk on to scripts.
    flag = mode_flags[mode]
    if flag is None and not defs:
        return tesk
    path = os.path.join(config.test_exec_root, "bin", *([] if flag is None else [mode]), "tesk")
    return build_modes.write_wrapper(path, tesk, defs, flag)


# Per mode, the substitutions a test gets first. %tesk_plain is the compiler itself, for
# tests that compare a stress build with a plain one; it goes before %tesk, which would
# match its start.
# --param cpu_log=FILE appends each test's processor seconds to FILE.
config.test_format = build_modes.ModeShTest(
    modes, {m: [("%tesk_plain", tesk), ("%tesk", tesk_for(m))] for m in mode_flags},
    lit_config.params.get("cpu_log"))
# The scripts of the source tree work on its build/ directory: tests of them run only
# when that is the build under test.
config.substitutions.append(("%srcdir", config.tesk_src_dir))
config.substitutions.append(("%builddir", config.tesk_bin_dir))
if os.path.realpath(config.tesk_bin_dir) == os.path.realpath(os.path.join(config.tesk_src_dir, "build")):
    config.available_features.add("source-build")
# Where lit's own modules are, for the test of the suite's wrappers.
config.substitutions.append(("%{lit_path}", os.path.dirname(os.path.dirname(lit.__file__))))
config.substitutions.append(("%home", home))
# The runtime package beside the compiler, as the compiler names it.
config.substitutions.append(("%rtdir", os.path.realpath(os.path.join(config.tesk_bin_dir, "lib"))))
config.substitutions.append(("%FileCheck", os.path.join(config.llvm_bin_dir, "FileCheck")))
# `python3` in a test is the interpreter that runs lit, as %python is: a version
# manager's shim in its place costs every start a fifth of a second. It runs as an
# empty virtual environment of that interpreter (a `pyvenv.cfg` beside its `bin`), so
# the site packages' start-up hooks, which the tests' scripts do not need, cost them
# nothing: a start took 130 ms with them and 30 ms without.
python_env = os.path.join(config.test_exec_root, "python-env")
python_dir = os.path.join(python_env, "bin")
os.makedirs(python_dir, exist_ok=True)
base_python = os.path.realpath(getattr(sys, "_base_executable", None) or sys.executable)
venv_cfg = "home = %s\ninclude-system-site-packages = false\n" % os.path.dirname(base_python)
venv_cfg_path = os.path.join(python_env, "pyvenv.cfg")
if not os.path.exists(venv_cfg_path) or open(venv_cfg_path).read() != venv_cfg:
    with open(venv_cfg_path, "w") as f:
        f.write(venv_cfg)
python_link = os.path.join(python_dir, "python3")
if not os.path.islink(python_link) or os.readlink(python_link) != base_python:
    if os.path.lexists(python_link):
        os.remove(python_link)
    os.symlink(base_python, python_link)
config.substitutions.append(("%python", python_link))
# qemu-user fills its flags for every page a program maps, so the heap's 64 GiB
# reservation cost each linux-arm64 program two seconds to start. `qemu-aarch64` in a
# test runs with the address space bounded, as under any `ulimit -v`: the heap then
# reserves half the bound.
real_qemu = shutil.which("qemu-aarch64")
if real_qemu:
    qemu_wrapper = os.path.join(python_dir, "qemu-aarch64")
    qemu_text = ("#!/bin/sh\n"
                 "limit=$(ulimit -v)\n"
                 "if [ \"$limit\" = unlimited ] || [ \"$limit\" -gt 8000000 ]; then ulimit -S -v 8000000; fi\n"
                 "exec %s \"$@\"\n" % real_qemu)
    if not os.path.exists(qemu_wrapper) or open(qemu_wrapper).read() != qemu_text:
        with open(qemu_wrapper + ".new", "w") as f:
            f.write(qemu_text)
        os.chmod(qemu_wrapper + ".new", 0o755)
        os.replace(qemu_wrapper + ".new", qemu_wrapper)
config.environment["PATH"] = os.pathsep.join([python_dir, config.llvm_bin_dir, os.environ.get("PATH", "")])
