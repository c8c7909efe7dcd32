# Finish: the truth about the installation, and the way out with its status.

package require msgcat

namespace eval qs::gui::finish {
    namespace import ::msgcat::mc
    # The outcome shown (see qs::runOutcome): the run's that show gave.
    variable result ""
}

namespace eval qs::gui::finish {

proc build {f} {
    ttk::label $f.head -style Big.TLabel
    qs::gui::wrapLabel $f.text
    ttk::frame $f.facts
    grid $f.head -sticky w
    grid $f.text -sticky ew -pady {7.5p 7.5p}
    grid $f.facts -sticky ew
    grid columnconfigure $f.facts 1 -weight 1
    grid columnconfigure $f 0 -weight 1
}

# Shows this page with the outcome r of the run that ended (see
# qs::runOutcome: of qs::runAll or qs::uninstall).
proc show {r} {
    variable result $r
    qs::gui::show finish
}

proc enter {f} {
    variable result
    set t $qs::ans(target)
    foreach w [winfo children $f.facts] { destroy $w }
    if {[dict get $result kind] eq "remove"} {
        set rows [removed $f $t $result]
    } elseif {[dict get $result status] eq "ok"} {
        set rows [installed $f $t $result]
    } else {
        set rows [undone $f $result]
    }
    set i 0
    foreach {label value} $rows {
        ttk::label $f.facts.l$i -text $label
        qs::gui::wrapLabel $f.facts.v$i -text $value -wraplength [qs::gui::chars 45]
        grid $f.facts.l$i $f.facts.v$i -sticky nwe -padx {0 7.5p} -pady 1p
        incr i
    }
    focus .main.buttons.next
}

proc installed {f t r} {
    $f.head configure -text [mc "QIV is installed."] -style GoodBig.TLabel
    set text [mc "All steps finished and were checked."]
    # The environment file is there only when a component writes it.
    if {[file isfile [file join $t qiv.env]]} {
        append text " " [mc "To use QIV, source its environment file in a shell:  . %s" $t/qiv.env]
    }
    foreach path [dict get $r kept] {
        append text "\n\n" [mc "Your edited %s was kept; the new version is beside it as %s." \
            [file join $t $path] [file join $t $path.new]]
    }
    $f.text configure -style TLabel -text $text
    qs::installedRows $r
}

proc undone {f r} {
    set failedStep [dict get $r failed_step]
    if {[dict get $r status] eq "cancelled"} {
        $f.head configure -text [mc "The installation was cancelled."] -style BadBig.TLabel
        set text [mc "It stopped during step \"%s\" (%s)." $failedStep [dict get $r reason]]
    } else {
        $f.head configure -text [mc "The installation did not complete."] -style BadBig.TLabel
        set text [mc "Step \"%s\" failed: %s." $failedStep [dict get $r reason]]
    }
    set undone [dict get $r undone]
    set notUndone [dict get $r not_undone]
    set errors [dict get $r errors]
    if {![llength $notUndone]} {
        append text "\n\n" [mc "Everything this run had done was undone; the computer is as it was before."]
    } else {
        append text "\n\n" [mc "What this run had done was undone, except what is listed below."]
    }
    $f.text configure -style TLabel -text $text
    set doneSteps [dict get $r done_steps]
    set done [expr {[llength $doneSteps] ? [join $doneSteps ", "] : [mc "none"]}]
    set rows [list [mc "Stopped at:"] $failedStep [mc "Steps done:"] $done]
    if {[llength $undone]} { lappend rows [mc "Undone:"] [join $undone \n] }
    if {[llength $notUndone]} { lappend rows [mc "Not undone:"] [join $notUndone \n] }
    # The program's own words, where it gave any.
    if {[llength $errors]} {
        lappend rows [mc "Program said:"] [join [lrange $errors end-7 end] \n]
    }
    lappend rows [mc "Install log:"] $qs::logPath
}

proc removed {f t r} {
    switch -- [dict get $r status] {
        removed {
            $f.head configure -text [mc "QIV is removed."] -style GoodBig.TLabel
            set text [mc "The files QIV installed in %s are removed." $t]
        }
        absent {
            $f.head configure -text [mc "Nothing to remove."] -style GoodBig.TLabel
            set text [mc "No installation is recorded in %s." $t]
        }
        default {
            $f.head configure -text [mc "The removal did not complete."] -style BadBig.TLabel
            set text [mc "Not everything could be removed; see below and the log."]
        }
    }
    $f.text configure -style TLabel -text $text
    set rows {}
    set undone [dict get $r undone]
    set kept [dict get $r kept]
    set notUndone [dict get $r not_undone]
    if {[llength $undone]} { lappend rows [mc "Removed:"] [join $undone \n] }
    if {[llength $kept]} {
        lappend rows [mc "Kept:"] [join [qs::someOf [lmap k $kept {join $k ": "}]] \n]
    }
    foreach k [dict get $r kept_accounts] { lappend rows [mc "Kept:"] [join $k ": "] }
    if {[llength $notUndone]} { lappend rows [mc "Not removed:"] [join $notUndone \n] }
    lappend rows [mc "Log:"] $qs::logPath
}

# Leaves with 0 when done, 4 when a step failed, 5 when cancelled.
proc leave {} {
    variable result
    set outcome [expr {$result eq "" ? "" : [dict get $result status]}]
    if {$result ne "" && [dict get $result kind] eq "remove"} {
        set status [expr {$outcome eq "failed" ? 4 : 0}]
    } else {
        set status [switch -- $outcome { ok {expr 0} cancelled {expr 5} default {expr 4} }]
    }
    qs::log EXIT $status
    ::exit $status
}

# The page takes its place in the wizard in the order the pages load.
qs::gui::page finish -title [mc "Finished"] -subtitle [mc "The result of the installation"] \
    -build qs::gui::finish::build -enter qs::gui::finish::enter \
    -nextlabel [mc "&Finish"] -next qs::gui::finish::leave -cancel qs::gui::finish::leave \
    -back 0 -buttons next
}
