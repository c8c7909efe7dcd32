# The text mode: the wizard's questions, checks and result on standard input
# and output, for a machine with no display (tclsh loads the installer
# commands as a package). Progress is one updating line per step on a
# terminal, plain lines otherwise.

package require msgcat

namespace eval qs::text {
    namespace import ::msgcat::mc
    # Standard output and input are terminals; the terminal's width.
    variable ttyOut 0
    variable ttyIn 0
    variable width 80
    # The step on show: {number total title}, "" when none; its latest
    # percentage ("" before the first) and message.
    variable step ""
    variable pct ""
    variable message ""
    # What the progress line last showed, so an unchanged line is not redrawn.
    variable drawn ""
    # Plain output: the tens of percent shown in the current unpack run.
    variable tens 0
    variable lastValue 0
    # Whether the accounts step will add a user or group: "install" then
    # prints its own "creating ..." lines on standard output.
    variable announces 0
}

namespace eval qs::text {

proc isTerminal {chan} { dict exists [fconfigure $chan] -mode }

# Columns of the terminal: stty, else COLUMNS, else 80.
proc columns {} {
    variable ttyIn
    set from [expr {$ttyIn ? {<@stdin} : {</dev/tty}}]
    if {![catch {exec stty size {*}$from 2>/dev/null} size]
            && [regexp {^\d+ (\d+)$} [string trim $size] -> cols] && $cols > 0} {
        return $cols
    }
    if {[info exists ::env(COLUMNS)] && [string is integer -strict $::env(COLUMNS)]
            && $::env(COLUMNS) > 0} {
        return $::env(COLUMNS)
    }
    return 80
}

proc out {{line ""}} {
    puts stdout $line
    flush stdout
}

# The lines of a text folded at word boundaries to max characters.
proc fold {text max} {
    set lines {}
    foreach paragraph [split $text \n] {
        set line ""
        foreach word [regexp -all -inline {\S+} $paragraph] {
            if {$line ne "" && [string length "$line $word"] > $max} {
                lappend lines $line
                set line $word
            } elseif {$line eq ""} {
                set line $word
            } else {
                append line " $word"
            }
        }
        lappend lines $line
    }
    return $lines
}

# Room on a line: the screen's width, at most 80, less a margin.
proc room {} {
    variable width
    expr {min($width, 80) - 2}
}

# A text folded to the screen, each line after indent.
proc wrap {text {indent ""}} {
    foreach line [fold $text [expr {max(20, [room] - [string length $indent])}]] {
        out $indent$line
    }
}

# A page's head, with the wizard's title and subtitle for it.
proc head {page} {
    set title $page
    set subtitle ""
    if {[info exists ::qs::gui::pages($page)]} {
        # (Kept as English keys: translated as shown.)
        set title [qs::gui::translate [dict get $::qs::gui::pages($page) -title]]
        set subtitle [qs::gui::translate [dict get $::qs::gui::pages($page) -subtitle]]
    }
    set text [expr {$subtitle eq "" ? $title : "$title - $subtitle"}]
    out
    out $text
    out [string repeat - [string length $text]]
}

# Label/value rows, the labels in one column.
proc facts {rows} {
    set w 0
    foreach {label value} $rows { set w [expr {max($w, [string length $label])}] }
    set indent [string repeat " " [expr {$w + 4}]]
    foreach {label value} $rows {
        set lines [fold $value [expr {max(20, [room] - $w - 4)}]]
        out [format "  %-*s  %s" $w $label [lindex $lines 0]]
        foreach line [lrange $lines 1 end] { out $indent$line }
    }
}

# Leaves the installer before anything was installed.
proc cancel {} {
    out
    out [mc "Cancelled. %s" [mc "Nothing has been installed yet."]]
    qs::log EXIT "5 (cancelled)"
    exit 5
}

# A line from standard input, read while the event loop runs, so that a
# signal (Ctrl+C) is handled while the installer waits for an answer. The
# line's length, -1 at the end of input.
proc readLine {var} {
    upvar 1 $var line
    variable got
    fconfigure stdin -blocking 0
    fileevent stdin readable {set ::qs::text::got 1}
    while 1 {
        set n [gets stdin line]
        if {$n >= 0 || [eof stdin]} break
        vwait ::qs::text::got
    }
    fileevent stdin readable {}
    fconfigure stdin -blocking 1
    return $n
}

# Asks a question; returns the answer, the default for an empty line, "<"
# to go back. End of input cancels.
proc ask {question default} {
    variable ttyIn
    while 1 {
        puts -nonewline stdout "$question \[$default\]: "
        flush stdout
        if {[readLine line] < 0} cancel
        # Typed answers echo on a terminal; piped ones are shown here.
        if {!$ttyIn} { out [string map {\0 \\0} $line] }
        # A NUL (also the bytes C0 80) is refused before the trim could
        # hide one at an end.
        if {[string first \0 $line] < 0} break
        problem [mc "the answer holds a NUL character"]
    }
    set line [string trim $line]
    if {$line eq ""} { return $default }
    return $line
}

proc problem {text} { wrap [mc "Not accepted: %s" $text] "  " }

# --- the questions: each returns 1 to go on, 0 to go back -------------------

proc askComponents {} {
    set available [qs::availableComponents]
    head components
    out [mc "Choose what to install."]
    set default {}
    foreach c $qs::ans(components) {
        if {$c in $available} { lappend default $c }
    }
    # The sizes as the wizard shows them for the choice proposed.
    set sizes [qs::componentSizes $default]
    set i 0
    set numbered {}
    foreach c $qs::allComponents {
        incr i
        lappend numbered $c
        out [format "  %d  %-10s %-22s %s" $i $c $qs::componentTitle($c) [dict get $sizes $c]]
        wrap $qs::componentText($c) [string repeat " " 16]
    }
    while 1 {
        set answer [ask [mc "Components (names or numbers)"] [join $default ", "]]
        if {$answer eq "<"} { return 0 }
        set chosen {}
        foreach word [regexp -all -inline {[^\s,]+} $answer] {
            if {[string is integer -strict $word] && $word >= 1 && $word <= [llength $numbered]} {
                set word [lindex $numbered $word-1]
            } elseif {[string tolower $word] eq "all"} {
                lappend chosen {*}$available
                continue
            }
            lappend chosen $word
        }
        set problem [qs::checkComponents $chosen]
        if {$problem eq ""} break
        problem $problem
    }
    # In the product's order, each once, as the wizard keeps them.
    set list {}
    foreach c $qs::allComponents {
        if {$c in $chosen} { lappend list $c }
    }
    set qs::ans(components) $list
    out "  [mc "Total: %s MB" [qs::neededMegabytes $list]]"
    return 1
}

# The location's measure (see qs::locationFacts): "" when the directory
# will do (with the facts and the verdict shown), else the reason it will not.
proc measure {target} {
    set problem [qs::checkTarget $target]
    # The user is asked after the location: an existing directory of the
    # product user of an earlier installation is refused for the default
    # user, and fine for its owner, who becomes the user to propose.
    if {$problem ne "" && [file isdirectory $target]
            && ![catch {file attributes $target -owner} owner] && $owner ni [list root $qs::ans(user)]} {
        set user $qs::ans(user)
        set qs::ans(user) $owner
        if {[qs::checkTarget $target] eq ""} {
            wrap [mc "%s belongs to %s, proposed as the product user." $target $owner] "  "
        } else {
            set qs::ans(user) $user
        }
    }
    set facts [qs::locationFacts $target]
    if {[dict get $facts problem] ne ""} { return [dict get $facts problem] }
    facts [dict get $facts rows]
    # An error refuses the directory; a warning lets the install go on.
    if {[dict get $facts level] eq "error"} { return [dict get $facts verdict] }
    wrap [dict get $facts verdict] "  "
    return ""
}

proc askLocation {} {
    head location
    wrap [qs::locationIntro]
    while 1 {
        set answer [ask [mc "Installation directory"] $qs::ans(target)]
        if {$answer eq "<"} { return 0 }
        set problem [measure $answer]
        if {$problem eq ""} break
        problem $problem
    }
    # Another installation there: its answers are the start of the rest.
    if {$answer ne $qs::ans(target)} {
        set qs::ans(target) $answer
        if {[qs::startFromRecord {components}] ne ""} {
            wrap [mc "QIV is installed in %s: its answers are proposed." $answer] "  "
        }
    }
    return 1
}

# A yes/no question: yes, no, or "<" to go back; end of input cancels.
proc askYesNo {question default} {
    while 1 {
        set a [ask $question $default]
        if {[string trim $a] eq "<"} { return < }
        set yn [qs::yesNo $a]
        if {$yn ne ""} { return $yn }
        out "  [mc "Answer yes or no, or < to go back."]"
    }
}

# The new product user's login shell, asked only when the product's own is
# not there: the warning, then a choice among the installed shells (Enter
# keeps the product's own). Returns 0 to go back.
proc askShell {user} {
    if {[qs::accountEntry user $user] ne ""} { return 1 }
    set shell [expr {$qs::ans(shell) ne "" ? $qs::ans(shell) : $qs::productShell}]
    set warning [qs::checkShell $shell $user]
    if {$warning eq ""} { return 1 }
    wrap [mc "Warning: %s" $warning] "  "
    set shells [qs::installedShells]
    if {![llength $shells]} { return 1 }
    wrap [mc "Installed shells: %s" [join $shells ", "]] "  "
    while 1 {
        set answer [ask [mc "Login shell"] $shell]
        if {$answer eq "<"} { return 0 }
        if {$answer eq $qs::productShell} {
            set qs::ans(shell) ""
            return 1
        }
        set problem [qs::checkShellChoice $answer]
        if {$problem eq ""} break
        problem $problem
    }
    set qs::ans(shell) $answer
    return 1
}

# One account question: kind is user, group or port. An existing user or
# group that needs the admin's word (see qs::checkExisting) is used only
# after a yes, which sets force_existing; a no asks for the name again.
proc askAccount {kind} {
    set label [dict get [list user [mc "Product user"] group [mc "Product group"] \
        port [mc "Render manager port"]] $kind]
    while 1 {
        set answer [ask $label $qs::ans($kind)]
        if {$answer eq "<"} { return 0 }
        if {$kind eq "port"} {
            set problem [qs::checkPort $answer]
            if {$problem eq ""} { set problem [qs::checkPortUse $answer] }
        } else {
            set problem [qs::checkName $kind $answer]
        }
        if {$problem ne ""} {
            problem $problem
            continue
        }
        if {$kind eq "port"} { set answer [qs::canonicalAnswer port $answer] }
        wrap [qs::accountFact $kind $answer] "  "
        if {$kind eq "port"} break
        if {$kind eq "user" && ![askShell $answer]} continue
        set why [qs::checkExisting $kind [qs::accountEntry $kind $answer] $qs::ans(target)]
        if {$why eq ""} break
        wrap $why "  "
        set question [expr {$kind eq "user" ? [mc "Use the existing user %s as it is? (yes/no)" $answer]
                                            : [mc "Use the existing group %s as it is? (yes/no)" $answer]}]
        set a [askYesNo $question [expr {$qs::ans(force_existing) eq "yes" ? [mc "yes"] : [mc "no"]}]]
        if {$a eq "<"} { return 0 }
        if {$a eq "yes"} {
            set qs::ans(force_existing) yes
            break
        }
    }
    set qs::ans($kind) $answer
    return 1
}

proc askAccounts {} {
    head accounts
    wrap [qs::accountsIntro]
    set i 0
    set kinds {user group port}
    while {$i < [llength $kinds]} {
        if {[askAccount [lindex $kinds $i]]} {
            incr i
        } elseif {$i == 0} {
            return 0
        } else {
            incr i -1
        }
    }
    return 1
}

# The summary of the plan, in the wizard's lines.
proc showSummary {plan} {
    head summary
    foreach {line tag} [qs::summaryLines $plan] {
        out $line
    }
    if {$qs::opt(saveAnswers) ne ""} {
        out
        out [mc "Answers will be saved to %s" $qs::opt(saveAnswers)]
    }
}

# Yes, no, or back; end of input cancels. verb: what the run is (install,
# repair, change, upgrade), as the wizard's button says it.
proc confirm {{verb install}} {
    variable ttyIn
    out
    set question [dict get [list install [mc "Install? \[y/N\]"] repair [mc "Repair? \[y/N\]"] \
        change [mc "Change the components? \[y/N\]"] upgrade [mc "Upgrade? \[y/N\]"]] $verb]
    while 1 {
        puts -nonewline stdout "$question "
        flush stdout
        if {[readLine line] < 0} cancel
        if {!$ttyIn} { out $line }
        set line [string trim $line]
        if {$line eq "<"} { return back }
        if {$line eq ""} { return no }
        set yn [qs::yesNo $line]
        if {$yn ne ""} { return $yn }
        out "  [mc "Answer y to install, n to cancel or < to go back."]"
    }
}

# --- progress: the sink and the step hook ------------------------------------

# The progress line of the step on show, fitted to the terminal.
proc draw {{state ""}} {
    variable step
    variable pct
    variable message
    variable width
    variable drawn
    lassign $step n total title
    set line [mc "Step %s of %s: %s" $n $total $title]
    if {$state ne ""} {
        append line "  $state"
    } elseif {$pct ne ""} {
        append line [format "  %3d%%" $pct]
    }
    if {$message ne ""} { append line "  $message" }
    set line [string range $line 0 $width-2]
    if {$line eq $drawn} return
    # Spaces over what a longer line before it left.
    set pad [expr {max(0, [string length $drawn] - [string length $line])}]
    set drawn $line
    puts -nonewline stdout "\r$line[string repeat " " $pad]"
    flush stdout
}

# Ends the step on show: on a terminal its line is finished with the state.
proc endStep {state} {
    variable step
    variable ttyOut
    variable drawn
    if {$step eq ""} return
    if {$ttyOut} {
        draw $state
        out
    } elseif {$state ne [mc "done"]} {
        out "  $state"
    }
    set step ""
    set drawn ""
}

proc stepHook {n total title} {
    variable step
    variable pct
    variable message
    variable ttyOut
    variable tens
    variable lastValue
    endStep [mc "done"]
    set step [list $n $total $title]
    set pct ""
    set message ""
    set tens 0
    set lastValue 0
    if {!$ttyOut} {
        out [mc "Step %s of %s: %s" $n $total $title]
        return
    }
    draw
    # The accounts step (always the first) may print lines of its own: they
    # go below its line, which is drawn again when the step ends.
    variable announces
    if {$n == 1 && $announces} {
        variable drawn
        out
        set drawn ""
    }
}

proc say {line} {
    variable message
    variable ttyOut
    set message $line
    if {$ttyOut} {
        variable step
        if {$step ne ""} { draw } else { out $line }
    } else {
        out "  $line"
    }
}

proc percent {value} {
    variable pct
    variable ttyOut
    variable tens
    variable lastValue
    set value [expr {$value < 0 ? 0 : ($value > 100 ? 100 : $value)}]
    if {$ttyOut} {
        set pct $value
        variable step
        if {$step ne ""} draw
        return
    }
    # Plain lines: each ten percent once per unpack run (a run starts again
    # from 0).
    if {$value < $lastValue} { set tens 0 }
    set lastValue $value
    if {$value / 10 > $tens} {
        set tens [expr {$value / 10}]
        out [format "  %3d%%" [expr {$tens * 10}]]
    }
}

# --- the result ---------------------------------------------------------------

# The installation's outcome r (see qs::runOutcome), then the exit with its
# status.
proc finish {r} {
    head finish
    set t $qs::ans(target)
    set outcome [dict get $r status]
    if {$outcome eq "ok"} {
        out [mc "QIV is installed."]
        wrap [mc "All steps finished and were checked."]
        if {[file isfile [file join $t qiv.env]]} {
            wrap [mc "To use QIV, source its environment file in a shell:"]
            out "    . $t/qiv.env"
        }
        foreach path [dict get $r kept] {
            wrap [mc "Your edited %s was kept; the new version is beside it as %s." \
                [file join $t $path] [file join $t $path.new]]
        }
        set rows [qs::installedRows $r]
    } else {
        set failedStep [dict get $r failed_step]
        if {$outcome eq "cancelled"} {
            out [mc "The installation was cancelled."]
            wrap [mc "It stopped during step \"%s\" (%s)." $failedStep [dict get $r reason]]
        } else {
            out [mc "The installation did not complete."]
            wrap [mc "Step \"%s\" failed: %s." $failedStep [dict get $r reason]]
        }
        set notUndone [dict get $r not_undone]
        if {![llength $notUndone]} {
            wrap [mc "Everything this run had done was undone; the computer is as it was before."]
        } else {
            wrap [mc "What this run had done was undone, except what is listed below."]
        }
        set doneSteps [dict get $r done_steps]
        set done [expr {[llength $doneSteps] ? [join $doneSteps ", "] : [mc "none"]}]
        set rows [list [mc "Stopped at:"] $failedStep [mc "Steps done:"] $done]
        foreach item [dict get $r undone] { lappend rows [mc "Undone:"] $item }
        foreach item $notUndone { lappend rows [mc "Not undone:"] $item }
        lappend rows [mc "Install log:"] $qs::logPath
    }
    out
    facts $rows
    set errors [dict get $r errors]
    if {$outcome ne "ok" && [llength $errors]} {
        out
        out [mc "The program's last error lines:"]
        foreach line $errors { out "    $line" }
    }
    set status [switch -- $outcome { ok {expr 0} cancelled {expr 5} default {expr 4} }]
    qs::log EXIT $status
    exit $status
}

# Over an installation: the wizard's maintenance choice. Returns repair,
# change or remove; end of input cancels.
proc maintenance {record} {
    head maintenance
    wrap [qs::maintenanceIntro $record]
    set choices [qs::maintenanceChoices]
    set i 0
    dict for {choice text} $choices {
        wrap "[incr i]  [string map {& ""} $text]" "  "
    }
    while 1 {
        set a [string trim [ask [mc "Your choice (1, 2 or 3)"] 1]]
        if {$a in {1 2 3}} { return [lindex [dict keys $choices] $a-1] }
        problem [mc "type 1, 2 or 3"]
    }
}

# An unfinished earlier run: asked whether to roll it back or complete it.
proc recover {} {
    set journal [qs::unfinishedRun]
    if {$journal eq ""} return
    out
    wrap [mc "Found %s." [qs::unfinishedText $journal]]
    while 1 {
        set a [ask [mc "Roll it back (r) or complete it (c)?"] r]
        switch -- [string tolower $a] {
            r { set how rollback; break }
            c { set how complete; break }
            default { problem [mc "type r or c"] }
        }
    }
    wrap [qs::recoverUnfinished $how]
}

# --uninstall on the terminal: what would go, a question, then the removal.
proc remove {} {
    set t $qs::ans(target)
    set p [qs::removalPlan $t]
    out
    if {[dict get $p status] eq "absent"} {
        wrap [mc "Nothing to remove: no installation is recorded in %s." $t]
        qs::log EXIT 0
        exit 0
    }
    foreach line [qs::removalPlanLines $t $p [qs::removalHostPlan $t $p]] { wrap $line }
    if {$qs::opt(plan)} { qs::log EXIT 0; exit 0 }
    set a [ask [mc "Remove QIV from %s? (yes/no)" $t] [mc "no"]]
    if {[qs::yesNo $a] ne "yes"} cancel
    set r [qs::uninstall $t ::qs::text::stepHook]
    out
    foreach line [qs::removalLines $r] { wrap $line }
    set code [expr {[dict get $r status] eq "failed" ? 4 : 0}]
    qs::log EXIT $code
    exit $code
}

}

namespace eval qs {

# The text mode: run by root, after the start-up checks of qs::main.
proc textMode {} {
    variable opt
    variable ans
    variable product
    variable logPath
    if {![isRoot]} {
        set who [whoRuns]
        fail 3 [mc "the installer must be run by root, not %s" \
            [expr {$who eq {} ? [mc "an unknown user"] : $who}]]
    }
    set text::ttyOut [text::isTerminal stdout]
    set text::ttyIn [text::isTerminal stdin]
    set text::width [text::columns]
    setSink ::qs::text::say ::qs::text::percent

    text::out [mc "QIV Setup"]
    text::out
    text::wrap [mc "This installs QIV on this computer: the renderer and its render manager, the stand-alone renderer, demo scenes and tutorials. It creates the product's user and group where they are missing, registers the render manager's port and unpacks the files you choose."]
    text::out
    set who [whoRuns]
    text::facts [list [mc "Product:"] $product \
        [mc "Running as:"] [expr {$who eq "" ? [mc "(unknown user)"] : $who}] \
        [mc "Install log:"] $logPath]
    if {[catch text::recover err]} { fail 3 $err }
    if {$opt(uninstall)} text::remove
    # The questions in the wizard's order, and the summary; "<" steps back.
    set questions {askComponents askLocation askAccounts}
    set i 0
    # Over an installation (its answers are the start): repair goes to the
    # summary, a change of components asks from the components on.
    variable startRecord
    if {$startRecord ne ""} {
        switch -- [text::maintenance $startRecord] {
            repair { set i [llength $questions] }
            remove text::remove
        }
    }
    text::out
    text::wrap [mc "Press Enter to keep the answer in brackets, type < to go back to the previous question, Ctrl+D to cancel."]

    while 1 {
        if {$i < [llength $questions]} {
            if {[text::[lindex $questions $i]]} { incr i } elseif {$i > 0} { incr i -1 }
            continue
        }
        # The answers together, as the unattended mode checks them: a refusal
        # ends a plan with status 3; otherwise it is explained and the
        # questions are asked again from the location on.
        set problem [checkAll]
        if {$problem eq "" && [catch planChanges plan]} { set problem $plan }
        if {$problem ne ""} {
            if {$opt(plan)} {
                set blocking [blockingProblems [fieldProblems]]
                if {[llength $blocking]} { noteRefusal [problemField [lindex $blocking 0]] $blocking }
                refuseUnattended 3 $problem
            }
            text::out
            text::problem $problem
            set i 1
            continue
        }
        # The warnings of the checks (the space's was said with the location).
        variable warned {}
        foreach p [fieldProblems] {
            lassign $p field level text
            if {$level ne "warning"} continue
            lappend warned $text
            if {$field eq "space"} continue
            text::out
            text::wrap [mc "Warning: %s" $text]
        }
        # What the run is, for the result (as the wizard's summary notes it).
        variable runKind [dict get $plan kind]
        set a [dict get $plan accounts]
        set text::announces [expr {"add" in [list [dict get $a group_action] [dict get $a user_action]]}]
        if {$opt(plan)} {
            # What it would do, then exit 0; 3 with the refusal.
            text::head summary
            showPlan $plan [checkSpace]
        }
        text::showSummary $plan
        # This product with this choice is there already, as the unattended
        # mode finds it: nothing to do.
        if {![llength [dict get $plan changes]]} {
            text::out
            text::wrap [lindex [planLines $plan] end]
            log RESULT "unchanged in $ans(target)"
            log EXIT 0
            exit 0
        }
        switch -- [text::confirm [planVerb $plan]] {
            yes break
            no text::cancel
            back { incr i -1 }
        }
    }

    if {$opt(saveAnswers) ne "" && [catch {saveAnswers $opt(saveAnswers)} err]} {
        text::out [mc "Cannot save the answers: %s" $err]
    }
    foreach w $warned { log WARN $w }
    text::head progress
    set r [runAll ::qs::text::stepHook]
    set outcome [dict get $r status]
    set shown [lindex $text::step 2]
    text::endStep [expr {$outcome eq "ok" || $shown ne [dict get $r failed_step] ? [mc "done"]
                         : $outcome eq "cancelled" ? [mc "cancelled"] : [mc "failed"]}]
    if {$outcome eq "ok" && $opt(saveAnswers) ne "" && [catch {saveRunAnswers $opt(saveAnswers) $r} err]} {
        log WARN "cannot save the answers again: $err"
    }
    text::finish $r
}

}
