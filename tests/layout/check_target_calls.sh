#!/bin/sh
# The installer's script reaches a target's files only through
# ui/lib/target.tcl, which goes by the directory pinned for the target: a
# call elsewhere would go by path, and the product user may have swapped
# the directory since. Prints each call outside it as FILE:LINE and exits 1.
set -eu
root=${1:?usage: check_target_calls.sh SOURCE_DIR}
cd "$root"
[ -f ui/lib/target.tcl ] || { echo "no ui/lib/target.tcl under $root"; exit 2; }
find ui -type f -name '*.tcl' ! -path ui/lib/target.tcl | LC_ALL=C sort | xargs awk '
/^[ \t]*#/ { next }
{
    what = ""
    if ($0 ~ /::qiv::backup/) what = "::qiv::backup"
    else if (match($0, /::qiv::tree[ \t]+(read|write|remove|chown|snapshot)/)) what = substr($0, RSTART, RLENGTH)
    else if (match($0, /::qiv::entries[ \t]+(take|refresh)/)) what = substr($0, RSTART, RLENGTH)
    else if ($0 ~ /::qiv::record.*\[recordPath/) what = "::qiv::record on a target record"
    else if ($0 ~ /-identity|pinWords|::qs::pinned/) what = "a pinned identity"
    if (what == "") next
    printf "%s:%d: %s: use the procs of ui/lib/target.tcl\n", FILENAME, FNR, what
    bad = 1
}
END { exit bad }
' || { echo "a target reached by path (see above)"; exit 1; }
echo "every target call goes through ui/lib/target.tcl"
