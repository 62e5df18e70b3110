#!/usr/bin/env bash
# Compile time and peak memory of the shapes a program may hold in quantity, each at
# four sizes doubling, for two compilers side by side: each doubling should cost about
# twice the time and memory (ratio columns), never four times.
#
# Shapes (each program prints a value, checked):
#   interp    one string literal with N interpolations "%{a}%{a}..."  (N 10k..80k)
#   while     N nested while loops in one function                    (N 125..998)
#   while12   12 functions of N nested while loops                    (N 998)
#   chain     a string chain s + "x" + "x" + ... of N operands        (N 20k..160k)
#   classes   N classes with a method each, each called from main     (N 2.5k..20k)
#   each      N nested each loops around a call whose String argument is held in a
#             temporary, cleared after the loops                     (N 125..998)
# Every program is built with the default build from a cold cache (--clean; the
# runtime library's objects come from a store the first build of each compiler fills).
#
# usage: bench/compile_shapes.sh
#   TESK      the compiler under test (default build/tesk)
#   REF       the reference compiler, e.g. a build of an earlier commit (default: none)
#   SHAPES    (default "interp while while12 chain classes each")
#   PIN       a core for taskset (default: none), e.g. PIN=3
#   LIMIT     seconds a build may take (default 300); a build over it shows ">LIMIT"
#             and the larger sizes of that row are skipped
#   SIZES_<shape>  sizes of one shape, e.g. SIZES_while="125 250"
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/common.sh"
shapes=(${SHAPES:-interp while while12 chain classes each})
limit="${LIMIT:-300}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME" "$work/store"
export TESK_OBJECT_STORE="$work/store"

sizes_of() {
  local var="SIZES_$1"
  if [ -n "${!var:-}" ]; then echo "${!var}"; return; fi
  case "$1" in
    interp) echo 10000 20000 40000 80000 ;;
    while) echo 125 250 500 998 ;;
    while12) echo 998 ;;
    chain) echo 20000 40000 80000 160000 ;;
    classes) echo 2500 5000 10000 20000 ;;
    each) echo 125 250 500 998 ;;
  esac
}

# Writes the program of a shape and size; prints the output it must give (run with
# no arguments, args.length is 1).
generate() {
  python3 - "$1" "$2" "$3" <<'EOF'
import sys
shape, n, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
out = []
if shape == 'interp':
    out.append('fn main() {\n    let a = "x"\n    let s = "' + '%{a}' * n + '"\n    println(s.bytes)\n}\n')
    want = n
elif shape in ('while', 'while12'):
    funcs = 12 if shape == 'while12' else 1
    for f in range(funcs):
        lines = ['fn f%d(k: int) int {' % f, '    let s = 0']
        ind = '    '
        for d in range(n):
            lines += [ind + 'let i%d = 0' % d, ind + 'while i%d < k {' % d]
            ind += '    '
        lines.append(ind + 's += 1')
        for d in reversed(range(n)):
            ind = ind[:-4]
            lines += [ind + '    i%d += 1' % d, ind + '}']
        lines += ['    return s', '}']
        out.append('\n'.join(lines) + '\n')
    out.append('fn main(args: Array[String]) {\n    let k = args.length\n    let t = 0\n' +
               ''.join('    t += f%d(k)\n' % f for f in range(funcs)) + '    println(t)\n}\n')
    want = funcs
elif shape == 'chain':
    out.append('fn main() {\n    let s = "a"\n    let x = s' + ' + "x"' * (n - 1) + '\n    println(x.bytes)\n}\n')
    want = n
elif shape == 'classes':
    for c in range(n):
        out.append('class C%d {\n    v: int\n    fn get() int {\n        return this.v + %d\n    }\n}\n' % (c, c))
    out.append('fn main() {\n    let t = 0\n' + ''.join('    t += C%d{ v: 1 }.get()\n' % c for c in range(n)) +
               '    println(t)\n}\n')
    want = n + n * (n - 1) // 2
elif shape == 'each':
    lines = ['fn size(t: String) int {', '    return t.bytes', '}',
             'fn f(items: Array[int]) int {', '    let s = 0']
    ind = '    '
    for d in range(n):
        lines.append(ind + 'each items as v%d {' % d)
        ind += '    '
    lines.append(ind + 's += size("ab" + "c")')
    for d in range(n):
        ind = ind[:-4]
        lines.append(ind + '}')
    lines += ['    return s', '}']
    out.append('\n'.join(lines) + '\n')
    out.append('fn main() {\n    let items = Array[int] {}\n    items.append(1)\n    println(f(items))\n}\n')
    want = 3
else:
    sys.exit('unknown shape: ' + shape)
open(path, 'w').write(''.join(out))
print(want)
EOF
}

# build COMPILER SRC: prints "seconds peak_MB" or ">LIMIT" or "FAILED"; checks the output.
build() {
  local compiler="$1" src="$2" want="$3"
  local start end code
  start=$(date +%s%N)
  "${pin[@]}" timeout "$limit" /usr/bin/time -f "%M" -o "$work/rss" \
    "$compiler" build "$src" --clean -o "$work/prog" > "$work/log" 2>&1
  code=$?
  end=$(date +%s%N)
  if [ "$code" = 124 ]; then echo ">$limit"; return; fi
  if [ "$code" != 0 ]; then echo FAILED; return; fi
  local got
  got="$("$work/prog" 2>&1)"
  if [ "$got" != "$want" ]; then echo "WRONG:$got"; return; fi
  awk -v us="$(( (end - start) / 1000 ))" -v kb="$(tail -1 "$work/rss")" 'BEGIN { printf "%.2f %.0f", us / 1e6, kb / 1024 }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b + 0 == 0) print "-"; else printf "%.2f", a / b }'; }

compilers=("$tesk")
[ -n "$ref" ] && compilers=("$ref" "$tesk")
# One build of each compiler fills the store with the runtime library's objects.
printf 'fn main() {\n    println(1)\n}\n' > "$work/warm.tesk"
for c in "${compilers[@]}"; do "$c" build "$work/warm.tesk" -o "$work/warm" > /dev/null 2>&1; done

echo "test: $tesk"
[ -n "$ref" ] && echo "ref:  $ref"
head='%-8s %7s'
cols=()
for c in "${compilers[@]}"; do
  who=test
  [ "$c" = "$ref" ] && [ -n "$ref" ] && who=ref
  head+=' %9s %8s %6s %6s'
  cols+=("$who s" "MB" "x s" "x MB")
done
printf "$head\n" shape size "${cols[@]}"
status=0
for shape in "${shapes[@]}"; do
  declare -A prev_s=() prev_m=() skip=()
  for n in $(sizes_of "$shape"); do
    src="$work/${shape}_$n.tesk"
    want="$(generate "$shape" "$n" "$src")"
    row=()
    # The compilers alternate within a row, so both meet the same load.
    for i in "${!compilers[@]}"; do
      if [ -n "${skip[$i]:-}" ]; then
        row+=(skipped - - -)
        continue
      fi
      r="$(build "${compilers[$i]}" "$src" "$want")"
      case "$r" in
        ">"*|FAILED|WRONG*)
          row+=("$r" - - -)
          skip[$i]=1
          [ "$r" != ">$limit" ] && status=1
          ;;
        *)
          s="${r% *}" m="${r#* }"
          row+=("$s" "$m" "$(ratio "$s" "${prev_s[$i]:-}")" "$(ratio "$m" "${prev_m[$i]:-}")")
          prev_s[$i]="$s" prev_m[$i]="$m"
          ;;
      esac
    done
    printf "$head\n" "$shape" "$n" "${row[@]}"
  done
  unset prev_s prev_m skip
done
exit $status
