# The unattended mode: the answers are checked, then installed, with no
# window and no display needed (plain tclsh will do). Progress goes to
# standard output as lines a log collector can follow; the run ends with
# one JSON line that says what happened. With --plan it only says what it
# would do.

package require msgcat

namespace eval qs {
    namespace import ::msgcat::mc
    # Progress lines: a percentage is printed when it has moved this far.
    variable percentStep 10
    variable shownPercent -1
    # The warnings of the checks, for the result line.
    variable warned {}
    # Whether the run's JSON line is out: every end of a run has one.
    variable jsonSaid 0
    # What the run is over what the target holds (see installKind), once known.
    variable runKind ""
}

namespace eval qs {

# The run's one JSON line, on standard output.
proc sayJson {line} {
    variable jsonSaid 1
    puts stdout $line
}

# The last line of an unattended run: its outcome r (see runOutcome) as
# JSON. Its status is the line's: installed (runAll's ok), unchanged,
# failed, cancelled or refused.
proc resultLine {r} {
    variable ans
    set status [dict get $r status]
    if {$status eq "ok"} { set status installed }
    # A run that was rolled back created nothing in the end.
    set stopped [expr {$status in {failed cancelled}}]
    set created [dict get $r created]
    if {$stopped} { set created {} }
    json::obj status [json::str $status] created [json::strs $created] existing [json::strs [dict get $r existing]] \
        failed_step [json::strOrNull [expr {$stopped ? [dict get $r failed_step] : ""}]] \
        reason [json::strOrNull [dict get $r reason]] errors [json::strs [expr {$stopped ? [dict get $r errors] : {}}]] \
        undone [json::strs [dict get $r undone]] not_undone [json::strs [dict get $r not_undone]] \
        kept_config [json::strs [dict get $r kept]] recovered [json::strOrNull [recoveryOf recovered]] \
        target [json::str $ans(target)] kind [json::strOrNull [dict get $r kind]] \
        uid [json::num [dict get $r uid]] gid [json::num [dict get $r gid]] \
        log [json::strOrNull $::qs::logPath] {*}[expr {$status eq "refused" ? [refusalJson] : {}}] \
        warnings [json::strs [dict get $r warnings]]
}

# The outcome of an installation that did not run (see runOutcome): status
# and reason, the plan's kind and the checks' warnings as far as they are
# known, and what the recovery at start undid.
proc notRun {status {reason ""}} {
    variable runKind
    variable warned
    runOutcome $status $runKind warnings $warned reason $reason \
        undone [recoveryOf undone] not_undone [recoveryOf not_undone]
}

# Ends an unattended run that did not install, with its outcome r (see
# runOutcome): the reason on standard error, the result line on standard
# output.
proc stopUnattended {exitStatus r {where ""}} {
    set line [resultLine $r]
    if {$where ne ""} { set line "[string range $line 0 end-1], [string range [json::obj {*}[whereJson $where]] 1 end]" }
    sayJson $line
    fail $exitStatus [dict get $r reason] $where
}

# Sink of the unattended mode: messages as lines, a percentage only when it
# has moved percentStep or reached 100, so a log collector sees the run move
# without a line per file.
proc sayPercent {value} {
    variable percentStep
    variable shownPercent
    # 0 is the reset between runs: the next run's percentages start over.
    if {$value <= 0} {
        set shownPercent 0
        return
    }
    if {$value < $shownPercent} { set shownPercent 0 }
    if {$value == $shownPercent} return
    if {$shownPercent >= 0 && $value - $shownPercent < $percentStep && $value < 100} return
    set shownPercent $value
    sayOut "  $value%"
}

proc stepLine {n count title} {
    variable shownPercent -1
    sayOut [mc "step %s of %s: %s" $n $count $title]
}

# A refusal before anything is done: in a plan, the plan's answer.
# where: the answers file's line it is about ("FILE line N"), or "".
proc refuseUnattended {exitStatus reason {where ""}} {
    variable opt
    if {$opt(plan)} {
        if {$opt(json)} {
            set line [planJson refused "" $reason]
            if {$where ne ""} { set line "[string range $line 0 end-1], [string range [json::obj {*}[whereJson $where]] 1 end]" }
            sayJson $line
        } else {
            puts stdout [mc "Refused: %s" [expr {$where eq "" ? $reason : "$reason ($where)"}]]
        }
        fail $exitStatus $reason $where
    }
    stopUnattended $exitStatus [notRun refused $reason] $where
}

# The answers file's line behind a problem of a field, or "".
proc fieldSource {field} {
    set key [dict get {components components target target space target user user group group
                       port port uid uid gid gid shell shell} $field]
    set where [answerSource $key]
    if {$where eq "" && $field eq "user"} { set where [answerSource force_existing] }
    return $where
}

# What the rollback of a run (its outcome r, see runOutcome) took back and
# what it could not, for people.
proc rollbackLines {r} {
    set lines {}
    set undone [dict get $r undone]
    if {[llength $undone]} { lappend lines [mc "Undone: %s" [join $undone "; "]] }
    foreach item [dict get $r not_undone] { lappend lines [mc "Not undone: %s" $item] }
    return $lines
}

proc unattended {} {
    variable opt
    variable ans
    variable logPath
    setSink ::qs::sayOut ::qs::sayPercent
    if {![isRoot]} {
        set who [whoRuns]
        refuseUnattended 3 [mc "the installer must be run by root, not %s" \
            [expr {$who eq {} ? [mc "an unknown user"] : $who}]]
    }
    if {!$opt(plan)} {
        if {[catch {recoverUnfinished $opt(recover)} said]} {
            if {$opt(uninstall)} {
                sayJson [json::obj status [json::str refused] target [json::str $ans(target)] \
                    removed [json::strs {}] kept [json::strs {}] kept_accounts [json::strs {}] \
                    not_undone [json::strs {}] reason [json::str $said]]
                fail 3 $said
            }
            refuseUnattended 3 $said
        }
        if {$said ne ""} { sayOut $said }
        if {$opt(recoverOnly)} {
            sayJson [json::obj status [json::str [expr {$said eq "" ? "nothing-to-recover" : "recovered"}]] \
                recovered [json::strOrNull $said] undone [json::strs [recoveryOf undone]] \
                not_undone [json::strs [recoveryOf not_undone]]]
            log EXIT 0
            exit 0
        }
    }
    if {$opt(uninstall)} { unattendedRemove }
    # The run's lock from here on (a second run is refused now, not after
    # its plan): what the plan finds in the target is then the run's own,
    # and the run does not look again.
    if {!$opt(plan)} {
        if {[catch lockRuns err]} { refuseUnattended 3 $err }
        variable planForRun 1
    }
    # The checks: warnings said (a plan in JSON has them in its line), the
    # first blocking problem refused; too little space after the plan, so a
    # plan shows what would not fit.
    set problems [fieldProblems]
    variable warned [lmap p $problems { if {[lindex $p 1] ne "warning"} continue; lindex $p 2 }]
    foreach w $warned {
        log WARN $w
        if {!($opt(plan) && $opt(json))} { sayOut [mc "warning: %s" $w] }
    }
    set problem ""
    set blocking [blockingProblems $problems]
    foreach p $blocking {
        lassign $p field level text
        noteRefusal [problemField $p] $blocking
        if {$field eq "space"} {
            set problem $text
        } elseif {$level eq "confirm"} {
            refuseUnattended 3 [mc "%s; to use it as it is, add \"force_existing = yes\" to the answers" $text] \
                [fieldSource $field]
        } else {
            refuseUnattended 3 [mc "invalid answers: %s" $text] [fieldSource $field]
        }
    }
    if {[catch planChanges plan]} { refuseUnattended 3 $plan }
    variable runKind [dict get $plan kind]
    if {$opt(plan)} {
        showPlan $plan $problem
    }
    if {$problem ne ""} { stopUnattended 3 [notRun refused $problem] }
    if {$opt(saveAnswers) ne "" && [catch {saveAnswers $opt(saveAnswers)} err]} {
        stopUnattended 2 [notRun refused [mc "cannot save answers: %s" $err]]
    }
    # Everything there already, from this very product and choice: nothing to do.
    if {![llength [dict get $plan changes]]} {
        set r [dict merge [notRun unchanged] [accountOutcome [dict get $plan accounts]]]
        dict lappend r existing components
        puts stdout [mc "QIV is installed in %s already; nothing to do (log: %s)" $ans(target) $logPath]
        sayJson [resultLine $r]
        log RESULT "unchanged in $ans(target)"
        log EXIT 0
        exit 0
    }
    set r [runAll ::qs::stepLine]
    set status [dict get $r status]
    set failedStep [dict get $r failed_step]
    set reason [dict get $r reason]
    if {$status eq "failed" && $failedStep eq [mc "Start"]} {
        # Nothing was changed: the host refused the run (a journal that
        # cannot be written, no room for the copies a rollback needs).
        foreach line [rollbackLines $r] { puts stdout $line }
        stopUnattended 3 [dict replace $r status refused]
    }
    if {$status ne "ok"} {
        foreach line [rollbackLines $r] { puts stdout $line }
        sayJson [resultLine $r]
        if {$status eq "cancelled"} {
            fail 5 [mc "%s during step \"%s\"; what this run did was undone (log: %s)" $reason $failedStep $logPath]
        }
        fail 4 [mc "step \"%s\" failed: %s (log: %s)" $failedStep $reason $logPath]
    }
    # Saved again with the ids the run gave the accounts it made.
    if {$opt(saveAnswers) ne "" && [catch {saveRunAnswers $opt(saveAnswers) $r} err]} {
        log WARN "cannot save the answers again: $err"
    }
    puts stdout [mc "QIV installed in %s (log: %s)" $ans(target) $logPath]
    sayJson [resultLine $r]
    log EXIT 0
    exit 0
}

# --uninstall: removes the installation in the target; one JSON line.
proc unattendedRemove {} {
    variable opt
    variable ans
    variable logPath
    set t $ans(target)
    if {$opt(plan)} {
        if {[catch {removalPlan $t} p]} { refuseUnattended 3 $p }
        if {[catch {removalHostPlan $t $p} host]} { refuseUnattended 3 $host }
        if {$opt(json)} {
            sayJson [removalJson $t $p $host]
        } else {
            foreach line [removalPlanLines $t $p $host] { puts stdout $line }
        }
        log EXIT 0
        exit 0
    }
    set r [uninstall $t ::qs::stepLine]
    set status [dict get $r status]
    set reason [dict get $r reason]
    switch -- $status {
        absent { puts stdout [mc "Nothing to remove: no installation is recorded in %s (log: %s)" $t $logPath] }
        removed { puts stdout [mc "QIV removed from %s (log: %s)" $t $logPath] }
    }
    foreach line [removalLines $r] { puts stdout $line }
    set kept [lmap k [dict get $r kept] {join $k ": "}]
    set accounts [lmap k [dict get $r kept_accounts] {join $k ": "}]
    sayJson [json::obj status [json::str $status] target [json::str $t] \
        removed [json::strs [dict get $r undone]] kept [json::strs $kept] kept_accounts [json::strs $accounts] \
        not_undone [json::strs [expr {$status eq "refused" ? {} : [dict get $r not_undone]}]] \
        reason [json::strOrNull $reason] log [json::strOrNull $logPath]]
    if {$status eq "refused"} { fail 3 [mc "the removal was refused: %s (log: %s)" $reason $logPath] }
    if {$status eq "cancelled"} { fail 5 [mc "%s (log: %s)" $reason $logPath] }
    if {$status eq "failed"} { fail 4 [mc "the removal failed: %s (log: %s)" [join [dict get $r not_undone] "; "] $logPath] }
    log EXIT 0
    exit 0
}

# What a removal did (its outcome r, see uninstall), for people.
proc removalLines {r} {
    set lines {}
    set undone [dict get $r undone]
    if {[llength $undone]} { lappend lines [mc "Removed: %s" [join $undone "; "]] }
    foreach k [dict get $r kept] { lappend lines [mc "Kept %s (%s)" {*}$k] }
    foreach k [dict get $r kept_accounts] { lappend lines [mc "Kept %s (%s)" {*}$k] }
    foreach item [dict get $r not_undone] { lappend lines [mc "Not removed: %s" $item] }
    return $lines
}

# --plan: what the installation would do, for people or (with --json) as one
# JSON line; exit 0, or 3 with the reason when it would be refused.
proc showPlan {plan spaceProblem} {
    variable opt
    set nothing [expr {![llength [dict get $plan changes]]}]
    set status [expr {$spaceProblem ne "" ? "refused" : $nothing ? "nothing-to-do" : "would-install"}]
    if {$spaceProblem ne "" && ![dict exists $::qs::refusal field]} {
        noteRefusal space [list [list space error $spaceProblem]]
    }
    if {$opt(json)} {
        sayJson [planJson $status $plan $spaceProblem]
    } else {
        foreach line [planLines $plan] { puts stdout $line }
        if {$spaceProblem ne ""} { puts stdout [mc "Refused: %s" $spaceProblem] }
    }
    log PLAN $status
    if {$spaceProblem ne ""} {
        puts stderr "qivsetup: $spaceProblem"
        log EXIT 3
        exit 3
    }
    log EXIT 0
    exit 0
}

}
