# Location: the installation directory, with its free space measured against
# what the chosen components need.

package require msgcat

namespace eval qs::gui::location {
    namespace import ::msgcat::mc
}

namespace eval qs::gui::location {

proc build {f} {
    qs::gui::wrapLabel $f.intro -text [qs::locationIntro]
    qs::gui::setText [ttk::label $f.lpath] [mc "Installation &directory:"]
    ttk::entry $f.path -textvariable ::qs::ans(target) -width 50
    qs::gui::labelFor $f.lpath $f.path
    qs::gui::setText [ttk::button $f.browse -command qs::gui::location::browse] [mc "B&rowse..."]
    # The directory's problems, under it.
    qs::gui::wrapLabel $f.ptarget -style Bad.TLabel
    # The rows of qs::locationFacts: the free space, the space needed.
    ttk::frame $f.facts
    foreach row {free need} {
        ttk::label $f.facts.l$row
        ttk::label $f.facts.v$row
        grid $f.facts.l$row $f.facts.v$row -sticky w -padx {0 7.5p} -pady 1p
    }
    qs::gui::wrapLabel $f.verdict
    grid $f.intro - -sticky ew -pady {0 9p}
    grid $f.lpath - -sticky w -pady {0 3p}
    grid $f.path $f.browse -sticky ew
    grid $f.browse -padx {6p 0}
    grid $f.ptarget - -sticky ew -pady {3p 0}
    grid $f.facts - -sticky w -pady {10.5p 4.5p}
    grid $f.verdict - -sticky ew
    grid columnconfigure $f 0 -weight 1
    trace remove variable ::qs::ans(target) write qs::gui::location::changed
    trace add variable ::qs::ans(target) write qs::gui::location::changed
}

# The dialog opens at the target, or at its nearest existing parent when
# the target does not exist yet; that parent handed back unchanged means
# "as it was", and keeps the target below it.
proc browse {} {
    set target $qs::ans(target)
    set start [expr {[string index $target 0] eq "/" ? [file normalize $target] : "/"}]
    while {$start ne "/" && ![file isdirectory $start]} { set start [file dirname $start] }
    set dir [tk_chooseDirectory -parent . -initialdir $start -mustexist 0 \
        -title [mc "Installation directory"]]
    set below [expr {$start ne [file normalize $target] && [string index $target 0] eq "/"}]
    if {$dir ne "" && !($below && [file normalize $dir] eq $start)} { set qs::ans(target) $dir }
    focus [qs::gui::frameOf location].path
}

# The free space is measured a moment after typing stops.
proc changed {args} {
    qs::gui::settle 250 qs::gui::location::measure
    qs::gui::refreshButtons
}

# The directory's problem under it, the space rows, and the verdict on the
# space (see qs::locationFacts).
proc measure {} {
    set f [qs::gui::frameOf location]
    qs::gui::forgetProblems
    set facts [qs::locationFacts $qs::ans(target)]
    foreach row {free need} {label value} [dict get $facts rows] {
        $f.facts.l$row configure -text $label
        $f.facts.v$row configure -text $value
    }
    $f.ptarget configure -text [dict get $facts problem]
    if {[dict get $facts problem] ne ""} { grid $f.ptarget } else { grid remove $f.ptarget }
    set style [dict get {"" TLabel good Good.TLabel warning Warn.TLabel error Bad.TLabel} [dict get $facts level]]
    $f.verdict configure -style $style -text [dict get $facts verdict]
    qs::gui::refreshButtons
}

proc enter {f} {
    measure
    focus $f.path
    $f.path icursor end
}

proc validate {} {
    qs::gui::blocking {target space}
}

# The page takes its place in the wizard in the order the pages load.
qs::gui::page location -title [mc "Location"] -subtitle [mc "Where to install it"] \
    -build qs::gui::location::build -enter qs::gui::location::enter \
    -validate qs::gui::location::validate
}
