#!/bin/sh
# check_target_calls.sh against a copy of ui/ with calls by path planted:
# it must pass on the clean copy, then name each of them, and leave
# comments and target.tcl itself alone.
set -eu
source_dir=${1:?usage: planted_target_calls.sh SOURCE_DIR}
check=$(dirname "$0")/check_target_calls.sh
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
cp -R "$source_dir/ui" "$copy/ui"
fail() { echo "FAIL: $*"; echo "--- checker said:"; cat "$copy/out"; exit 1; }
"$check" "$copy" >"$copy/out" 2>&1 || fail "the clean copy does not pass"

f=ui/lib/engine.tcl
cat >>"$copy/$f" <<'TCL'
proc planted {t} {
    ::qiv::backup drop $t
    ::qiv::tree   remove $t {a}
    set e [::qiv::entries refresh now $t {a}]
    ::qiv::record remove [recordPath $t] -dir
    ::qiv::tree read $t a -identity {1 2}
    # ::qiv::backup drop $t (a comment)
}
TCL
printf '\nproc alsoFine {t} { ::qiv::backup drop $t }\n' >>"$copy/ui/lib/target.tcl"
if "$check" "$copy" >"$copy/out" 2>&1; then fail "the planted calls pass"; fi
n=$(wc -l <"$copy/$f" | tr -d ' ')
for at in "$((n - 6)): ::qiv::backup" "$((n - 5)): ::qiv::tree   remove" "$((n - 4)): ::qiv::entries refresh" \
          "$((n - 3)): ::qiv::record on a target record" "$((n - 2)): ::qiv::tree read"; do
    grep -qF "$f:$at" "$copy/out" || fail "no line: $f:$at"
done
reported=$(grep -c 'use the procs' "$copy/out")
[ "$reported" -eq 5 ] || fail "$reported calls reported, 5 planted"
echo "the checker names each planted call:"
cat "$copy/out"
