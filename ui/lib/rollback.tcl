# Rollback: after a failed or cancelled run (or, from its journal, a run
# that never ended), everything that run created is taken back, newest
# first: the entries it made in the installation directory, the
# configuration files it replaced, the directory and its parents, the
# services line, the user, the group. What was there before the run stays.

package require msgcat

namespace eval qs {
    namespace import ::msgcat::mc
    # What the last rollback or removal took back, and what it could not,
    # each "what: why".
    variable undone {}
    variable notUndone {}
}

namespace eval qs {

# At most this many names of one kind in a list meant for people.
proc someOf {items {limit 10}} {
    if {[llength $items] <= $limit} { return $items }
    concat [lrange $items 0 [expr {$limit - 1}]] [list [mc "and %s more" [expr {[llength $items] - $limit}]]]
}

# Removes entries of target (relative paths; "." for target itself) and
# notes what could not be removed in notUndone. Returns how many went.
proc removeEntries {target paths} {
    variable notUndone
    if {![llength $paths]} { return 0 }
    set r [::qiv::tree remove $target $paths]
    set kept {}
    foreach k [dict get $r kept] {
        lassign $k path reason
        log KEPT "$target/$path: $reason"
        lappend kept "[file join $target $path]: $reason"
    }
    lappend notUndone {*}[someOf $kept]
    llength [dict get $r removed]
}

# The accounts a run added, as ::qiv::remove_accounts words, from the
# "created" items {what name id detail}; only the kinds given.
proc removalWords {created {kinds {service user group}}} {
    set words {}
    foreach c $created {
        lassign $c what name
        if {$what ni $kinds} continue
        switch -- $what {
            user { lappend words -user $name }
            group { lappend words -group $name }
            service { lappend words -port $name }
        }
    }
    return $words
}

# Takes out accounts and the services line; notes the outcome.
proc removeAccounts {created} {
    variable undone
    variable notUndone
    set words [removalWords $created]
    if {![llength $words]} return
    if {[catch {::qiv::remove_accounts {*}$words} err]} {
        log KEPT "accounts: $err"
        lappend notUndone [mc "accounts (%s): %s" [join [describeCreated $created] ", "] $err]
        return
    }
    foreach text [describeCreated $created] {
        log UNDONE $text
        lappend undone $text
    }
}

# Created host items for people: "user qiv (uid 1001)" and so on.
proc describeCreated {created {kinds {service user group}}} {
    set texts {}
    foreach c $created {
        lassign $c what name id
        if {$what ni $kinds} continue
        switch -- $what {
            user { lappend texts [mc "user %s (uid %s)" $name $id] }
            group { lappend texts [mc "group %s (gid %s)" $name $id] }
            service { lappend texts [mc "the services line for port %s" $name] }
        }
    }
    return $texts
}

# Created directories (the target, then its parents, innermost first),
# each removed only when empty.
proc removeDirectories {dirs} {
    variable undone
    variable notUndone
    foreach dir $dirs {
        if {![file isdirectory $dir]} continue
        set r [::qiv::tree remove [file dirname $dir] [list [file tail $dir]]]
        if {[llength [dict get $r removed]]} {
            log UNDONE "directory $dir"
            lappend undone [mc "directory %s" $dir]
        } else {
            foreach k [dict get $r kept] {
                log KEPT "$dir: [lindex $k 1]"
                # A directory that holds what was kept stays with it: the
                # kept entries are reported themselves.
                if {![string match "not empty*" [lindex $k 1]]} { lappend notUndone "$dir: [lindex $k 1]" }
            }
        }
    }
}

# Undoes the run a journal describes; sets undone and notUndone.
proc rollBack {journal} {
    variable undone {}
    variable notUndone {}
    set target [dict get $journal target]
    log ROLLBACK "target $target"
    set before [dict get $journal before]
    # The entries the run made: all that were not there before. Entries that
    # were there and now differ were replaced by the run: said, not hidden.
    set now [snapshot $target]
    set made {}
    set replaced {}
    dict for {path e} $now {
        if {![dict exists $before $path]} {
            lappend made $path
        } elseif {![sameEntry $e [dict get $before $path]] && ![dict exists [dict get $journal saved] $path]} {
            lappend replaced $path
        }
    }
    set n [removeEntries $target $made]
    if {$n} {
        log UNDONE "$n entries in $target"
        lappend undone [mc "%s files and directories in %s" $n $target]
    }
    # Configuration files the admin had edited: their text back.
    dict for {path saved} [dict get $journal saved] {
        lassign $saved content mode uid gid
        if {[catch {::qiv::tree write $target $path [binary decode base64 $content] \
                    -mode $mode -owner $uid:$gid} err]} {
            lappend notUndone "[file join $target $path]: $err"
        } else {
            log UNDONE "restored $target/$path"
            lappend undone [mc "your version of %s" [file join $target $path]]
        }
    }
    foreach path [someOf $replaced] {
        lappend notUndone [mc "%s: replaced by this run; the earlier content was not kept" [file join $target $path]]
    }
    # The directory and the parents made for it, innermost first.
    set dirs {}
    if {![dict get $journal targetExisted]} { lappend dirs $target }
    lappend dirs {*}[lreverse [dict get $journal parents]]
    removeDirectories $dirs
    # Accounts: those the run added, and those it was adding when it stopped
    # (a crash between adding and noting it) where they are as planned.
    removeAccounts [concat [dict get $journal created] [intendedThere [dict get $journal intended]]]
    log ROLLBACK "done: [llength $undone] undone, [llength $notUndone] not undone"
}

# Of the accounts a run was about to add, those that are now there with
# exactly the line it would have written.
proc intendedThere {intended} {
    set result {}
    foreach c $intended {
        lassign $c what name id line
        set file [dict get {user /etc/passwd group /etc/group service /etc/services} $what]
        if {[catch {open $file r} chan]} continue
        set lines [split [read $chan] \n]
        close $chan
        if {$line in $lines} { lappend result $c }
    }
    return $result
}

}
