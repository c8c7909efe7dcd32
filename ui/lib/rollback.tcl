# Rollback: after a failed or cancelled run (or, from its journal, a run
# that never ended), everything that run created is taken back, newest
# first: the entries it made in the installation directory, the
# configuration files it replaced, the directory and its parents, the
# services line, the user, the group. What was there before the run stays.

package require msgcat

namespace eval qs {
    namespace import ::msgcat::mc
}

namespace eval qs {

# A run's outcome, as runAll, uninstall and rollBack return it and as the
# unattended JSON line, the text mode and the finish page show it: a dict of
#   status         what came of it: runAll ok, failed or cancelled; uninstall
#                  removed, absent, refused (nothing was done), cancelled or
#                  failed; rollBack rolled-back, or partial when something the
#                  next run can still undo is left (its journal must stay)
#   kind           what the run was: for an installation the plan's kind (new,
#                  over, repair, upgrade, change, current; "" when it was not
#                  planned, see planChanges), remove, rollback
#   created        what an installation made and kept: group, user, service,
#                  directory, components (nothing once it was rolled back)
#   existing       what it found there and used, in the same words
#   undone         what was taken back (by a removal: removed), for people
#   not_undone     what could not be, for people, each "what: why"
#   kept           an installation: the configuration files the admin had
#                  edited, kept as they were (paths in the target); a
#                  removal: the entries that stay, {path reason} each
#   errors         the last lines the failed step's programs wrote to
#                  standard error
#   warnings       the checks' warnings the run went ahead with
#   failed_step    the step that failed or was stopped ("Start" before the
#                  first), "" when none
#   reason         why it failed, was stopped or refused, "" when it was not
# and, for the renderers:
#   done_steps     the titles of the steps that finished, in order
#   stopped_by     cancelled, or the signal that stopped the run; "" when
#                  nothing stopped it
#   uid gid        the product user's and group's ids as the accounts step
#                  found them, "" when it did not run
#   kept_accounts  a removal's accounts that stay, {"what name" why} each
#   obsolete       how many entries of the earlier installation a change or
#                  an upgrade took out
# args: pairs set over the empty outcome.
proc runOutcome {status kind args} {
    dict merge [dict create status $status kind $kind created {} existing {} undone {} \
        not_undone {} kept {} errors {} warnings {} failed_step "" reason "" \
        done_steps {} stopped_by "" uid "" gid "" kept_accounts {} obsolete 0] $args
}

# At most this many names of one kind in a list meant for people.
proc someOf {items {limit 10}} {
    if {[llength $items] <= $limit} { return $items }
    concat [lrange $items 0 [expr {$limit - 1}]] [list [mc "and %s more" [expr {[llength $items] - $limit}]]]
}

# Removes entries of target (relative paths; "." for target itself) and
# notes what could not be removed in the not_undone of the caller's outcome
# (outVar, see runOutcome). Returns how many went. more: the words for the
# paths of a set instead (see removeFromTarget).
proc removeEntries {outVar target paths {now ""} {more {}}} {
    upvar 1 $outVar out
    if {![llength $paths] && ![llength $more]} { return 0 }
    # Only while each is what the rollback saw (the set now): one swapped
    # meanwhile stays.
    set r [removeFromTarget $target $paths $now [mc "Undoing"] 0 [concat $more -tally 1]]
    set kept {}
    foreach k [dict get $r kept] {
        lassign $k path reason
        log KEPT "$target/$path: $reason"
        lappend kept "[file join $target $path]: $reason"
    }
    dict lappend out not_undone {*}[someOf $kept]
    dict get $r removed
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

# Takes out accounts and the services line; notes what went and what did
# not in the caller's outcome (outVar, see runOutcome). 0 when the account
# files could not be changed.
proc removeAccounts {outVar created} {
    upvar 1 $outVar out
    set words [removalWords $created]
    if {![llength $words]} { return 1 }
    if {[catch {::qiv::remove_accounts {*}$words} err]} {
        log KEPT "accounts: $err"
        dict lappend out not_undone [mc "accounts (%s): %s" [join [describeCreated $created] ", "] $err]
        return 0
    }
    foreach text [describeCreated $created] {
        log UNDONE $text
        dict lappend out undone $text
    }
    return 1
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
# each removed only when empty; noted in the caller's outcome (outVar). The
# pinned target goes only while it is the directory pinned: its owner may
# have put another in its place.
proc removeDirectories {outVar dirs} {
    upvar 1 $outVar out
    foreach dir $dirs {
        if {![file isdirectory $dir]} continue
        set r [removeCreatedDirectory $dir]
        if {[llength [dict get $r removed]]} {
            log UNDONE "directory $dir"
            dict lappend out undone [mc "directory %s" $dir]
        } else {
            foreach k [dict get $r kept] {
                log KEPT "$dir: [lindex $k 1]"
                # A directory that holds what was kept stays with it: the
                # kept entries are reported themselves.
                if {![string match "not empty*" [lindex $k 1]]} { dict lappend out not_undone "$dir: [lindex $k 1]" }
            }
        }
    }
}

# Puts back what the run replaced, changed or removed among the entries
# that were there before it (the set before; now: the set of what is there),
# parents first: files from the copies kept in the backup area, directories
# and links as the journal describes them. Noted in the caller's outcome
# (outVar).
proc restoreEntries {outVar target before now} {
    upvar 1 $outVar out
    set restored 0
    set lost {}
    set c [::qiv::entries compare $before $now -want {missing changed meta}]
    set paths [lsort [concat [dict get $c missing] [dict get $c changed] [dict get $c meta]]]
    set i 0
    foreach path $paths {
        if {[incr i] % 200 == 0} { progressLine [mc "Putting back: %s of %s entries" $i [llength $paths]] }
        set e [entryOf $before $path]
        lassign $e type size mode uid gid sum
        if {$type ni {file dir link}} continue
        set words [list $target $path $type $mode $uid:$gid]
        if {$type eq "link"} { lappend words $sum }
        if {[catch {targetBackup restore {*}$words} r]} {
            log KEPT "$target/$path: $r"
            lappend lost "[file join $target $path]: $r"
        } elseif {$r eq "same" && [set was [entryOf $now $path]] ne "" && ![sameEntry $was $e]} {
            lappend lost [mc "%s: changed in place by this run; its earlier content was not kept" [file join $target $path]]
        } else {
            incr restored
        }
    }
    if {$restored} {
        log UNDONE "$restored entries of $target restored as they were"
        dict lappend out undone [mc "%s files and directories in %s put back as they were" $restored $target]
    }
    dict lappend out not_undone {*}[someOf $lost]
}

# The record as it was before the run (put back, or taken away when there
# was none), and the backup area and record folder when the run made them.
# What could not be is noted in the caller's outcome (outVar).
proc restoreRecord {outVar journal} {
    upvar 1 $outVar out
    set target [dict get $journal target]
    if {![file isdirectory $target]} return
    cleanTargetRecordLeftovers $target
    if {[dict get $journal recordExisted]} {
        if {[catch {targetBackup putbackrecord $target} r]} {
            dict lappend out not_undone [mc "the record %s: %s" [recordPath $target] $r]
        } elseif {$r} {
            log UNDONE "the earlier record of $target"
        }
    } elseif {![catch {readRecord $target} record] && $record ne "" && [recordRun $record] eq [dict get $journal run]} {
        catch {targetRecord remove $target}
    }
    if {[catch {targetBackup drop $target} r]} {
        dict lappend out not_undone [mc "the copies kept in %s: %s" [file join $target $::qs::recordDir backup] $r]
    }
    if {![dict get $journal recordDirExisted] && ![dict get $journal recordExisted]} {
        catch {targetRecord remove $target -dir}
    }
}

# Whether a rollback may take back every entry that is new since the run
# began: when there was no installation before (no product at work that
# could write in it meanwhile) or when a step was cut short before its
# members were noted. Otherwise only the members its unpack programs
# reported (the set wrote) and the directories that hold them are its own.
proc everythingNewIsOurs {journal} {
    expr {![dict get $journal recordExisted] || ![dict get $journal wroteComplete]}
}

# Whether path is a configuration file the product's set-up writes, its new
# version beside an edited one, or the set-up's temporary file for it.
proc configLike {path journal} {
    foreach config [concat $::qs::configFiles [dict keys [dict get $journal saved]]] {
        if {$path eq $config || [string first $config. $path] == 0} { return 1 }
    }
    return 0
}

# Undoes the run a journal describes. Returns its outcome (see runOutcome):
# status rolled-back when the host is as the journal says it was before,
# partial when something the next run can still undo (an account file that
# could not be written) is left; undone and not_undone.
proc rollBack {journal} {
    set out [runOutcome rolled-back rollback]
    set target [dict get $journal target]
    log ROLLBACK "target $target"
    set before [dict get $journal before]
    # Sums taken ahead are of no use to a rollback.
    catch {::qiv::tree ahead -forget}
    # A run that went as far as its record let go of these sets: the files
    # beside the journal hold them. The members matter only when not all
    # that is new is the run's.
    set sides [list $before before]
    if {[everythingNewIsOurs $journal]} {
        ::qiv::entries drop [dict get $journal wrote]
    } else {
        lappend sides [dict get $journal wrote] wrote
    }
    foreach {set side} $sides {
        if {![::qiv::entries exists $set]} {
            if {[file exists $::qs::journalPath.$side]} {
                ::qiv::entries load $set $::qs::journalPath.$side
            } else {
                ::qiv::entries clear $set
            }
        }
    }
    pinAsJournal $journal
    # The entries the run made: all that were not there before.
    set undoing [mc "Undoing what this run did in %s" $target]
    say $undoing
    progressStart
    # Only what was there before is compared by content: what the run added
    # goes as it is, unread.
    if {[catch {snapshot now $target $before $undoing [::qiv::entries size $before] known} now]} {
        # Not the directory the run worked in (or not reachable safely):
        # nothing in it is touched, and the journal stays.
        dict lappend out not_undone [mc "%s: %s" $target $now]
        log KEPT "$target: $now"
        dict set out status partial
        return $out
    }
    set byset [expr {[everythingNewIsOurs $journal] && ![dict get $journal backup]}]
    set c [::qiv::entries compare $before $now -want [expr {$byset ? {changed} : {added changed}}]]
    set more {}
    if {$byset} {
        # All that is new is the run's and nothing is put back: the new
        # entries go as the sets say, unlisted (a first install of hundreds
        # of thousands of files).
        set made {}
        set others {}
        set more [list -pathset $now -minusset $before]
    } elseif {[everythingNewIsOurs $journal]} {
        set made [dict get $c added]
        set others {}
    } else {
        set added [dict get $c added]
        set ours [dict create]
        foreach path [::qiv::entries within [dict get $journal wrote] $added] { dict set ours $path 1 }
        set made {}
        set others {}
        foreach path $added {
            if {[dict exists $ours $path] || [configLike $path $journal]} {
                lappend made $path
            } else {
                lappend others $path
            }
        }
    }
    set replaced [lmap path [dict get $c changed] {
        if {[dict exists [dict get $journal saved] $path]} continue
        set path
    }]
    set n [removeEntries out $target $made $now $more]
    foreach path [someOf $others] {
        log KEPT "$target/$path: not written by this run"
        dict lappend out not_undone [mc "%s: written in the directory during the run, not by the installation; kept" [file join $target $path]]
    }
    if {$n} {
        log UNDONE "$n entries in $target"
        dict lappend out undone [mc "%s files and directories in %s" $n $target]
    }
    if {[dict get $journal backup]} {
        targetEntries refresh $now $target $made
        restoreEntries out $target $before $now
    } else {
        # Configuration files the admin had edited: their text back.
        dict for {path saved} [dict get $journal saved] {
            lassign $saved content mode uid gid
            if {[catch {targetTree write $target $path [binary decode base64 $content] \
                        -mode $mode -owner $uid:$gid} err]} {
                dict lappend out not_undone "[file join $target $path]: $err"
            } else {
                log UNDONE "restored $target/$path"
                dict lappend out undone [mc "your version of %s" [file join $target $path]]
            }
        }
        foreach path [someOf $replaced] {
            dict lappend out not_undone [mc "%s: replaced by this run; the earlier content was not kept" [file join $target $path]]
        }
    }
    ::qiv::entries drop $now
    restoreRecord out $journal
    # The directory and the parents made for it, innermost first.
    set dirs {}
    if {![dict get $journal targetExisted]} { lappend dirs $target }
    lappend dirs {*}[lreverse [dict get $journal parents]]
    removeDirectories out $dirs
    # Accounts: those the run added, and those it was adding when it stopped
    # (a crash between adding and noting it), each only where its lines are
    # as the run wrote them.
    if {![removePlanned out [concat [dict get $journal created] [dict get $journal intended]]]} {
        dict set out status partial
    }
    # The next run pins the directory anew (this one may be gone).
    unpin $target
    log ROLLBACK "done: [llength [dict get $out undone]] undone, [llength [dict get $out not_undone]] not undone"
    return $out
}

# Takes out the account lines of items {what name id line}; notes what
# went and what did not in the caller's outcome (outVar). 0 when the account
# files could not be changed.
proc removePlanned {outVar items} {
    upvar 1 $outVar out
    set items [lmap c $items { if {[lindex $c 0] ni {user group service}} continue; set c }]
    if {![llength $items]} { return 1 }
    if {[catch {::qiv::remove_planned $items} r]} {
        log KEPT "accounts: $r"
        dict lappend out not_undone [mc "accounts (%s): %s" [join [describeCreated $items] ", "] $r]
        return 0
    }
    foreach c $items {
        set what [lindex $c 0]
        if {[dict exists $r $what] && [dict get $r $what] eq "removed"} {
            set text [lindex [describeCreated [list $c]] 0]
            log UNDONE $text
            dict lappend out undone $text
        }
    }
    return 1
}

}
