# Finish: the truth about the installation, and the way out with its status.

package require msgcat

namespace eval qs::gui::finish {
    namespace import ::msgcat::mc
}

namespace eval qs::gui::finish {

proc build {f} {
    ttk::label $f.head -style Big.TLabel
    qs::gui::wrapLabel $f.text
    ttk::frame $f.facts
    grid $f.head -sticky w
    grid $f.text -sticky ew -pady {10 10}
    grid $f.facts -sticky w
    grid columnconfigure $f 0 -weight 1
}

proc enter {f} {
    set t $qs::ans(target)
    foreach w [winfo children $f.facts] { destroy $w }
    if {$qs::outcome eq "ok"} {
        $f.head configure -text [mc "QIV is installed."] -style GoodBig.TLabel
        $f.text configure -style TLabel -text [mc "All steps finished and were checked. To use QIV,\
source its environment file in a shell:  . %s" $t/qiv.env]
        set rows [list [mc "Installed in:"] $t \
            [mc "Components:"] [join [qs::componentNames $qs::ans(components)] ", "] \
            [mc "Owner:"] [mc "%s, mode 0755" $qs::ans(user):$qs::ans(group)] \
            [mc "Install log:"] $qs::logPath]
    } else {
        $f.head configure -text [mc "The installation did not complete."] -style BadBig.TLabel
        $f.text configure -style TLabel -text [mc "Step \"%s\" failed:\
%s.\n\nWhat was done before it stays in place: the accounts, the directory and the\
files unpacked so far. Running the installer again with the same answers runs every\
step again." $qs::failedStep $qs::failReason]
        set done [expr {[llength $qs::doneSteps] ? [join $qs::doneSteps ", "] : [mc "none"]}]
        set rows [list [mc "Failed step:"] $qs::failedStep [mc "Steps done:"] $done \
            [mc "Install log:"] $qs::logPath]
        # The program's own words, where it gave any.
        if {[llength $qs::failErrors]} {
            lappend rows [mc "Program said:"] [join [lrange $qs::failErrors end-7 end] \n]
        }
    }
    set i 0
    foreach {label value} $rows {
        ttk::label $f.facts.l$i -text $label
        ttk::label $f.facts.v$i -text $value -wraplength 420 -justify left
        grid $f.facts.l$i $f.facts.v$i -sticky nw -padx {0 10} -pady 1
        incr i
    }
    focus .main.buttons.next
}

# Leaves with 0 when installed, 4 when a step failed.
proc leave {} {
    set status [expr {$qs::outcome eq "ok" ? 0 : 4}]
    qs::log EXIT $status
    ::exit $status
}

# The page takes its place in the wizard in the order the pages load.
qs::gui::page finish -title [mc "Finished"] -subtitle [mc "The result of the installation"] \
    -build qs::gui::finish::build -enter qs::gui::finish::enter \
    -nextlabel [mc "Finish"] -next qs::gui::finish::leave -cancel qs::gui::finish::leave \
    -back 0 -buttons next
}
