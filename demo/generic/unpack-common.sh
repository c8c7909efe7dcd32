# Shared by the demo product's unpack programs.
# unpack_archive ARCHIVE TARGET OWNER: unpacks, prints one line per member;
# every entry is made by OWNER (see as-owner.sh), so it belongs to OWNER
# without a chown and no link planted in TARGET leads tar anywhere OWNER may
# not write.
. "$(dirname "${BASH_SOURCE[0]}")/as-owner.sh"

unpack_archive() {
    local archive=$1 target=$2 owner=$3 status n=0 line
    if [ ! -f "$archive" ]; then
        echo "unpack: no archive '$archive'" >&2
        return 1
    fi
    if [ ! -d "$target" ]; then
        echo "unpack: target '$target' is not a directory" >&2
        return 1
    fi
    if ! owner_check "$owner"; then
        echo "unpack: cannot give the files to '$owner'" >&2
        return 1
    fi
    # The archive is opened here and handed to tar on its standard input, so
    # OWNER need not be able to reach it; tar starts in the target as OWNER.
    # It lists each member as it extracts it; line-buffered so progress
    # reaches the installer as it happens. -p: the archive's modes, as root
    # would have kept them, whatever the umask.
    (cd -- "$target" && as_owner "$owner" stdbuf -oL tar -xvpf - --no-same-owner) <"$archive" |
        while IFS= read -r line; do
            printf '%s\n' "$line"
            n=$((n + 1))
            if [ -n "${QIV_DEMO_PACE:-}" ] && [ $((n % 50)) -eq 0 ]; then
                sleep "$QIV_DEMO_PACE"
            fi
        done
    status=$?
    [ $status -eq 0 ] || echo "unpack: tar failed on '$archive'" >&2
    return $status
}
