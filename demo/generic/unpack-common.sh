# Shared by the demo product's unpack programs.
# unpack_archive ARCHIVE TARGET OWNER: unpacks, prints one line per member;
# every entry is made by OWNER (see as-owner.sh), so it belongs to OWNER
# without a chown and no link planted in TARGET leads tar anywhere OWNER may
# not write.
#
# QIV_UNPACK_MEMBERS (set and not empty): a directory holding, for an
# archive named NAME, the list NAME.members of the members to unpack
# (NUL-separated, each as the program printed it when it unpacked the
# member); only those are unpacked and printed. No list for the archive:
# nothing is unpacked. Unset or empty: every member is unpacked.
. "$(dirname "${BASH_SOURCE[0]}")/as-owner.sh"

# selected_members ARCHIVE: fills the array `members` with the names listed
# for ARCHIVE in $QIV_UNPACK_MEMBERS, each once (none when there is no
# list, or an empty one). Returns 1 with a complaint when the list cannot be
# used.
selected_members() {
    local dir=$QIV_UNPACK_MEMBERS list name
    local -a listed=()
    members=()
    if [ ! -d "$dir" ]; then
        echo "unpack: QIV_UNPACK_MEMBERS names no directory: '$dir'" >&2
        return 1
    fi
    list=$dir/$(basename -- "$1").members
    [ -e "$list" ] || [ -L "$list" ] || return 0
    # Read here, by the program itself: OWNER, who does the unpacking,
    # gets the names as arguments and never opens the list.
    if [ ! -f "$list" ] || ! mapfile -d '' -t listed 2>/dev/null <"$list"; then
        echo "unpack: cannot read the member list '$list'" >&2
        return 1
    fi
    for name in "${listed[@]}"; do
        if [ -z "$name" ]; then
            echo "unpack: an empty member name in '$list'" >&2
            return 1
        fi
    done
    # Each name once (tar would report a repeated name as not found); the
    # order is tar's anyway: the archive's.
    [ ${#listed[@]} -eq 0 ] ||
        mapfile -d '' -t members < <(printf '%s\0' "${listed[@]}" | LC_ALL=C sort -zu)
}

unpack_archive() {
    local archive=$1 target=$2 owner=$3 status n=0 line
    local -a members=() select=()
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
    if [ -n "${QIV_UNPACK_MEMBERS:-}" ]; then
        selected_members "$archive" || return 1
        # Nothing listed: nothing to do (tar given no names would unpack
        # everything).
        [ ${#members[@]} -gt 0 ] || return 0
        # Only the members named, each exactly: a directory without what
        # it holds, '*' and a leading '-' as themselves; tar undoes the
        # escapes of its own listing (\\, \n...), so a name goes back as
        # it was printed. Each name is there once: tar stops reading the
        # archive once it has them all.
        select=(--occurrence --no-recursion --no-wildcards --unquote -- "${members[@]}")
    fi
    # The archive is opened here and handed to tar on its standard input, so
    # OWNER need not be able to reach it; tar starts in the target as OWNER.
    # It lists each member as it extracts it; line-buffered so progress
    # reaches the installer as it happens. -p: the archive's modes, as root
    # would have kept them, whatever the umask.
    (cd -- "$target" && as_owner "$owner" stdbuf -oL tar -xvpf - --no-same-owner "${select[@]}") <"$archive" |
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
