# A run that never ended (the installer killed, the power lost) left its
# journal: the next run finds it before doing anything else and rolls that
# run back, or completes it by installing again with its answers and its
# picture of what was there before.

package require msgcat

namespace eval qs {
    namespace import ::msgcat::mc
    # What the recovery at start did, for the result of the run that
    # follows; "" when nothing: the outcome of its rollback or removal (see
    # runOutcome), with recovered, what was done for people.
    variable recovery ""
}

namespace eval qs {

# The unfinished run for people: "an unfinished installation in /opt/qiv
# (started 2026-12-16 13:00, process 4242)".
proc unfinishedText {journal} {
    set when [clock format [dict get $journal started] -format "%Y-%m-%d %H:%M"]
    set target [dict get $journal target]
    set pid [dict get $journal pid]
    if {[dict get $journal action] eq "remove"} {
        return [mc "an unfinished removal in %s (started %s, process %s)" $target $when $pid]
    }
    return [mc "an unfinished installation in %s (started %s, process %s)" $target $when $pid]
}

# The unfinished run's journal when there is one to recover, else ""; an
# error when another run is still going. Every run holds the lock while it
# works: once this process has it, the journal's run has ended, whatever
# process now has its pid.
proc unfinishedRun {} {
    lockRuns
    return [readJournal]
}

# Whether the run a journal describes had written its record, the moment
# it was done: the record names the run.
proc journalDone {journal} {
    if {[dict get $journal phase] eq "recorded"} { return 1 }
    if {[dict get $journal run] eq ""} { return 0 }
    if {[catch {readRecord [dict get $journal target]} record] || $record eq ""} { return 0 }
    expr {[recordRun $record] eq [dict get $journal run]}
}

# Recovers an unfinished run: how is rollback or complete. Returns what was
# done for people, "" when there was nothing to recover; sets recovery. The
# journal goes only once the host is as it says; an error when that cannot
# be.
proc recoverUnfinished {how} {
    variable ans
    variable recovery
    set journal [unfinishedRun]
    # Under the run's lock: no other run is writing its files now.
    cleanLeftovers ""
    if {$journal eq ""} { return "" }
    set what [unfinishedText $journal]
    log RECOVER "found $what; $how"
    set target [dict get $journal target]
    set done [runOutcome "" ""]
    set keep 0
    if {[dict get $journal action] eq "remove"} {
        # The removal had begun: it is finished by the record it kept.
        set done [uninstall $target {} $journal]
        set keep [expr {[dict get $done status] eq "failed"}]
        set recovered [mc "Found %s and finished it." $what]
    } elseif {[journalDone $journal]} {
        # It had finished all but its tidying up.
        endRun $journal
        set recovered [mc "Found %s that had in fact finished." $what]
    } elseif {$how eq "complete"} {
        # What the killed run left half done is undone first; this run then
        # installs with its answers from the same starting point, and ends
        # as that run would have.
        set done [rollBack $journal]
        set keep [expr {[dict get $done status] ne "rolled-back"}]
        if {!$keep} { clearJournal }
        dict for {key value} [dict get $journal answers] { set ans($key) $value }
        set recovered [mc "Found %s; it is completed with its answers." $what]
    } else {
        set done [rollBack $journal]
        set keep [expr {[dict get $done status] ne "rolled-back"}]
        if {!$keep} { clearJournal }
        set recovered [mc "Found %s and rolled it back." $what]
    }
    set undone [dict get $done undone]
    if {[llength $undone]} { append recovered " " [mc "Undone: %s." [join $undone "; "]] }
    foreach item [dict get $done not_undone] { append recovered " " [mc "Not undone: %s." $item] }
    set recovery [dict replace $done recovered $recovered]
    log RECOVER $recovered
    if {$keep} {
        error [mc "%s The journal stays for the next run to finish." $recovered]
    }
    return $recovered
}

# A part of what the recovery at start did (see recovery): recovered, undone
# or not_undone; empty when nothing was recovered.
proc recoveryOf {key} {
    variable recovery
    if {$recovery eq ""} { return "" }
    dict get $recovery $key
}

}
