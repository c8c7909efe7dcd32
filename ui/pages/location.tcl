# Location: the installation directory, with its free space measured against
# what the chosen components need.

package require msgcat

namespace eval qs::gui::location {
    namespace import ::msgcat::mc
}

namespace eval qs::gui::location {

proc build {f} {
    qs::gui::wrapLabel $f.intro -text [mc "Install QIV into this directory. It is created when\
missing, becomes the product user's home directory when that user is new, and\
is given to the product user and group with mode 0755."]
    qs::gui::setText [ttk::label $f.lpath] [mc "Installation &directory:"]
    ttk::entry $f.path -textvariable ::qs::ans(target) -width 50
    qs::gui::labelFor $f.lpath $f.path
    qs::gui::setText [ttk::button $f.browse -command qs::gui::location::browse] [mc "B&rowse..."]
    # The directory's problems, under it.
    qs::gui::wrapLabel $f.ptarget -style Bad.TLabel
    ttk::frame $f.facts
    foreach {row label} [list free [mc "Free space:"] need [mc "Needed:"]] {
        ttk::label $f.facts.l$row -text $label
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

# The directory's problems under it; the space's (after the free space)
# in the verdict, else what the directory holds.
proc measure {} {
    set f [qs::gui::frameOf location]
    set target $qs::ans(target)
    set need [qs::neededMegabytes $qs::ans(components)]
    $f.facts.vneed configure -text [mc "%s MB for %s" $need \
        [join [qs::componentNames $qs::ans(components)] {, }]]
    qs::gui::forgetProblems
    if {[qs::gui::showProblems $f.ptarget target error Bad.TLabel]} {
        $f.facts.vfree configure -text "-"
        $f.verdict configure -text ""
        qs::gui::refreshButtons
        return
    }
    set free [qs::freeMegabytes $target]
    $f.facts.vfree configure -text [expr {$free eq "" ? [mc "unknown"] : [mc "%s MB" $free]}]
    set errors [qs::gui::problemTexts space {error confirm}]
    set warnings [qs::gui::problemTexts space warning]
    if {[llength $errors]} {
        $f.verdict configure -style Bad.TLabel -text [join [concat $errors $warnings] \n]
    } elseif {[llength $warnings]} {
        $f.verdict configure -style Warn.TLabel -text [join $warnings \n]
    } else {
        if {[file isdirectory $target] && [llength [glob -nocomplain -directory $target *]]} {
            set text [mc "Enough space. The directory exists and is not empty: files of the same name are replaced."]
        } else {
            set text [mc "Enough space."]
        }
        $f.verdict configure -style Good.TLabel -text $text
    }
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
