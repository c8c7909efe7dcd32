# Start-up benchmark: qivinstall and wish on the same small UI script that
# builds a window and exits after the first idle; wall time and peak RSS.
# Usage: tclsh measure.tcl QIVINSTALL RUNS     (under an X server)
source [file join [file dirname [file dirname [file normalize [info script]]]] lib.tcl]
lassign $argv qiv runs
set script [scratchPath qivstartup].tcl
set f [open $script w]
puts $f {
    ttk::label .l -text "Installing QIV"
    ttk::progressbar .p -length 300
    ttk::button .b -text Cancel
    pack .l .p .b -padx 10 -pady 5
    after idle exit
}
close $f

# Wall time in milliseconds (the clock around the run: GNU time counts
# only whole hundredths) and GNU time's maximum resident set size in kB.
proc measure {program} {
    set t0 [clock microseconds]
    set out [exec /usr/bin/time -f "QIVTIME %M" {*}$program $::script 2>@1]
    set ms [expr {([clock microseconds] - $t0) / 1000.0}]
    regexp {QIVTIME ([0-9]+)} $out -> kb
    return [list $ms $kb]
}
set variants [list qivinstall [list $qiv] wish [list wish]]
foreach {name program} $variants { measure $program }  ;# warm the caches
for {set i 0} {$i < $runs} {incr i} {
    foreach {name program} $variants {
        lassign [measure $program] ms kb
        dict lappend times $name $ms
        dict lappend rss $name $kb
    }
}
puts [format "%-34s %10s %12s" "start-up (median of $runs)" "ms" "peak RSS kB"]
foreach {name program} $variants {
    puts [format "  %-32s %10.1f %12.0f" $name [median [dict get $times $name]] [median [dict get $rss $name]]]
}
# The time ratio pairs runs made back to back, as the other benchmarks do.
set ratios {}
foreach q [dict get $times qivinstall] w [dict get $times wish] { lappend ratios [expr {$q / $w}] }
puts [format "  %-32s %10.2f %12.2f" "ratio qivinstall/wish" [median $ratios] \
    [expr {double([median [dict get $rss qivinstall]]) / [median [dict get $rss wish]]}]]
file delete $script
