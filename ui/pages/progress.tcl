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
}

namespace eval qs::gui::progress {

proc build {f} {
    ttk::label $f.step -style Big.TLabel
    ttk::progressbar $f.bar -orient horizontal -mode determinate -maximum 100 \
        -variable qs::gui::progress::pct
    ttk::label $f.pct -textvariable qs::gui::progress::pctText -width 5 -anchor e
    ttk::label $f.message -textvariable qs::gui::progress::messageText -style Sub.TLabel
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
    grid $f.log - -sticky nsew
    grid columnconfigure $f 0 -weight 1
    grid rowconfigure $f 3 -weight 1
}

proc enter {f} {
    variable pct
    variable pctText
    set pct 0
    set pctText "0%"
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

proc showPercent {value} {
    variable pct
    variable pctText
    set shown [expr {$value < 0 ? 0 : ($value > 100 ? 100 : $value)}]
    set pct $shown
    set pctText "$shown%"
}

proc showStep {n total title} {
    [qs::gui::frameOf progress].step configure -text [mc "Step %s of %s: %s" $n $total $title]
    showMessage "--- $title"
    # Cancel is on while a run goes.
    qs::gui::refreshButtons
    # "install" does not report progress: show the label before it runs.
    update idletasks
}

# Shows this page and installs once it is drawn.
proc start {} {
    qs::gui::show progress
    after idle qs::gui::progress::run
}

proc run {} {
    set qs::gui::cancelling 0
    if {$qs::gui::action eq "remove"} {
        .main.subtitle configure -text [mc "Please wait while QIV is removed"]
        qs::uninstall $qs::ans(target) qs::gui::progress::showStep
        foreach line [qs::removalLines] { showMessage $line }
        qs::gui::show finish
        return
    }
    if {$qs::opt(saveAnswers) ne "" && [catch {qs::saveAnswers $qs::opt(saveAnswers)} err]} {
        showMessage [mc "Cannot save the answers: %s" $err]
    }
    set free [qs::freeMegabytes $qs::ans(target)]
    if {$free eq "" || $free == 0} { qs::log WARN "free space at $qs::ans(target) could not be measured" }
    qs::gui::refreshButtons
    qs::runAll qs::gui::progress::showStep
    # A signal asked the installer to end: undone, logged, gone; nobody may
    # be there to press Finish.
    if {$qs::stopReason ni {"" cancelled}} {
        puts stderr "qivsetup: $qs::failReason; what the run did was undone (log: $qs::logPath)"
        qs::log EXIT 5
        exit 5
    }
    qs::gui::refreshButtons
    qs::gui::show finish
}

# The page takes its place in the wizard in the order the pages load.
qs::gui::page progress -title [mc "Installing"] -subtitle [mc "Please wait while QIV is installed"] \
    -build qs::gui::progress::build -enter qs::gui::progress::enter -auto 1
}
