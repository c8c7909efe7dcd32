# Maintenance: shown when the installation directory already holds an
# installation of QIV. Repair puts back what is missing or changed, Change
# goes to the choice of components, Remove takes the installation out.

package require msgcat

namespace eval qs::gui::maintenance {
    namespace import ::msgcat::mc
    variable choice repair
    # The installation the page was last drawn for.
    variable record ""
}

namespace eval qs::gui {
    # What the wizard does at the end: install (also repair, change) or remove.
    variable action install
}

namespace eval qs::gui::maintenance {

proc build {f} {
    qs::gui::wrapLabel $f.intro
    dict for {value text} [qs::maintenanceChoices] {
        qs::gui::setText [ttk::radiobutton $f.$value -value $value \
            -variable qs::gui::maintenance::choice -command qs::gui::maintenance::chosen] $text
    }
    qs::gui::wrapLabel $f.detail -style Sub.TLabel
    grid $f.intro -sticky ew -pady {0 9p}
    grid $f.repair -sticky w -pady 1.5p
    grid $f.change -sticky w -pady 1.5p
    grid $f.remove -sticky w -pady 1.5p
    grid $f.detail -sticky ew -pady {9p 0}
    grid columnconfigure $f 0 -weight 1
}

# Skipped when the target holds no installation (or one that cannot be read).
proc skip {} {
    variable record
    if {[catch {qs::readRecord $qs::ans(target)} record]} { set record "" }
    expr {$record eq ""}
}

proc enter {f} {
    variable record
    $f.intro configure -text [qs::maintenanceIntro $record]
    # The answers of the installation are the starting point.
    dict for {key value} [dict get $record answers] {
        if {$key in $qs::answerKeys} { set qs::ans($key) $value }
    }
    chosen
    focus $f.$qs::gui::maintenance::choice
}

proc chosen {} {
    variable choice
    set f [qs::gui::frameOf maintenance]
    switch -- $choice {
        repair { set text [mc "The installation's own answers are used; Next shows the summary."] }
        change { set text [mc "Next lets you choose the components."] }
        remove { set text [mc "Files you added or changed in the directory are kept and listed; the user, group and services line are removed only if this installer created them and nothing left belongs to them."] }
    }
    $f.detail configure -text $text
    qs::gui::setText .main.buttons.next [expr {$choice eq "remove" ? [mc "R&emove"] : [mc "&Next >"]}]
}

proc next {} {
    variable choice
    switch -- $choice {
        repair { set qs::gui::action install; qs::gui::show summary }
        change { set qs::gui::action install; qs::gui::forward }
        remove {
            # What goes, as the removal's own plan says: the same lines as
            # --uninstall --plan and the text mode show.
            set t $qs::ans(target)
            set detail ""
            if {![catch {qs::removalPlan $t} p]} {
                set detail [join [qs::someOf [qs::removalPlanLines $t $p [qs::removalHostPlan $t $p]] 14] \n]
            }
            set answer [tk_messageBox -parent . -icon warning -type yesno -default no \
                -title [mc "Remove"] -message [mc "Remove QIV from %s?" $t] -detail $detail]
            if {$answer ne "yes"} return
            set qs::gui::action remove
            qs::gui::progress::start
        }
    }
}

# --uninstall in the wizard: this page with Remove chosen, when there is an
# installation to remove.
proc uninstall {} {
    variable choice remove
    if {![skip]} { qs::gui::show maintenance }
}

# The page takes its place in the wizard in the order the pages load.
qs::gui::page maintenance -title [mc "Maintenance"] -subtitle [mc "QIV is installed here already"] \
    -build qs::gui::maintenance::build -enter qs::gui::maintenance::enter \
    -skip qs::gui::maintenance::skip -next qs::gui::maintenance::next \
    -uninstall qs::gui::maintenance::uninstall
}
