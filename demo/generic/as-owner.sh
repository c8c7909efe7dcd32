# Shared by the demo product's programs: acting inside the installation as
# its owner.
#
# The installer runs the programs as root, but the installation directory
# belongs to OWNER, who may put anything there (a link to /etc, to a
# root-only file) at any moment. So nothing is written there as root: every
# command that touches the installation runs as OWNER (as_owner), started
# in the installation directory, and makes its files as OWNER; no chown
# afterwards. Whatever a planted link leads to, the command can reach no
# further than OWNER could on its own.
#
# OWNER is "user:group" (or "user", meaning the user's own group).

# owner_split OWNER: sets owner_user and owner_group (the group's name or
# number, or the user's primary group when OWNER names none).
owner_split() {
    owner_user=${1%%:*}
    owner_group=
    case $1 in *:*) owner_group=${1#*:} ;; esac
    [ -n "$owner_group" ] || owner_group=$(id -g -- "$owner_user" 2>/dev/null)
}

# owner_check OWNER: succeeds when the programs can act as OWNER: when run
# by root and the user and group exist, or when run by OWNER itself (its
# user and effective group).
owner_check() {
    local uid gid
    owner_split "$1"
    [ -n "$owner_user" ] && [ -n "$owner_group" ] || return 1
    uid=$(id -u -- "$owner_user" 2>/dev/null) || return 1
    gid=$(getent group "$owner_group" | cut -d: -f3)
    [ -n "$gid" ] || return 1
    [ "$(id -u)" = 0 ] && return 0
    [ "$uid" = "$(id -u)" ] && [ "$gid" = "$(id -g)" ]
}

# as_owner OWNER COMMAND [ARG...]: runs COMMAND as OWNER, in the current
# directory, with the same standard input and output. Run by root, it drops
# root for good first (user, group and OWNER's supplementary groups);
# otherwise the caller is OWNER already (see owner_check) and COMMAND runs as
# it is.
as_owner() {
    owner_split "$1"
    shift
    if [ "$(id -u)" != 0 ]; then
        "$@"
        return
    fi
    setpriv --reuid="$owner_user" --regid="$owner_group" --init-groups -- "$@"
}
