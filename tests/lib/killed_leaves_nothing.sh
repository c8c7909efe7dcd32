#!/bin/sh
# A suite killed at any moment leaves nothing on the machine: a sandboxed
# command under its own Xvfb, with files in its scratch folder, killed with
# SIGKILL as a whole tree (as CTest does at a time-out); then no scratch
# under TMPDIR, nothing new in /media, no server and no mount are left.
# And a sandbox whose command ends with a process of its own still running
# (a test's background loop) takes that process with it: it never sees the
# host's /etc.
set -u
lib=$(cd "$(dirname "$0")" && pwd)
sandbox=$lib/../accounts/etc-sandbox
fail() { echo "FAIL: $*"; exit 1; }
[ "$(id -u)" = 0 ] || { echo "needs root (the sandbox mounts)"; exit 0; }
TMPDIR=$(mktemp -d) || exit 1
export TMPDIR
media_before=$(ls -A /media)
ready=$TMPDIR.ready
trap 'rm -rf "$TMPDIR" "$ready"' EXIT
# setsid: the tree has a group of its own, killed at once below.
setsid "$lib/with-xvfb" "$sandbox" sh -c '
    mkdir "$QIV_SANDBOX_TMP/suite" && head -c 1048576 /dev/zero >"$QIV_SANDBOX_TMP/suite/data" &&
    echo "$DISPLAY" >"$0" && exec sleep 120' "$ready" &
leader=$!
for _ in $(seq 100); do [ -s "$ready" ] && break; sleep 0.1; done
[ -s "$ready" ] || fail "the sandboxed command did not start"
display=$(cat "$ready")
xvfb=$(pgrep -f "^Xvfb -displayfd" -s "$leader" | head -1)
[ -n "$xvfb" ] || fail "no Xvfb in the tree"
kill -KILL "-$leader"
for _ in $(seq 50); do kill -0 "$xvfb" 2>/dev/null || break; sleep 0.1; done
kill -0 "$xvfb" 2>/dev/null && fail "Xvfb ($display, process $xvfb) outlived the tree"
[ -z "$(ls -A "$TMPDIR")" ] || fail "left under TMPDIR: $(ls -A "$TMPDIR")"
[ "$(ls -A /media)" = "$media_before" ] || fail "left in /media: $(ls -A /media)"
grep -q "qivsandbox\|$TMPDIR" /proc/self/mounts && fail "a mount was left: $(grep "qivsandbox\|$TMPDIR" /proc/self/mounts)"
echo "killed at once: nothing left"

# The loop notes in the probe file (on the host's disk, outside) what it
# sees; it writes nothing to /etc either way.
probe=$TMPDIR/probe
marker=qiv-sandbox-orphan-$$
loop='while :; do mountpoint -q /etc || echo escaped >"$1"; sleep 0.05; done'
"$sandbox" sh -c 'sh -c "$0" "$1" "$2" & sleep 0.3' "$loop" "$marker" "$probe" ||
    fail "the sandboxed command failed"
sleep 0.5
pgrep -f "$marker" >/dev/null && { pkill -KILL -f "$marker"; fail "a process the command left outlived the sandbox"; }
[ -e "$probe" ] && fail "a process left behind saw the host's /etc"
echo "a process left behind went with the sandbox"
