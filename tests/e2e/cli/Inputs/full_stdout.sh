#!/bin/sh
# Runs each command with standard output on a full device (or closed) and prints its
# exit code and each line of its standard error, prefixed by the row's name.
# Usage: full_stdout.sh TESK INPUTS WORKDIR
tesk="$1"
in="$2"
work="$3"
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

report() {
  echo "$1: exit=$2"
  sed "s/^/$1: /" err
}

# row NAME COMMAND...: standard output on /dev/full, no standard input.
row() {
  name="$1"
  shift
  "$@" > /dev/full 2> err < /dev/null
  report "$name" $?
}

# The LSP's first request, framed.
body='{"jsonrpc":"2.0","id":1,"method":"initialize","params":{}}'
printf 'Content-Length: %d\r\n\r\n%s' ${#body} "$body" > request

row version "$tesk" version
row usage "$tesk"
row help "$tesk" --help
row build-help "$tesk" build -h
row doc-help "$tesk" doc -h
row lsp-help "$tesk" lsp -h
row doc-json "$tesk" doc "$in/docs"
row doc-markdown "$tesk" doc "$in/docs" --markdown
row build "$tesk" build "$in/prints.tesk" -o prints
# Nothing changed: the lines of the build before are printed again.
"$tesk" build "$in/prints.tesk" -o prints > /dev/null
row build-again "$tesk" build "$in/prints.tesk" -o prints
row warning "$tesk" build "$in/warns.tesk" -o warns
row parse-error "$tesk" build "$in/syntax.tesk" -o syntax
row build-error "$tesk" build "$in/no_main.tesk" -o no_main
row twice "$tesk" build "$in/prints.tesk" -o a -o b
row ir "$tesk" build "$in/prints.tesk" --ir -o prints
# The program reports its own refused write; the compiler adds nothing.
row run-prints "$tesk" build "$in/prints.tesk" -o prints --run
# A program that prints nothing keeps its own exit code.
row run-quiet "$tesk" build "$in/quiet.tesk" -o quiet --run
# The first build's line is refused: the watcher ends instead of watching.
row watch timeout 60 "$tesk" build "$in/prints.tesk" -o prints --watch
# The server's first message cannot go out: it ends, even with requests to answer.
"$tesk" lsp run > /dev/full 2> err < request
report lsp $?
"$tesk" version >&- 2> err
report closed $?
