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
        if {$c in $available} {
            set size ""
        } else {
            set size [mc "not in this product"]
        }
        ttk::label $f.s$c -text $size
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

# The megabytes of each of some components, as shown beside them: summed
# before rounding, so that they add up to the total the checks ask for (the
# sum's kilobytes rounded up); the megabytes left over by rounding each one
# down go to those with the largest remainders. A dict component -> MB.
proc shares {components} {
    set kbs {}
    set total 0
    foreach c $components {
        set kb 0
        foreach a [qs::archives $c] { incr kb [lindex $a 2] }
        dict set kbs $c $kb
        incr total $kb
    }
    set left [expr {($total + 1023) / 1024}]
    set out {}
    set remainders {}
    dict for {c kb} $kbs {
        dict set out $c [expr {$kb / 1024}]
        incr left [expr {-($kb / 1024)}]
        lappend remainders [list $c [expr {$kb % 1024}]]
    }
    foreach r [lsort -integer -decreasing -index 1 $remainders] {
        if {$left <= 0} break
        if {[lindex $r 1] == 0} continue
        dict incr out [lindex $r 0]
        incr left -1
    }
    return $out
}

# The total of the components chosen, and beside each its share of it (an
# unchosen one alone), so that the sizes shown add up to the total.
proc showTotal {f components} {
    set available [qs::availableComponents]
    set shares [shares [lmap c $components {if {$c ni $available} continue; set c}]]
    foreach c $available {
        set mb [expr {[dict exists $shares $c] ? [dict get $shares $c] : [qs::neededMegabytes [list $c]]}]
        $f.s$c configure -text [mc "%s MB, %s files" $mb [qs::entryCount [list $c]]]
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
