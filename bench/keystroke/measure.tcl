# measure.tcl - keystroke to paint in the wizard's fields, run by qivinstall
# under an X server (bench/keystroke/run starts Xvfb at 96 dpi):
#
#   qivinstall measure.tcl UI PRODUCT SCRATCH KEYS GAP
#
# UI is a qivsetup.tcl, PRODUCT the demo product's setup folder, SCRATCH a
# folder for the log and the target; KEYS characters are typed into the
# location page's directory field, then into the accounts page's user
# field, one every GAP ms (typing speed: the checks wait for a pause). Each
# key goes through Tk's own key bindings (event generate); its time runs
# until the change is drawn and the X server has done the drawing (update
# idletasks, then a round trip). Prints one line per field:
#   FIELD name median_us max_us checks_during_typing check_after_pause_us

set ui [lindex $argv 0]
set product [lindex $argv 1]
set scratch [lindex $argv 2]
set keys [lindex $argv 3]
set gap [lindex $argv 4]
set argv [list --product $product --log $scratch/keystroke.log --target $scratch/opt/qiv]
set argc [llength $argv]
source $ui

proc bgerror {message} { puts stderr "measure: $::errorInfo"; exit 9 }
after 120000 { puts stderr "measure: timeout"; exit 9 }

proc median {list} {
    set s [lsort -integer $list]
    lindex $s [expr {[llength $s] / 2}]
}

proc pause {ms} {
    after $ms { set ::paused 1 }
    vwait ::paused
}

# How many times the host has been read for the checks: the wizard's own
# count where it keeps one, else the calls of qs::fieldProblems.
set ::fieldChecks 0
trace add execution qs::fieldProblems enter {apply {{args} { incr ::fieldChecks }}}

proc typeInto {name page entry text} {
    qs::gui::show $page
    update
    focus -force $entry
    $entry selection clear
    $entry icursor end
    update
    pause 400
    set times {}
    set before $::fieldChecks
    foreach ch [split $text ""] {
        set t0 [clock microseconds]
        event generate $entry <KeyPress> -keysym $ch
        update idletasks
        winfo pointerxy .
        lappend times [expr {[clock microseconds] - $t0}]
        pause $::gap
    }
    set during [expr {$::fieldChecks - $before}]
    # The pause: the check typing waited for runs now; its time is what a
    # key pressed at that moment would wait for.
    set t0 [clock microseconds]
    set n $::fieldChecks
    while {$::fieldChecks == $n && [clock microseconds] - $t0 < 3000000} { pause 5 }
    set t1 [clock microseconds]
    qs::gui::forgetProblems
    qs::gui::problems
    set check [expr {[clock microseconds] - $t1}]
    puts "FIELD $name [median $times] [tcl::mathfunc::max {*}$times] $during $check"
    flush stdout
}

proc measure {page} {
    set qs::gui::onPageChange {}
    after 200 {
        set letters [string range [string repeat abcdefghijklmnopqrstuvwxyz 4] 0 $::keys-1]
        typeInto target location [qs::gui::frameOf location].path $letters
        set ::qs::ans(user) ""
        typeInto user accounts [qs::gui::frameOf accounts].euser $letters
        exit 0
    }
}
lappend qs::gui::onPageChange measure
qs::main
