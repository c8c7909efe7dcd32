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

# The last line of an unattended run.
proc resultLine {status {reason ""}} {
    variable ans
    variable accountResult
    variable failedStep
    set created {}
    set existing {}
    if {$accountResult ne ""} {
        foreach {part key} {group group_action user user_action service service_action directory directory_action} {
            if {[dict get $accountResult $key] in {add create}} { lappend created $part } else { lappend existing $part }
        }
    }
    switch -- $status {
        installed { lappend created components }
        unchanged { lappend existing components }
    }
    set ids [expr {$accountResult eq "" ? {"" ""} : [list [dict get $accountResult uid] [dict get $accountResult gid]]}]
    # A run that was rolled back created nothing in the end.
    set stopped [expr {$status in {failed cancelled}}]
    if {$stopped} { set created {} }
    json::obj status [json::str $status] created [json::strs $created] existing [json::strs $existing] \
        failed_step [json::strOrNull [expr {$stopped ? $failedStep : ""}]] \
        reason [json::strOrNull $reason] errors [json::strs [expr {$stopped ? $::qs::failErrors : {}}]] \
        undone [json::strs $::qs::undone] not_undone [json::strs $::qs::notUndone] \
        kept_config [json::strs $::qs::keptConfigs] recovered [json::strOrNull $::qs::recovered] \
        target [json::str $ans(target)] kind [json::strOrNull $::qs::runKind] \
        uid [json::num [lindex $ids 0]] gid [json::num [lindex $ids 1]] \
        log [json::strOrNull $::qs::logPath] {*}[expr {$status eq "refused" ? [refusalJson] : {}}] \
        warnings [json::strs $::qs::warned]
}

# Ends an unattended run that did not install: the reason on standard
# error, the result line on standard output.
proc stopUnattended {exitStatus status reason {where ""}} {
    set line [resultLine $status $reason]
    if {$where ne ""} { set line "[string range $line 0 end-1], [string range [json::obj {*}[whereJson $where]] 1 end]" }
    sayJson $line
    fail $exitStatus $reason $where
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
    stopUnattended $exitStatus refused $reason $where
}

# The answers file's line behind a problem of a field, or "".
proc fieldSource {field} {
    set key [dict get {components components target target space target user user group group
                       port port uid uid gid gid shell shell} $field]
    set where [answerSource $key]
    if {$where eq "" && $field eq "user"} { set where [answerSource force_existing] }
    return $where
}

# What a rollback took back and what it could not, for people.
proc rollbackLines {} {
    set lines {}
    if {[llength $::qs::undone]} { lappend lines [mc "Undone: %s" [join $::qs::undone "; "]] }
    foreach item $::qs::notUndone { lappend lines [mc "Not undone: %s" $item] }
    return $lines
}

proc unattended {} {
    variable opt
    variable ans
    variable logPath
    variable failedStep
    variable failReason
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
                recovered [json::strOrNull $said] undone [json::strs $::qs::undone] \
                not_undone [json::strs $::qs::notUndone]]
            log EXIT 0
            exit 0
        }
    }
    if {$opt(uninstall)} { unattendedRemove }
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
    if {$problem ne ""} { stopUnattended 3 refused $problem }
    if {$opt(saveAnswers) ne "" && [catch {saveAnswers $opt(saveAnswers)} err]} {
        stopUnattended 2 refused [mc "cannot save answers: %s" $err]
    }
    # Everything there already, from this very product and choice: nothing to do.
    if {![llength [dict get $plan changes]]} {
        variable accountResult [dict get $plan accounts]
        puts stdout [mc "QIV is installed in %s already; nothing to do (log: %s)" $ans(target) $logPath]
        sayJson [resultLine unchanged]
        log RESULT "unchanged in $ans(target)"
        log EXIT 0
        exit 0
    }
    set outcome [runAll ::qs::stepLine]
    if {$outcome eq "failed" && $failedStep eq [mc "Start"]} {
        # Nothing was changed: the host refused the run (a journal that
        # cannot be written, no room for the copies a rollback needs).
        foreach line [rollbackLines] { puts stdout $line }
        stopUnattended 3 refused $failReason
    }
    if {$outcome ne "ok"} {
        foreach line [rollbackLines] { puts stdout $line }
        sayJson [resultLine $outcome $failReason]
        if {$outcome eq "cancelled"} {
            fail 5 [mc "%s during step \"%s\"; what this run did was undone (log: %s)" $failReason $failedStep $logPath]
        }
        fail 4 [mc "step \"%s\" failed: %s (log: %s)" $failedStep $failReason $logPath]
    }
    # Saved again with the ids the run gave the accounts it made.
    if {$opt(saveAnswers) ne "" && [catch {saveAnswers $opt(saveAnswers)} err]} {
        log WARN "cannot save the answers again: $err"
    }
    puts stdout [mc "QIV installed in %s (log: %s)" $ans(target) $logPath]
    sayJson [resultLine installed]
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
    set status [uninstall $t ::qs::stepLine]
    switch -- $status {
        absent { puts stdout [mc "Nothing to remove: no installation is recorded in %s (log: %s)" $t $logPath] }
        removed { puts stdout [mc "QIV removed from %s (log: %s)" $t $logPath] }
    }
    foreach line [removalLines] { puts stdout $line }
    set kept [lmap k $::qs::keptFiles {join $k ": "}]
    set accounts [lmap k $::qs::keptAccounts {join $k ": "}]
    sayJson [json::obj status [json::str $status] target [json::str $t] \
        removed [json::strs $::qs::undone] kept [json::strs $kept] kept_accounts [json::strs $accounts] \
        not_undone [json::strs [expr {$status eq "refused" ? {} : $::qs::notUndone}]] \
        reason [json::strOrNull $::qs::removalReason] log [json::strOrNull $logPath]]
    if {$status eq "refused"} { fail 3 [mc "the removal was refused: %s (log: %s)" $::qs::removalReason $logPath] }
    if {$status eq "cancelled"} { fail 5 [mc "%s (log: %s)" $::qs::removalReason $logPath] }
    if {$status eq "failed"} { fail 4 [mc "the removal failed: %s (log: %s)" [join $::qs::notUndone "; "] $logPath] }
    log EXIT 0
    exit 0
}

# What a removal did, for people.
proc removalLines {} {
    set lines {}
    if {[llength $::qs::undone]} { lappend lines [mc "Removed: %s" [join $::qs::undone "; "]] }
    foreach k $::qs::keptFiles { lappend lines [mc "Kept %s (%s)" {*}$k] }
    foreach k $::qs::keptAccounts { lappend lines [mc "Kept %s (%s)" {*}$k] }
    foreach item $::qs::notUndone { lappend lines [mc "Not removed: %s" $item] }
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
