# Welcome: what the installer does, for which product, run by whom. Only
# root may go on.

package require msgcat

namespace eval qs::gui::welcome {
    namespace import ::msgcat::mc
}

namespace eval qs::gui::welcome {

proc build {f} {
    # The language, each named in itself; only those with a catalog.
    ttk::frame $f.lang
    qs::gui::setText [ttk::label $f.lang.label] [mc "&Language:"]
    set names [lmap code [qs::languages] {dict get $qs::languageNames $code}]
    ttk::combobox $f.lang.choice -state readonly -values $names \
        -width [tcl::mathfunc::max {*}[lmap n $names {string length $n}]]
    $f.lang.choice set [dict get $qs::languageNames [qs::language]]
    bind $f.lang.choice <<ComboboxSelected>> qs::gui::welcome::languageChosen
    qs::gui::labelFor $f.lang.label $f.lang.choice
    grid $f.lang.label $f.lang.choice -sticky w -padx {0 6p}
    grid $f.lang -sticky w -pady {0 9p}
    qs::gui::wrapLabel $f.intro -text [mc "This installs QIV on this computer: the renderer and its\
render manager, the stand-alone renderer, demo scenes and tutorials. It creates\
the product's user and group where they are missing, registers the render\
manager's port and unpacks the files you choose.\n\nPress Enter or Next to go\
on, Escape to cancel."]
    ttk::frame $f.facts
    foreach {row label} [list product [mc "Product:"] who [mc "Running as:"] log [mc "Install log:"]] {
        ttk::label $f.facts.l$row -text $label
        ttk::label $f.facts.v$row
        grid $f.facts.l$row $f.facts.v$row -sticky w -padx {0 7.5p} -pady 1p
    }
    qs::gui::wrapLabel $f.problem -style Bad.TLabel
    grid $f.intro -sticky ew
    grid $f.facts -sticky w -pady 12p
    grid $f.problem -sticky ew
    grid columnconfigure $f 0 -weight 1
}

proc enter {f} {
    $f.facts.vproduct configure -text $qs::product
    set who [qs::whoRuns]
    $f.facts.vwho configure -text [expr {$who eq "" ? [mc "(unknown user)"] : $who}]
    $f.facts.vlog configure -text $qs::logPath
    if {![qs::isRoot]} {
        $f.problem configure -text [mc "The installer must be run by root: it adds\
accounts and writes /etc/passwd, /etc/group and /etc/services. You are\
%s. Quit and start it again as root (for instance with sudo)." \
            [expr {$who eq {} ? [mc "an unknown user"] : $who}]]
        qs::log REFUSE "not run by root ([expr {$who eq {} ? {unknown} : $who}])"
    } else {
        $f.problem configure -text ""
    }
    focus .main.buttons.next
}

# The window is made again in the language chosen (once this event is
# over: the box that reported it goes with it), and the box has the focus.
proc languageChosen {} {
    set f [qs::gui::frameOf welcome]
    set name [$f.lang.choice get]
    foreach code [qs::languages] {
        if {[dict get $qs::languageNames $code] eq $name} {
            after idle [list apply {{code} {
                qs::gui::setLanguage $code
                focus [qs::gui::frameOf welcome].lang.choice
            }} $code]
        }
    }
}

proc validate {} {
    if {![qs::isRoot]} { return [mc "The installer must be run by root."] }
    return ""
}

# The page takes its place in the wizard in the order the pages load.
qs::gui::page welcome -title [mc "Welcome"] -subtitle [mc "Install QIV on this computer"] \
    -build qs::gui::welcome::build -enter qs::gui::welcome::enter \
    -validate qs::gui::welcome::validate
}
