# Removal of an installation by its record: the entries it installed that
# are unchanged go; entries changed or added since stay and are listed; the
# directory and the accounts the installer created go when nothing of
# theirs is left. Removing what is not there is no error.

package require msgcat

namespace eval qs {
    namespace import ::msgcat::mc
}

namespace eval qs {

# What a removal would do: a dict with status (absent or would-remove),
# record, remove (how many entries go: the record's, but except), except
# (the recorded paths that stay: missing, or changed and not a directory),
# keep ({path reason} ...), now (the set of what is there). record: the one
# to go by (a removal that was interrupted kept it in its journal), else the
# target's. The paths that go are not listed: at hundreds of thousands they
# would cost more than the sets.
proc removalPlan {target {record ""}} {
    if {$record eq ""} { set record [readRecord $target] }
    if {$record eq ""} { return [dict create status absent record "" remove 0 except {} keep {} now ""] }
    set entries [dict get $record entries]
    set checking [mc "Checking the installed files"]
    set now [snapshot now $target $entries $checking [::qiv::entries size $entries]]
    set c [::qiv::entries compare $entries $now -want {missing added changed}]
    set except [dict get $c missing]
    set keep {}
    foreach path [dict get $c added] {
        # A directory of the installation that holds something kept is
        # kept by the removal itself, without a word.
        lappend keep [list $path [mc "not installed by QIV"]]
    }
    set configs [dict get $record config]
    foreach path [dict get $c changed] {
        if {[field [entryOf $now $path] type] eq "dir"} continue
        lappend except $path
        if {$path in $configs} {
            lappend keep [list $path [mc "configuration file edited since it was installed"]]
        } else {
            lappend keep [list $path [mc "changed since it was installed"]]
        }
    }
    dict create status would-remove record $record \
        remove [expr {[::qiv::entries size $entries] - [llength $except]}] except [lsort $except] \
        keep [lsort -index 0 $keep] now $now
}

# The directories a removal takes out, each only when it is empty then:
# the target when the installer made it, then the parents it made,
# innermost first.
proc removalDirectories {target record} {
    set dirs {}
    if {[dict exists [createdByKind $record] directory]} { lappend dirs $target }
    foreach c [lreverse [dict get $record created]] {
        if {[lindex $c 0] eq "parent"} { lappend dirs [lindex $c 1] }
    }
    return $dirs
}

# What a removal planned as p (see removalPlan) would do beyond the files,
# as the removal decides it: a dict directories ({path role action} each:
# role target or parent, action remove or keep), go (the accounts and
# services lines that go, {what name id line} each, the line as it is on
# the host), keptAccounts ({"what name" why} each) and files (the files and
# links that go). Changes nothing.
proc removalHostPlan {target p} {
    set result [dict create directories {} go {} keptAccounts {} files 0]
    if {[dict get $p status] eq "absent"} { return $result }
    set record [dict get $p record]
    set now [dict get $p now]
    # What is left once the entries have gone: what is kept, and the
    # directories that hold it (a directory goes only when empty).
    set left [dict create]
    set keptDirs 0
    foreach k [dict get $p keep] {
        set path [lindex $k 0]
        set e [entryOf $now $path]
        if {[field $e type] eq "dir"} { incr keptDirs }
        dict set left $path $e
        while {[set path [file dirname $path]] ne "."} {
            if {[dict exists $left $path]} break
            dict set left $path [entryOf $now $path]
        }
    }
    dict set result files [expr {[dict get $p remove] - ([::qiv::entries count $now -type dir] - $keptDirs)}]
    # Kept entries of the installer's accounts become root's first.
    set handed [expr {[file isdirectory $target] ? [handedToRoot $target $record $left] : {}}]
    foreach path $handed {
        if {$path ne "." && [dict exists $left $path]} {
            dict set left $path [lreplace [dict get $left $path] 3 4 0 0]
        }
    }
    # The directories, innermost first, each gone only when empty by then.
    set gone {}
    foreach dir [removalDirectories $target $record] {
        if {$dir eq $target} {
            set empty [expr {[file isdirectory $dir] && ![dict size $left]}]
            set role target
        } else {
            set inside [lmap n [glob -nocomplain -directory $dir -tails * .*] {
                if {$n in {. ..} || [file join $dir $n] in $gone} continue
                set n
            }]
            set empty [expr {[file isdirectory $dir] && ![llength $inside]}]
            set role parent
        }
        if {$empty} { lappend gone $dir }
        dict lappend result directories [list $dir $role [expr {$empty ? "remove" : "keep"}]]
    }
    if {$target ni $gone && [file isdirectory $target]} {
        set owner [expr {"." in $handed ? "root" : [file attributes $target -owner]}]
        set group [expr {"." in $handed ? "root" : [file attributes $target -group]}]
        dict set left . [list dir 0 0 $owner $group ""]
    }
    set r [accountsToGo $target [dict get $record created] $left]
    dict set result keptAccounts [lmap k [dict get $r kept] {lrange $k 0 1}]
    set go {}
    foreach c [existingItems [dict get $r go]] {
        lassign $c what name id line
        switch -- $what {
            user { set line [fileLine /etc/passwd $name] }
            group { set line [fileLine /etc/group $name] }
            service {
                set there [serviceLineOf $name]
                if {$there ne ""} { set line $there }
            }
        }
        lappend go [list $what $name $id $line]
    }
    dict set result go $go
    return $result
}

# Removes the installation in target. Returns its outcome (see runOutcome),
# kind remove: status removed, absent, refused (nothing was done),
# cancelled or failed; undone (what was removed), kept (the entries that
# stay, {path reason} each), kept_accounts, not_undone and reason. The
# record goes into the journal before anything is removed, so that a run
# killed part of the way is finished by the next one (journal: that run's,
# found at start).
proc uninstall {target {stepHook {}} {journal ""}} {
    variable running 1
    set out [runOutcome "" remove]
    log REMOVE "target $target"
    try {
        if {$journal eq ""} {
            lockRuns
            cleanLeftovers $target
            if {[set old [readJournal]] ne ""} {
                error [mc "an unfinished run on %s was found; start the installer again to recover it" [dict get $old target]]
            }
            # A large installation's record and walk take a while: said
            # before, not a second after.
            if {$stepHook ne ""} { say [mc "Looking at what is in %s" $target]; progressStart }
            set p [removalPlan $target]
        } else {
            set p [removalPlan $target [journalRecord $journal]]
        }
        if {[dict get $p status] eq "absent"} {
            log REMOVE "nothing recorded in $target"
            dict set out status absent
            return $out
        }
        set record [dict get $p record]
        if {$journal eq ""} {
            set journal [newJournal remove $target]
            dict set journal record 1
            cleanJournalSides
            if {[catch {writeJournalRecord $record} err]} {
                set journal ""
                error [mc "cannot write the journal, so the run cannot go on safely: %s" $err]
            }
            noteInJournal $journal
        }
        if {$stepHook ne ""} { {*}$stepHook 1 2 [mc "Files"] }
        # Each entry goes only while it is what the plan saw: one swapped
        # meanwhile (for a link, another directory, another file) stays.
        set now [dict get $p now]
        set r [removeFromTarget $target {} $now "" 1 \
            [list -pathset [dict get $record entries] -except [dict get $p except] -tally 1]]
        set removedCount [dict get $r removed]
        log REMOVE "$removedCount entries removed"
        foreach k [concat [dict get $p keep] [dict get $r kept]] {
            lassign $k path reason
            # Directories that still hold kept files: implied by those files.
            if {[string match "not empty*" $reason] || [string match "*not empty*" $reason]} continue
            dict lappend out kept [list [file join $target $path] $reason]
            log KEPT "$target/$path: $reason"
        }
        if {$removedCount} { dict lappend out undone [mc "%s files and directories in %s" $removedCount $target] }
        if {[file isdirectory $target]} {
            catch {targetBackup drop $target}
            targetRecord remove $target -dir
        }
        if {$stepHook ne ""} { {*}$stepHook 2 2 [mc "Directory and accounts"] }
        removeDirectories out [removalDirectories $target $record]
        handToRoot $target $record $now
        if {![removeOwnAccounts out $target [dict get $record created] $now]} {
            error [mc "the account files could not be changed; the journal stays for the next run to finish the removal"]
        }
        clearJournal
        dict set out status removed
    } on error {message} {
        log FAIL "removal: $message"
        dict lappend out not_undone $message
        # Refused when nothing was done yet: no journal of this removal.
        dict set out status [expr {$journal eq "" ? "refused" : [::qiv::stopped] ne "" ? "cancelled" : "failed"}]
        dict set out reason $message
    } finally {
        set running 0
    }
    log RESULT "removal: [dict get $out status]"
    return $out
}

# Removes paths of target, deepest first, with a line for the user (label:
# N of M) at most once a second; the result as ::qiv::tree remove gives
# it. Each entry goes only while it is as the set now has it ("":
# unchecked). stoppable: a stop request ends it where it finds it, with an
# error (a rollback is never stopped). more: ::qiv::tree remove's words for
# the paths of a set (-pathset, -minusset, -except, -tally).
proc removeFromTarget {target paths now {label ""} {stoppable 1} {more {}}} {
    if {$label eq ""} { set label [mc "Removing"] }
    set expect [expr {$now eq "" ? {} : [list -expectset $now]}]
    # The line comes from inside the removal, whatever the size of the
    # files (freeing a large file's blocks takes a while).
    set r [targetTree remove $target $paths {*}$expect {*}$more \
        -progress [list ::qs::removing $label] -stoppable $stoppable]
    if {[dict get $r stopped]} {
        # Stopped part of the way: the journal holds the record, and the
        # next run finishes the removal.
        error [mc "the removal was %s part of the way; the next run of the installer finishes it" [stopText [::qiv::stopped]]]
    }
    return $r
}

proc removing {label done total} {
    progressLine [mc "%s: %s of %s entries" $label $done $total]
}

# The kept configuration files, and the directories of the installation that
# stay because they hold kept files, become root's when they belong to the
# accounts the installer created: those accounts are about to go, and a file
# left to a number that a later account may get is nobody's to keep. Other
# files of those accounts (a service's data) keep them.
proc handToRoot {target record known} {
    if {![file isdirectory $target]} return
    lassign [ownIds $record] uid gid
    if {$uid == -1 && $gid == -1} return
    set paths [handedToRoot $target $record [entriesDict [snapshot left $target $known]]]
    if {![llength $paths]} return
    set r [targetTree chown $target $paths 0:0]
    foreach path [dict get $r changed] { log HANDED "$target/$path is root's now" }
    foreach k [dict get $r kept] { log KEPT "$target/[lindex $k 0]: [lindex $k 1]" }
}

# The uid and gid of the accounts the installer created, -1 for one it did
# not create (-1 matches no owner).
proc ownIds {record} {
    set created [createdByKind $record]
    list [expr {[dict exists $created user] ? [lindex [dict get $created user] 1] : -1}] \
         [expr {[dict exists $created group] ? [lindex [dict get $created group] 1] : -1}]
}

# The paths of what is left in target (path -> entry) that handToRoot makes
# root's, "." for the target itself.
proc handedToRoot {target record left} {
    lassign [ownIds $record] uid gid
    if {$uid == -1 && $gid == -1} { return {} }
    set entries [dict get $record entries]
    set paths {}
    dict for {path e} $left {
        if {!([field $e uid] == $uid || [field $e gid] == $gid)} continue
        if {$path in [dict get $record config] || [field [entryOf $entries $path] type] eq "dir"} {
            lappend paths $path
        }
    }
    file stat $target st
    if {$st(uid) == $uid || $st(gid) == $gid} { lappend paths . }
    return $paths
}

# The accounts the installer created, removed unless something left on the
# target still belongs to them; the services line goes either way. What
# went and what stays is noted in the caller's outcome (outVar, see
# runOutcome). 0 when the account files could not be changed.
proc removeOwnAccounts {outVar target created known} {
    upvar 1 $outVar out
    set left [entriesDict [snapshot left $target $known]]
    if {[file isdirectory $target]} {
        dict set left . [list dir 0 0 [file attributes $target -owner] [file attributes $target -group] ""]
    }
    set r [accountsToGo $target $created $left]
    foreach k [dict get $r kept] {
        lassign $k what why logged
        dict lappend out kept_accounts [list $what $why]
        if {$logged} { log KEPT "$what: $why" }
    }
    return [removeAccounts out [existingItems [dict get $r go]]]
}

# Of the items the installer created, what a removal takes out given what
# is left on the target (path -> entry; "." the target itself, with owner
# names): a dict go (the items) and kept ({"what name" why logged} each).
# An account goes only when nothing left belongs to it; the services line
# goes either way.
proc accountsToGo {target created left} {
    set kept {}
    set uids {}
    set gids {}
    dict for {path e} $left {
        lappend uids [field $e uid]
        lappend gids [field $e gid]
    }
    set go {}
    foreach c $created {
        lassign $c what name id
        switch -- $what {
            user - group {
                set mine [expr {$what eq "user" ? [lsearch -all -inline -exact $uids $id] : [lsearch -all -inline -exact $gids $id]}]
                # The directory itself reports names, not numbers.
                set mine [concat $mine [expr {$what eq "user" ? [lsearch -all -inline -exact $uids $name] : [lsearch -all -inline -exact $gids $name]}]]
                if {[llength $mine]} {
                    lappend kept [list "$what $name" [mc "%s files in %s still belong to it" [llength $mine] $target] 1]
                } else {
                    lappend go $c
                }
            }
            service { lappend go $c }
        }
    }
    # The user goes with its group or not at all: a group whose user stays
    # is that user's primary group.
    if {[lsearch -index 0 $go user] < 0 && [lsearch -index 0 $created user] >= 0} {
        set i [lsearch -index 0 $go group]
        if {$i >= 0} {
            set c [lindex $go $i]
            set go [lreplace $go $i $i]
            lappend kept [list "group [lindex $c 1]" [mc "the primary group of a user that stays"] 0]
        }
    }
    dict create go $go kept $kept
}

# Of the items, those still on the host (an uninstall run twice, or an
# admin who removed one already, finds them gone).
proc existingItems {items} {
    set result {}
    foreach c $items {
        lassign $c what name
        switch -- $what {
            user { if {[lindex [userInfo $name] 0]} { lappend result $c } }
            group { if {[groupExists $name]} { lappend result $c } }
            service { if {[serviceOfPort $name] ne ""} { lappend result $c } }
        }
    }
    return $result
}

}
