# The installation directory belongs to the product user, who can put
# another directory in its place at any moment. So every command on a
# target's files goes through here: by the directory pinned for the target
# (its device and inode, taken once), never by its path alone; one swapped
# in since is refused, not worked on. A target that is not pinned (not
# there yet) goes by its path from /, which refuses a link on the way that
# anyone but root controls. The rest of the script calls these, never
# ::qiv::tree, ::qiv::backup or the target's ::qiv::record directly
# (tests/layout/check_target_calls.sh holds it to that).

namespace eval qs {

# The directories this run works in: target -> {dev ino}.
variable pinned [dict create]

# Pins target (an existing directory, reached from / without a link anyone
# but root controls); returns its {dev ino}. An error says why not.
proc pinTarget {target} {
    variable pinned
    set id [lrange [::qiv::tree identity $target] 0 1]
    dict set pinned $target $id
    return $id
}

# Pins a run's target as its journal recorded it (when it did): the
# directory the run worked in, whatever is at the path now.
proc pinAsJournal {journal} {
    variable pinned
    if {[dict get $journal identity] ne ""} { dict set pinned [dict get $journal target] [dict get $journal identity] }
}

# The {dev ino} pinned for target, or "".
proc pinnedId {target} {
    variable pinned
    expr {[dict exists $pinned $target] ? [dict get $pinned $target] : ""}
}

# The next pin of target is taken anew (the directory may be gone).
proc unpin {target} {
    variable pinned
    dict unset pinned $target
}

# The target's {dev ino}: the one pinned, when the directory there is still
# that one (an error says it was replaced during the run), else pinned now.
proc pinnedNow {target} {
    set id [pinnedId $target]
    if {$id eq ""} { return [pinTarget $target] }
    if {[lrange [::qiv::tree identity $target] 0 1] ne $id} {
        error [mc "%s is no longer the directory this run installed into (it was replaced during the run)" $target]
    }
    return $id
}

proc pinWords {target} {
    set id [pinnedId $target]
    expr {$id eq "" ? {} : [list -identity $id]}
}

# ::qiv::tree SUB (read, write, remove, chown) on target's files.
proc targetTree {sub target args} {
    ::qiv::tree $sub $target {*}$args {*}[pinWords $target]
}

# ::qiv::backup SUB (take, keeprecord, putbackrecord, restore, drop): the
# copies kept in target for a rollback.
proc targetBackup {sub target args} {
    ::qiv::backup $sub $target {*}$args {*}[pinWords $target]
}

# ::qiv::entries SUB (take, refresh) into set from target's files.
proc targetEntries {sub set target args} {
    ::qiv::entries $sub $set $target {*}$args {*}[pinWords $target]
}

# ::qiv::record SUB (read, write, remove, status) on target's record; a
# -statusvar names a variable of the caller.
proc targetRecord {sub target args} {
    uplevel 1 [list ::qiv::record $sub [recordPath $target] {*}$args {*}[pinWords $target]]
}

# The temporary files a killed writer left beside target's record.
proc cleanTargetRecordLeftovers {target} {
    foreach tmp [recordLeftovers [recordPath $target]] {
        catch {::qiv::record remove $tmp {*}[pinWords $target]}
    }
}

# Removes dir, a directory this run created, when it is empty: the pinned
# target only while it is the directory pinned; a parent the run created
# (root's to remove) by its name. The result as ::qiv::tree remove gives it.
proc removeCreatedDirectory {dir} {
    if {[pinnedId $dir] eq ""} {
        return [::qiv::tree remove [file dirname $dir] [list [file tail $dir]]]
    }
    if {[catch {targetTree remove $dir {.}} r]} {
        return [dict create removed {} kept [list [list . $r]]]
    }
    return $r
}

}
