# Progress: the installation runs while this page is shown; the step, the
# unpack percentage and the programs' messages appear as they come. It is
# also the wizard's sink for the installer commands' callbacks.

package require msgcat

namespace eval qs::gui::progress {
    namespace import ::msgcat::mc
    # Bound to the bar, the percentage label and the message label.
    variable pct 0
    variable pctText ""
    variable messageText ""
    # The whole run: its bar and label, the time left.
    variable overall 0
    variable overallText ""
    variable leftText ""
    # Each step's weight (its expected number of entries), the weight of the
    # steps done, the step's parts (one per unpack run), the part running
    # and its last percentage; when the run began (ms).
    variable weights {}
    variable doneWeight 0
    variable parts {}
    variable part 0
    variable lastValue 0
    variable began 0
    # The accounts step, which prints no entries, counts as this many.
    variable accountsWeight 50
}

namespace eval qs::gui::progress {

proc build {f} {
    ttk::label $f.step -style Big.TLabel
    ttk::progressbar $f.bar -orient horizontal -mode determinate -maximum 100 \
        -variable qs::gui::progress::pct
    ttk::label $f.pct -textvariable qs::gui::progress::pctText -width 5 -anchor e
    ttk::label $f.message -textvariable qs::gui::progress::messageText -style Sub.TLabel
    qs::gui::setText [ttk::label $f.overallHead -style Big.TLabel] [mc "All steps"]
    ttk::progressbar $f.overall -orient horizontal -mode determinate -maximum 100 \
        -variable qs::gui::progress::overall
    ttk::label $f.overallPct -textvariable qs::gui::progress::overallText -width 5 -anchor e
    ttk::label $f.left -textvariable qs::gui::progress::leftText -style Sub.TLabel
    ttk::frame $f.log
    text $f.log.text -height 10 -width 60 -wrap none -state disabled \
        -font TkFixedFont -takefocus 0
    ttk::scrollbar $f.log.sb -orient vertical -command [list $f.log.text yview]
    ttk::scrollbar $f.log.xsb -orient horizontal -command [list $f.log.text xview]
    $f.log.text configure -yscrollcommand [list $f.log.sb set] -xscrollcommand [list $f.log.xsb set]
    grid $f.log.text $f.log.sb -sticky nsew
    grid $f.log.xsb -sticky ew
    grid columnconfigure $f.log 0 -weight 1
    grid rowconfigure $f.log 0 -weight 1
    grid $f.step - -sticky w
    grid $f.bar $f.pct -sticky ew -pady {6p 1.5p}
    grid $f.message - -sticky w -pady {0 7.5p}
    grid $f.overallHead - -sticky w
    grid $f.overall $f.overallPct -sticky ew -pady {6p 1.5p}
    grid $f.left - -sticky w -pady {0 7.5p}
    grid $f.log - -sticky nsew
    grid columnconfigure $f 0 -weight 1
    grid rowconfigure $f 6 -weight 1
}

proc enter {f} {
    variable pct
    variable pctText
    set pct 0
    set pctText "0%"
    weigh {}
    $f.log.text configure -state normal
    $f.log.text delete 1.0 end
    $f.log.text configure -state disabled
}

proc showMessage {line} {
    variable messageText
    set messageText $line
    set t .main.body.progress.log.text
    $t configure -state normal
    $t insert end "$line\n"
    $t configure -state disabled
    $t see end
}

# The step's bar: its parts done and the running part's percentage,
# weighed like the whole run's; it never goes back within a step. The
# report of 0 % that closes a program's run starts the next part, or, after
# the last, leaves the bar where it is.
proc showPercent {value} {
    variable pct
    variable pctText
    variable part
    variable parts
    variable lastValue
    set value [expr {$value < 0 ? 0 : ($value > 100 ? 100 : $value)}]
    if {$value < $lastValue} {
        if {$part + 1 >= [llength $parts]} return
        incr part
    }
    set lastValue $value
    set shown [expr {max($pct, [stepShare])}]
    set pct $shown
    set pctText "$shown%"
    advance
}

# The share of the running step done, in whole percent.
proc stepShare {} {
    variable parts
    variable part
    variable lastValue
    set total [sum $parts]
    if {$total <= 0 || ![llength $parts]} { return $lastValue }
    set done [sum [lrange $parts 0 [expr {$part - 1}]]]
    if {$part < [llength $parts]} {
        set done [expr {$done + $lastValue / 100.0 * [lindex $parts $part]}]
    }
    expr {min(100, int($done * 100 / double($total)))}
}

# The steps' weights from the plan's expected sizes ({} for a run without
# a plan: then every step weighs the same).
proc weigh {steps} {
    variable weights {}
    variable doneWeight 0
    variable parts {}
    variable part 0
    variable lastValue 0
    variable overall 0
    variable overallText "0%"
    variable leftText ""
    variable accountsWeight
    variable began [now]
    foreach step $steps {
        lassign $step title kind sizes
        if {$kind eq "accounts" || ![llength $sizes]} {
            lappend weights [list $accountsWeight]
        } else {
            lappend weights $sizes
        }
    }
}

proc now {} { clock milliseconds }

proc sum {list} { tcl::mathop::+ 0 {*}$list }

# The whole run's share done, from the steps done, the step's parts done and
# the running part's percentage; never less than shown before.
proc advance {} {
    variable weights
    variable doneWeight
    variable parts
    variable part
    variable lastValue
    variable overall
    variable overallText
    variable leftText
    variable began
    set total [sum [lmap w $weights {sum $w}]]
    if {$total <= 0} return
    set within [sum [lrange $parts 0 [expr {$part - 1}]]]
    if {$part < [llength $parts]} {
        set within [expr {$within + $lastValue / 100.0 * [lindex $parts $part]}]
    }
    set share [expr {min(1.0, ($doneWeight + $within) / double($total))}]
    set shown [expr {max($overall, int($share * 100))}]
    set overall $shown
    set overallText "$shown%"
    set leftText [remainingText [expr {$shown / 100.0}] [expr {[now] - $began}]]
}

# "About N minutes/seconds left" once a tenth of the run and three seconds
# have passed, else "".
proc remainingText {share elapsed} {
    if {$share < 0.1 || $elapsed < 3000 || $share >= 1} { return "" }
    set left [expr {$elapsed * (1 - $share) / $share / 1000.0}]
    if {$left >= 90} {
        return [mc "About %s minutes left" [expr {round($left / 60)}]]
    }
    return [mc "About %s seconds left" [expr {max(5, 5 * int(ceil($left / 5)))}]]
}

proc showStep {n total title} {
    variable weights
    variable doneWeight
    variable parts
    variable part 0
    variable lastValue 0
    if {[llength $weights] != $total} {
        # No plan (a removal): every step the same.
        weigh [lrepeat $total {{} step {1}}]
    }
    set doneWeight [sum [lmap w [lrange $weights 0 [expr {$n - 2}]] {sum $w}]]
    set parts [lindex $weights [expr {$n - 1}]]
    variable pct 0
    variable pctText "0%"
    advance
    [qs::gui::frameOf progress].step configure -text [mc "Step %s of %s: %s" $n $total $title]
    showMessage "--- $title"
    # Cancel is on while a run goes.
    qs::gui::refreshButtons
    # "install" does not report progress: show the label before it runs.
    update idletasks
}

# All done: the whole bar full.
proc finished {} {
    variable overall 100
    variable overallText "100%"
    variable leftText ""
}

# Shows this page and installs once it is drawn.
proc start {} {
    qs::gui::show progress
    after idle qs::gui::progress::run
}

proc run {} {
    set qs::gui::cancelling 0
    if {$qs::gui::action eq "remove"} {
        .main.title configure -text [mc "Removing"]
        .side.progress configure -text [mc "Removing"]
        .main.subtitle configure -text [mc "Please wait while QIV is removed"]
        weigh {}
        set r [qs::uninstall $qs::ans(target) qs::gui::progress::showStep]
        finished
        foreach line [qs::removalLines $r] { showMessage $line }
        qs::gui::finish::show $r
        return
    }
    if {$qs::opt(saveAnswers) ne "" && [catch {qs::saveAnswers $qs::opt(saveAnswers)} err]} {
        showMessage [mc "Cannot save the answers: %s" $err]
    }
    set free [qs::freeMegabytes $qs::ans(target)]
    if {$free eq "" || $free == 0} { qs::log WARN "free space at $qs::ans(target) could not be measured" }
    qs::gui::refreshButtons
    weigh [qs::plan]
    set r [qs::runAll qs::gui::progress::showStep]
    if {[dict get $r status] eq "ok"} {
        # Saved again with the ids of the accounts the run made, so the
        # next node of a farm gets the same ones.
        if {$qs::opt(saveAnswers) ne "" && [catch {qs::saveRunAnswers $qs::opt(saveAnswers) $r} err]} {
            showMessage [mc "Cannot save the answers: %s" $err]
        }
        finished
    }
    # A signal asked the installer to end: undone, logged, gone; nobody may
    # be there to press Finish.
    if {[dict get $r stopped_by] ni {"" cancelled}} {
        puts stderr "qivsetup: [dict get $r reason]; what the run did was undone (log: $qs::logPath)"
        qs::log EXIT 5
        exit 5
    }
    qs::gui::refreshButtons
    qs::gui::finish::show $r
}

# The page takes its place in the wizard in the order the pages load.
qs::gui::page progress -title [mc "Installing"] -subtitle [mc "Please wait while QIV is installed"] \
    -build qs::gui::progress::build -enter qs::gui::progress::enter -auto 1
# Its lines and bar are where the window shows what the installer commands say.
qs::registerGuiSink qs::gui::progress::showMessage qs::gui::progress::showPercent
}
