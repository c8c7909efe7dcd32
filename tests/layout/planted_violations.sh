#!/bin/sh
# check_includes.sh against a copy of the layers with violations planted:
# it must pass on the clean copy, then fail naming each planted include,
# and leave alone the shell's includes of every module.
set -eu
source_dir=${1:?usage: planted_violations.sh SOURCE_DIR}
check=$(dirname "$0")/check_includes.sh
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
for layer in shell accounts packages state common; do
    cp -R "$source_dir/$layer" "$copy/$layer"
done

fail() { echo "FAIL: $*"; echo "--- checker said:"; cat "$copy/out"; exit 1; }

"$check" "$copy" >"$copy/out" 2>&1 || fail "the clean copy does not pass"

# One module reaching into another, by root path and by a relative one; the
# bottom reaching the shell; a module reaching the shell with <...>.
printf '#include "state/member_collection.h"\n' >>"$copy/packages/progress.cpp"
printf '#include "../packages/child_run.h"\n' >>"$copy/state/tree_path.cpp"
printf '#include "shell/command_table.h"\n' >>"$copy/common/output.h"
printf '#include <shell/startup.h>\n' >>"$copy/accounts/account_db.cpp"
# Allowed: the shell includes any module.
printf '#include "state/tree_path.h"\n' >>"$copy/shell/startup.cpp"

if "$check" "$copy" >"$copy/out" 2>&1; then fail "the planted violations pass"; fi
expect() {
    grep -qF -- "$1" "$copy/out" || fail "no line: $1"
}
line() { wc -l <"$copy/$1" | tr -d ' '; }
expect "packages/progress.cpp:$(line packages/progress.cpp): includes \"state/member_collection.h\": packages/ includes only packages/ and common/"
expect "state/tree_path.cpp:$(line state/tree_path.cpp): includes \"../packages/child_run.h\": state/ includes only state/ and common/"
expect "common/output.h:$(line common/output.h): includes \"shell/command_table.h\": nothing below shell/ includes shell/"
expect "accounts/account_db.cpp:$(line accounts/account_db.cpp): includes <shell/startup.h>: nothing below shell/ includes shell/"
if grep -q '^shell/' "$copy/out"; then fail "a shell include was flagged"; fi
violations=$(grep -c ': includes ' "$copy/out")
[ "$violations" -eq 4 ] || fail "$violations violations reported, 4 planted"
echo "the checker names each planted include:"
cat "$copy/out"
