# Shared by the demo product's unpack programs.
# unpack_archive ARCHIVE TARGET OWNER: unpacks, prints one line per member,
# hands every unpacked entry to OWNER.
unpack_archive() {
    local archive=$1 target=$2 owner=$3 list status n=0 line
    if [ ! -f "$archive" ]; then
        echo "unpack: no archive '$archive'" >&2
        return 1
    fi
    if [ ! -d "$target" ]; then
        echo "unpack: target '$target' is not a directory" >&2
        return 1
    fi
    list=$(mktemp "${TMPDIR:-/tmp}/qivunpack.XXXXXX") || return 1
    # tar lists each member as it extracts it; line-buffered so progress
    # reaches the installer as it happens.
    stdbuf -oL tar -xvf "$archive" -C "$target" --no-same-owner |
        while IFS= read -r line; do
            printf '%s\n' "$line"
            printf '%s\n' "$line" >>"$list"
            n=$((n + 1))
            if [ -n "${QIV_DEMO_PACE:-}" ] && [ $((n % 50)) -eq 0 ]; then
                sleep "$QIV_DEMO_PACE"
            fi
        done
    status=$?
    if [ $status -eq 0 ]; then
        (cd "$target" && tr '\n' '\0' <"$list" | xargs -0 -r chown -h -- "$owner")
        status=$?
        [ $status -eq 0 ] || echo "unpack: cannot give the files to '$owner'" >&2
    else
        echo "unpack: tar failed on '$archive'" >&2
    fi
    rm -f "$list"
    return $status
}
