# The installation itself, shared by the wizard and the unattended mode: the
# plan of steps for the answers in force, each step run and checked, and the
# outcome (see runOutcome).

package require msgcat

namespace eval qs {
    namespace import ::msgcat::mc
    # The product's setup folder; the steps run there.
    variable product ""
    # 1 while a run (an installation or a removal) is at work.
    variable running 0
}

namespace eval qs {

# Steps: {title kind expected-sizes command writes}. The accounts come
# first; the components follow in a fixed order, whatever order they were
# chosen in. writes is "members" for a step whose programs write only the
# archive members they report, "more" for one that also runs a set-up
# program (which writes files no unpack program reports).
proc plan {} {
    variable ans
    variable allComponents
    variable componentTitle
    variable repairMembers
    variable repairOnly
    set owner $ans(user):$ans(group)
    set t $ans(target)
    # ::qiv::install takes the ids asked for and says what it added; a shell
    # without it has the plain install.
    if {[info commands ::qiv::install] ne ""} {
        set accounts [list ::qiv::install {*}[accountWords]]
    } else {
        set accounts [list install $ans(user) $ans(group) $t $ans(port)]
    }
    set steps [list [list [mc "Accounts and directory"] accounts {} $accounts more]]
    foreach c $allComponents {
        if {$c ni $ans(components)} continue
        set a [archives $c]
        set title $componentTitle($c)
        if {$repairOnly ne ""} {
            # A repair: only the components with damaged members, each
            # archive asked for those alone (none for the others).
            if {![dict exists $repairMembers $c]} continue
            set a [lmap row $a {
                set tail [file tail [lindex $row 0]]
                set n [expr {[dict exists $repairMembers $c $tail] ? [llength [dict get $repairMembers $c $tail]] : 0}]
                lreplace $row 1 1 $n
            }]
        }
        switch -- $c {
            core {
                lassign [lindex $a 0] a1 n1
                lassign [lindex $a 1] a2 n2
                lappend steps [list $title package [list $n1 $n2] \
                    [list starttar $a1 $n1 $a2 $n2 $t $owner] more]
            }
            sa {
                lassign [lindex $a 0] - n
                lappend steps [list $title package [list $n] \
                    [list startsatar $t $ans(sa_unpack_only) $owner $n] more]
            }
            demos {
                lassign [lindex $a 0] a1 n
                lappend steps [list $title package [list $n] \
                    [list install_demos $a1 $n $t $owner] members]
            }
            tutorials {
                lassign [lindex $a 0] a1 n
                lappend steps [list $title package [list $n] \
                    [list install_tuts $a1 $n $t $owner] members]
            }
        }
    }
    if {$repairOnly ne ""} {
        # A run that prints only the members asked for is checked by what
        # it put back (finishInstall), not by its count of lines.
        set steps [lmap step $steps { lreplace $step 2 2 {} }]
    }
    return $steps
}

# The component a package step's command unpacks, the tag of its members.
proc stepComponent {command} {
    switch -- [lindex $command 0] {
        starttar { return core }
        startsatar { return sa }
        install_demos { return demos }
        install_tuts { return tutorials }
    }
    return other
}

# After "install": the accounts and the directory are what was asked for.
proc verifyAccounts {} {
    variable ans
    if {![groupExists $ans(group)]} { return [mc "group %s does not exist after install" $ans(group)] }
    lassign [userInfo $ans(user)] exists home
    if {!$exists} { return [mc "user %s does not exist after install" $ans(user)] }
    set t $ans(target)
    if {![file isdirectory $t]} { return [mc "directory %s was not created" $t] }
    if {[catch {file attributes $t -owner} owner] || $owner ne $ans(user)} {
        return [mc "directory %s is owned by %s, not %s" $t [expr {[info exists owner] ? $owner : {?}}] $ans(user)]
    }
    if {[catch {file attributes $t -group} group] || $group ne $ans(group)} {
        return [mc "directory %s has group %s, not %s" $t $group $ans(group)]
    }
    set mode [format %04o [expr {[file attributes $t -permissions] & 07777}]]
    if {$mode ne $::qs::directoryMode} { return [mc "directory %s has mode %s, not %s" $t $mode $::qs::directoryMode] }
    log CHECK "user $ans(user) (home $home), group $ans(group), $t owner $owner:$group mode $mode"
    note [mc "User %s and group %s are there; %s belongs to %s, mode %s." $ans(user) $ans(group) $t $owner:$group $mode]
    return ""
}

# Runs one step; returns "" or the reason it failed. resultVar: the
# caller's variable that gets what the accounts step's command returned
# (the dict of ::qiv::install) once it has run without error.
proc runStep {title kind sizes command {resultVar ""}} {
    if {$resultVar ne ""} { upvar 1 $resultVar commandResult }
    variable runs
    variable calls
    variable peak
    variable lastPct
    set runs {}
    set calls 0
    set peak 0
    set lastPct -1
    variable childErrors {}
    log CALL $command
    set code [catch {uplevel #0 $command} result]
    if {$calls >= 2 || $peak > 0} { lappend runs $peak }
    if {$code} {
        # One line: the command may report several failed runs.
        set lines {}
        foreach l [split [string trim $result] \n] {
            set l [string trim $l]
            if {$l ne "" && $l ni $lines} { lappend lines $l }
        }
        set result [join $lines "; "]
        log STATUS "error: $result"
        if {$result eq ""} { set result [mc "%s reported an error" [lindex $command 0]] }
        return $result
    }
    log STATUS ok
    if {$kind eq "accounts"} {
        set commandResult $result
        return [verifyAccounts]
    }
    # Every unpack run must have printed the lines the manifest promises.
    set i 0
    foreach size $sizes {
        set reached [lindex $runs $i]
        incr i
        set parts [llength $sizes]
        if {$reached eq ""} {
            log CHECK "unpack run $i printed nothing"
            if {$parts > 1} {
                return [mc "the unpack program (part %s of %s) printed nothing" $i $parts]
            }
            return [mc "the unpack program printed nothing"]
        }
        log CHECK "unpack run $i reached $reached% of $size lines"
        if {$reached < 100} {
            if {$parts > 1} {
                return [mc "the unpack program (part %s of %s) stopped at %s%% of its %s files" \
                    $i $parts $reached $size]
            }
            return [mc "the unpack program stopped at %s%% of its %s files" $reached $size]
        }
    }
    return ""
}

# The host items {what name id line} that an accounts dict (of ::qiv::plan
# or ::qiv::install) adds.
proc accountItems {a} {
    set items {}
    if {[dict get $a group_action] eq "add"} {
        lappend items [list group [dict get $a group] [dict get $a gid] [string trimright [dict get $a group_line] \n]]
    }
    if {[dict get $a user_action] eq "add"} {
        lappend items [list user [dict get $a user] [dict get $a uid] [string trimright [dict get $a user_line] \n]]
    }
    if {[dict get $a service_action] eq "add"} {
        lappend items [list service [dict get $a port] [dict get $a port] [string trimright [dict get $a service_line] \n]]
    }
    return $items
}

# Before the first step: what is there (the record of an installation, the
# entries of the directory, the configuration files the admin edited) goes
# into the journal, so that a rollback, now or after a crash, knows what to
# leave; then every file the run may overwrite is kept in the backup area,
# so that a rollback can put it back. Sets the caller's journal once it is
# written (from then on a failure is rolled back); an error when the run
# must not start or go on.
proc beginRun {journalVar} {
    upvar 1 $journalVar journal
    variable ans
    variable answerKeys
    variable installed
    variable runStart
    variable recordDir
    variable repairOnly
    lockRuns
    set old [readJournal]
    if {$old ne ""} {
        error [mc "an unfinished run on %s was found; start the installer again to recover it" [dict get $old target]]
    }
    cleanJournalSides
    set t $ans(target)
    unpin $t
    set planned [takePlanWalk before $t installed]
    if {!$planned} { set installed [readRecord $t] }
    set new [newJournal install $t]
    foreach key $answerKeys { dict set new answers $key $ans($key) }
    # Stat-first: a file whose size, inode and change time are as recorded
    # keeps its recorded sum without being read.
    set known [expr {$installed eq "" ? "" : [dict get $installed entries]}]
    set looking [mc "Looking at what is in %s" $t]
    if {$planned} {
        # The plan's walk, taken under the lock a moment ago.
        set before before
    } else {
        if {[file isdirectory $t]} { say $looking; progressStart }
        set before [snapshot before $t $known $looking [expr {$known eq "" ? 0 : [::qiv::entries size $known]}]]
    }
    dict set new identity [pinnedId $t]
    dict set new parents [missingParents $t]
    dict set new saved [editedConfigs $installed $before]
    dict set new recordExisted [expr {$installed ne ""}]
    dict set new recordDirExisted [file isdirectory [file join $t $recordDir]]
    set repairOnly [repairSelection $installed $before]
    if {$repairOnly ne ""} {
        # Only the damaged members are unpacked again, and the set-up
        # programs rewrite the configuration files no archive holds: nothing
        # else is overwritten. (A copy kept is a second link, which changes
        # the file's change time: what stays untouched is left out.)
        set files {}
        set recorded [dict get $installed entries]
        foreach path [lsort -unique [concat $repairOnly $::qs::configFiles [dict keys [dict get $new saved]]]] {
            if {[field [entryOf $before $path] type] ne "file"} continue
            if {$path ni $repairOnly && [field [entryOf $recorded $path] from] ne ""} continue
            lappend files $path
        }
        log REPAIR "[llength $repairOnly] damaged entries are unpacked again: [join [someOf $repairOnly 5] {, }]"
    } else {
        set files [::qiv::entries paths $before -type file]
    }
    dict set new backup [expr {[llength $files] > 0 || $installed ne ""}]
    dict set new wroteComplete 1
    ::qiv::entries clear wrote
    writeJournalBefore $before
    writeJournal $new
    set journal $new
    if {$installed ne ""} {
        log EXISTING "installation of [dict get $installed version] from [dict get $installed installed]"
    }
    if {[dict get $journal backup]} {
        targetBackup drop $t
        set keeping [mc "Keeping a copy of %s files until the run ends, for a rollback" [llength $files]]
        say $keeping
        progressStart
        if {[catch {targetBackup take $t $files -progress [list ::qs::counted $keeping]} n]} {
            error [mc "cannot keep a copy of the files this run would overwrite, so nothing was changed: %s" $n]
        }
        targetBackup keeprecord $t
        log BACKUP "$n files kept in [file join $t $recordDir backup] until the run ends"
    }
    # Whatever this run writes changes after this moment; the file system's
    # clock is coarser than this one, so wait a little past it.
    set runStart [expr {[clock microseconds] * 1000}]
    after 20
    return $journal
}

# Progress of a long piece of work that counts: a line at most once a second.
proc counted {label done total} {
    progressLine [mc "%s: %s of %s" $label $done $total]
}

# The most members a repair asks the unpack programs for by name; beyond
# that it unpacks everything again.
variable repairLimit 2000

# For a repair of the installation recorded as installed (same product, same
# choices) whose damage is only in members the product's unpack programs
# reported, when they can unpack members by name: the damaged paths, and
# repairMembers set to component -> archive file name -> members. Otherwise
# "" (the run unpacks everything).
proc repairSelection {installed now} {
    variable repairMembers [dict create]
    variable repairLimit
    if {$installed eq "" || !$::qs::unpackMembers || [dict get $installed product] ne [productState]} { return "" }
    set found [damageFound $installed $now]
    set damaged [dict get $found damaged]
    if {![llength $damaged] || [llength $damaged] > $repairLimit} { return "" }
    # A file recorded with an older installer's SHA-256: what is put back is
    # summed anew and could not be compared with it, so everything is
    # unpacked again, once (the record then holds the new sums).
    if {[llength [dict get $found oldsums]]} { return "" }
    set entries [dict get $installed entries]
    set bytes 0
    foreach path $damaged {
        set e [entryOf $entries $path]
        set from [field $e from]
        if {![regexp {^([a-z]+):([0-9]+)$} $from -> c n] || $c ni $::qs::ans(components)} { return "" }
        set row [lindex [archives $c] [expr {$n - 1}]]
        if {$row eq ""} { return "" }
        dict lappend repairMembers $c [file tail [lindex $row 0]] $path
        incr bytes [string length $path]
    }
    if {$bytes > 100000} { return "" }
    # Each archive's list, by component.
    dict for {c lists} $repairMembers {
        set byArchive [dict create]
        foreach {tail path} $lists { dict lappend byArchive $tail $path }
        dict set repairMembers $c $byArchive
    }
    return $damaged
}

# The lists of members a repair asks for, in root's directory beside the
# journal, NUL-separated, one file per archive; the unpack programs find
# them through QIV_UNPACK_MEMBERS. "" when the run unpacks everything.
proc writeMemberLists {} {
    variable repairMembers
    variable journalPath
    set dir [memberListsDir]
    # Made anew, root's alone, in root's directory: nothing else can be in
    # it or reach it.
    file delete -force $dir
    file mkdir $dir
    file attributes $dir -owner root -group root -permissions 0700
    dict for {c byArchive} $repairMembers {
        dict for {tail paths} $byArchive {
            set chan [open [file join $dir $tail.members] {WRONLY CREAT EXCL} 0600]
            fconfigure $chan -encoding utf-8 -translation lf
            puts -nonewline $chan [join $paths \0]\0
            close $chan
        }
    }
    return $dir
}

# Writes the journal; an error that stops the run when it cannot.
proc noteInJournal {journal} {
    if {[catch {writeJournal $journal} err]} {
        error [mc "cannot write the journal, so the run cannot go on safely: %s" $err]
    }
}

# What an installation made and found (created and existing, see
# runOutcome, without the components) and the product user's and group's
# ids, as a dict, from what its accounts step said: the dict of
# ::qiv::install or ::qiv::plan, "" when the step did not run.
proc accountOutcome {accounts} {
    set created {}
    set existing {}
    if {$accounts ne ""} {
        foreach {part key} {group group_action user user_action service service_action directory directory_action} {
            if {[dict get $accounts $key] in {add create}} { lappend created $part } else { lappend existing $part }
        }
    }
    set ids [expr {$accounts eq "" ? {"" ""} : [list [dict get $accounts uid] [dict get $accounts gid]]}]
    dict create created $created existing $existing uid [lindex $ids 0] gid [lindex $ids 1]
}

# Runs the whole installation in the product's folder and returns its
# outcome (see runOutcome): status ok, failed or cancelled, and after a
# rollback what it undid. Its kind and warnings are those of the plan the
# run was asked for (runKind, and warned: the checks' warnings). stepHook,
# when given, is called with the step's number, the number of steps and its
# title before it runs.
proc runAll {{stepHook {}}} {
    variable ans
    variable answerKeys
    variable product
    variable running
    variable runStart
    variable runKind
    variable warned
    set running 1
    set failedStep ""
    set failReason ""
    set doneSteps {}
    set stopReason ""
    # What the accounts step's command said, once it ran.
    set accounts ""
    set errors {}
    set keptConfigs {}
    set obsolete 0
    set out [runOutcome "" $runKind warnings $warned]
    variable repairOnly ""
    foreach key $answerKeys {
        log ANSWER "$key = $ans($key)"
    }
    set journal ""
    cleanLeftovers $ans(target)
    if {[catch {cd $product} err]} {
        set failedStep [mc "Start"]
        set failReason [mc "cannot enter the setup folder %s: %s" $product $err]
    } elseif {[catch {beginRun journal} err]} {
        set failedStep [mc "Start"]
        set failReason $err
    } elseif {$repairOnly ne "" && [catch {set ::env(QIV_UNPACK_MEMBERS) [writeMemberLists]} err]} {
        set failedStep [mc "Start"]
        set failReason [mc "cannot write the lists of members to unpack again: %s" $err]
    } else {
        set steps [plan]
        set n 0
        foreach step $steps {
            lassign $step title kind sizes command
            incr n
            if {[set why [::qiv::stopped]] ne ""} {
                set stopReason $why
                set failedStep $title
                break
            }
            log STEP "$n of [llength $steps]: $title"
            if {$stepHook ne ""} { {*}$stepHook $n [llength $steps] $title }
            if {$kind eq "accounts" && ![catch accountPlan a]} {
                # A crash from here on leaves accounts the journal must know.
                dict set journal intended [accountItems $a]
                if {[catch {noteInJournal $journal} err]} {
                    set failedStep $title
                    set failReason $err
                    break
                }
            }
            if {$kind eq "package"} {
                # A crash in this step leaves members not noted yet: until
                # they are, a recovery takes back all that is new.
                dict set journal wroteComplete 0
                if {[catch {noteInJournal $journal} err]} {
                    set failedStep $title
                    set failReason $err
                    break
                }
                # The members the step's programs report, tagged with the
                # component and the run, are collected (and hashed) as they
                # come.
                ::qiv::entries collect step $ans(target) [stepComponent $command]
            }
            set problem [runStep $title $kind $sizes $command accounts]
            if {$kind eq "package"} {
                ::qiv::entries collect ""
                if {[catch {appendJournalWrote step} err]} {
                    if {$problem eq ""} { set problem [mc "cannot write the journal, so the run cannot go on safely: %s" $err] }
                } else {
                    ::qiv::entries merge step [dict get $journal wrote]
                    dict set journal wroteComplete 1
                    if {$problem eq "" && [catch {noteInJournal $journal} err]} { set problem $err }
                }
                ::qiv::entries drop step
            }
            if {$kind eq "accounts" && $problem eq "" && [dict get $journal identity] eq ""} {
                # The directory is there now: every later step names it.
                if {[catch {pinTarget $ans(target)} id]} {
                    set problem $id
                } else {
                    dict set journal identity $id
                }
            }
            if {$kind eq "accounts" && $accounts ne ""} {
                set created [dict get $journal created]
                foreach c [accountItems $accounts] {
                    if {$c ni $created} { lappend created $c }
                }
                dict set journal created $created
                dict set journal intended {}
                if {$problem eq "" && [catch {noteInJournal $journal} err]} { set problem $err }
            }
            if {$problem ne ""} {
                set failedStep $title
                set failReason $problem
                set stopReason [::qiv::stopped]
                set errors $::qs::childErrors
                break
            }
            lappend doneSteps $title
        }
        if {$failedStep eq "" && [catch {finishInstall journal keptConfigs obsolete $runStart $steps} err]} {
            set failedStep [mc "Record"]
            if {[set stopReason [::qiv::stopped]] eq ""} {
                set failReason [mc "cannot record the installation in %s: %s" [recordPath $ans(target)] $err]
            }
        }
        # The record is written: the run is done. A signal that came while
        # it was being written still undoes it, the old record and all.
        if {$failedStep eq "" && [set stopReason [::qiv::stopped]] ne ""} {
            set failedStep [mc "Record"]
        }
        if {$failedStep eq ""} { endRun $journal }
    }
    catch {unset ::env(QIV_UNPACK_MEMBERS)}
    dropMemberLists
    if {$stopReason ne ""} {
        set failReason [stopText $stopReason]
    }
    if {$failedStep ne "" && $journal ne ""} {
        log RESULT "[expr {$stopReason ne "" ? "cancelled" : "failed"}] at \"$failedStep\": $failReason; rolling back"
        set back [rollBack $journal]
        dict set out undone [dict get $back undone]
        dict set out not_undone [dict get $back not_undone]
        if {[dict get $back status] eq "rolled-back"} {
            if {[catch clearJournal err]} { log WARN "cannot remove the journal: $err" }
        } else {
            log KEPT "the journal stays: the next run finishes undoing this one"
            dict lappend out not_undone [mc "the journal of this run stays in %s: the next run of the installer finishes undoing it" $::qs::journalPath]
        }
    }
    set running 0
    if {$failedStep eq ""} {
        set status ok
        log RESULT "installed in $ans(target)"
    } else {
        set status [expr {$stopReason ne "" ? "cancelled" : "failed"}]
        log RESULT "$status at \"$failedStep\": $failReason"
    }
    set out [dict merge $out [accountOutcome $accounts]]
    # A run that was rolled back made nothing in the end.
    if {$status eq "ok"} { dict lappend out created components } else { dict set out created {} }
    dict set out status $status
    dict set out failed_step $failedStep
    dict set out reason $failReason
    dict set out done_steps $doneSteps
    dict set out stopped_by $stopReason
    dict set out errors $errors
    dict set out kept $keptConfigs
    dict set out obsolete $obsolete
    return $out
}

# Saves the answers to path (see saveAnswers) after a run whose outcome is
# r: when it installed, with the ids of the accounts it made where none were
# asked for, so that the next node of a farm gets the same ones.
proc saveRunAnswers {path r} {
    variable ans
    set asked [list $ans(uid) $ans(gid)]
    if {[dict get $r status] eq "ok"} {
        foreach {part key} {user uid group gid} {
            if {$part in [dict get $r created] && $ans($key) eq ""} { set ans($key) [dict get $r $key] }
        }
    }
    try {
        saveAnswers $path
    } finally {
        lassign $asked ans(uid) ans(gid)
    }
}

# What every run does first: temporary files of killed runs, beside the
# account files, the journal (and the files beside it) and the target's
# record, go.
proc cleanLeftovers {target} {
    variable journalPath
    catch ::qiv::clean_leftovers
    foreach path [list $journalPath {*}[journalSidePaths]] { cleanRecordLeftovers $path }
    if {$target ne "" && [file isdirectory $target]} { cleanTargetRecordLeftovers $target }
}

# After the record is written: what the installation no longer has goes
# (an earlier services line), then the copies kept for a rollback and the
# journal. None of it can undo the run, which is done: a failure is a
# warning, and the journal, if it stays, tells the next run the same.
proc endRun {journal} {
    variable ans
    dict set journal phase recorded
    if {[catch {writeJournal $journal} err]} { log WARN "cannot note the end in the journal: $err" }
    retireItems [dict get $journal retire]
    set dropping [mc "Removing the copies kept for a rollback"]
    if {[dict get $journal backup]} { say $dropping; progressStart }
    set target [dict get $journal target]
    pinAsJournal $journal
    if {[catch {targetBackup drop $target -progress [list ::qs::counted $dropping]} err]} {
        log WARN "cannot remove the copies kept for a rollback: $err"
    }
    if {[catch clearJournal err]} { log WARN "cannot remove the journal: $err" }
}

# Host lines an installation had and no longer has (the services line of
# an earlier port): each goes only where it is exactly as written then.
proc retireItems {items} {
    if {![llength $items]} return
    if {[catch {::qiv::remove_planned $items} r]} {
        log WARN "cannot remove [join [describeCreated $items] {, }]: $r"
        return
    }
    foreach c $items { log RETIRED [lindex [describeCreated [list $c]] 0] }
}

# Why a run stopped, for people.
proc stopText {reason} {
    switch -- $reason {
        cancelled { return [mc "cancelled"] }
        default { return [mc "interrupted by %s" $reason] }
    }
}

}
