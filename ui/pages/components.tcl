# Components: which parts of the product to install, with their sizes.

package require msgcat

namespace eval qs::gui::components {
    namespace import ::msgcat::mc
    # Checkbutton variables, one per component.
    variable chosen
    array set chosen {}
}

namespace eval qs::gui::components {

proc build {f} {
    variable chosen
    qs::gui::wrapLabel $f.intro -text [mc "Choose what to install."]
    grid $f.intro -sticky ew -columnspan 2 -pady {0 7.5p}
    set available [qs::availableComponents]
    foreach c $qs::allComponents {
        set chosen($c) [expr {$c in $qs::ans(components) && $c in $available}]
        ttk::checkbutton $f.c$c -text $qs::componentTitle($c) \
            -variable qs::gui::components::chosen($c) -command qs::gui::components::changed
        ttk::label $f.s$c
        ttk::label $f.d$c -text $qs::componentText($c) -style Sub.TLabel
        if {$c ni $available} { $f.c$c state disabled }
        grid $f.c$c $f.s$c -sticky w
        grid $f.d$c -sticky w -padx {18p 0} -pady {0 6p} -columnspan 2
    }
    ttk::label $f.total -style Big.TLabel
    grid $f.total -sticky w -columnspan 2 -pady {6p 0}
    # The choice's problems, under the list.
    qs::gui::wrapLabel $f.problems -style Bad.TLabel
    grid $f.problems -sticky ew -columnspan 2 -pady {3p 0}
    grid remove $f.problems
    grid columnconfigure $f 0 -weight 1
    showTotal $f $qs::ans(components)
}

# The total of the components chosen, and beside each the size of
# qs::componentSizes: its share of the total (an unchosen one alone), so that
# the sizes shown add up to the total.
proc showTotal {f components} {
    dict for {c size} [qs::componentSizes $components] {
        $f.s$c configure -text $size
    }
    $f.total configure -text [mc "Total: %s MB" [qs::neededMegabytes $components]]
}

# The checkbuttons into the answers, in the product's order.
proc changed {} {
    variable chosen
    # A click is no typing: what waits for typing to pause is checked now.
    qs::gui::settleNow
    set list {}
    foreach c $qs::allComponents {
        if {$chosen($c)} { lappend list $c }
    }
    set qs::ans(components) $list
    set f [qs::gui::frameOf components]
    showTotal $f $list
    qs::gui::showProblems $f.problems components {error confirm} Bad.TLabel
    qs::gui::refreshButtons
}

proc enter {f} {
    variable chosen
    # The answers may have changed since (an installation's own, for one).
    set available [qs::availableComponents]
    foreach c $qs::allComponents {
        set chosen($c) [expr {$c in $qs::ans(components) && $c in $available}]
    }
    changed
    focus $f.c[lindex [qs::availableComponents] 0]
}

proc validate {} { qs::gui::blocking components }

# The page takes its place in the wizard in the order the pages load.
qs::gui::page components -title [mc "Components"] -subtitle [mc "What to install"] \
    -build qs::gui::components::build -enter qs::gui::components::enter \
    -validate qs::gui::components::validate
}
