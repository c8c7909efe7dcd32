# Progress-path benchmark: the per-line cost of a counted run (install_demos)
# and of a relayed run (the set-up program of startsatar), side by side with
# the same protocol written in pure Tcl and run by wish, and with the floor
# (the child's output read line by line, no callbacks).
# Every variant makes the same reports: a callback and an update per line.
# With the shipped UI script's progress page, qivinstall is compared with a
# naive page under wish that redraws the bar and the log on every line.
# Also measured: update alone, and update idletasks (only its X round trip),
# the floor under every report in either shell.
# Usage: tclsh measure.tcl QIVINSTALL LINES RUNS    (under an X server)
source [file join [file dirname [file dirname [file normalize [info script]]]] lib.tcl]
lassign $argv qiv lines runs
set src [file dirname [file dirname [file dirname [file normalize [info script]]]]]
set env(QIV_BENCH_UI) $src/ui/qivsetup.tcl
set env(QIV_BENCH_PRODUCT) [file dirname $qiv]/demo-product/setup
set work [scratchPath qivbench]
file mkdir $work/generic $work/inst

proc writeProgram {path body} {
    set f [open $path w]; puts $f "#!/bin/sh\n$body"; close $f
    file attributes $path -permissions 0755
}
# The programs print LINES lines (the stand-alone unpacker prints none, so
# startsatar measures its relayed run alone).
writeProgram $work/generic/unpacker {exec seq 1 "$QIV_BENCH_LINES"}
writeProgram $work/generic/unpacksa {exit 0}
writeProgram $work/inst/setupqiv {exec seq 1 "$QIV_BENCH_LINES"}
set env(QIV_BENCH_LINES) $lines

set common {
    proc percentagebalk {value} {}
    proc messagefromapp {text} {}
    update
    set lines $env(QIV_BENCH_LINES)
    proc report {t0 {count 0}} {
        if {!$count} { set count $::lines }
        puts [expr {([clock microseconds] - $t0) * 1000.0 / $count}]
    }
    # What update alone costs, and its X round trip (update idletasks does
    # only the XSync): the floor under every report.
    proc updates {args} {
        set n [expr {$::lines / 4}]
        set t0 [clock microseconds]
        for {set i 0} {$i < $n} {incr i} { update {*}$args }
        report $t0 $n
    }
    # The counted protocol written in pure Tcl: what wish runs.
    proc tclCounted {} {
        global lines
        set t0 [clock microseconds]
        messagefromapp "Start Installing Demo Files\n"; update
        set f [open |[list ../generic/unpacker archive p1 p2]]
        set counter 0
        while {[gets $f line] >= 0} {
            incr counter 100
            percentagebalk [expr {$counter / $lines}]
            update
        }
        close $f
        percentagebalk 0; messagefromapp "Installing Demo Files Finished\n"; update
        report $t0
    }
}
set scripts [dict create \
    qiv-counted {
        set t0 [clock microseconds]
        install_demos archive $lines p1 p2
        report $t0
    } \
    wish-counted {tclCounted} \
    qiv-relayed {
        set t0 [clock microseconds]
        startsatar p1 u p2 $lines
        report $t0
    } \
    wish-relayed {
        set t0 [clock microseconds]
        messagefromapp "Start Installing QIV Stand Alone Renderer\n"; update
        close [open |[list ../generic/unpacksa p1 u p2]]
        percentagebalk 0; messagefromapp "Setting Up Environment\n"; update
        set f [open |[list ./setupqiv p1 p2]]
        while {[gets $f line] >= 0} {
            if {$line ne ""} { messagefromapp "$line\n"; update }
        }
        close $f
        percentagebalk 0; messagefromapp "Installing QIV SA Renderer Finished\n"; update
        report $t0
    } \
    qiv-page {
        # The shipped wizard, on its progress page.
        set argv [list --product $env(QIV_BENCH_PRODUCT) --log [file join [pwd] bench.log]]
        source $env(QIV_BENCH_UI)
        qs::main
        qs::gui::show progress
        update
        set t0 [clock microseconds]
        install_demos archive $lines p1 p2
        report $t0
    } \
    wish-page {
        # A naive page: bar, percentage, message and log redrawn every line.
        ttk::label .step -text "Step 1 of 1: Demo scenes"
        ttk::progressbar .bar -maximum 100 -length 400
        ttk::label .pct -width 5
        ttk::label .msg
        text .log -height 10 -width 60
        pack .step .bar .pct .msg .log
        proc percentagebalk {value} { .bar configure -value $value; .pct configure -text "$value%" }
        proc messagefromapp {text} {
            .msg configure -text [string trimright $text]
            .log insert end $text
            .log see end
        }
        update
        tclCounted
    } \
    qiv-update {updates} \
    wish-update {updates} \
    qiv-xsync {updates idletasks} \
    wish-xsync {updates idletasks} \
    floor {
        set t0 [clock microseconds]
        set f [open |[list ../generic/unpacker archive p1 p2]]
        while {[gets $f line] >= 0} {}
        close $f
        report $t0
    }]

proc runVariant {name program} {
    global work common scripts
    set path $work/$name.tcl
    set f [open $path w]
    puts $f "$common\n[dict get $scripts $name]\nexit 0"
    close $f
    cd $work/inst
    set out [exec {*}$program $path]
    return [lindex $out end]
}

unset -nocomplain env(QIV_THREADED_NOTIFIER)
set variants [list \
    qiv-counted [list $qiv] wish-counted [list wish] \
    qiv-relayed [list $qiv] wish-relayed [list wish] \
    qiv-page [list $qiv] wish-page [list wish] \
    qiv-update [list $qiv] wish-update [list wish] \
    qiv-xsync [list $qiv] wish-xsync [list wish] \
    floor [list tclsh]]
set results {}
for {set i 0} {$i < $runs} {incr i} {
    foreach {name program} $variants {
        dict lappend results $name [runVariant $name $program]
    }
}
set m {}
foreach {name program} $variants { dict set m $name [median [dict get $results $name]] }
puts [format "%-34s %12s" "progress path ($lines lines, median of $runs)" "ns per line"]
puts "  (the update rows: ns per call, over a quarter as many calls)"
foreach {name program} $variants {
    puts [format "  %-32s %12.0f" $name [dict get $m $name]]
}
# Each ratio is the median of the ratios of runs made back to back, so a
# change in the machine's load between runs does not move it.
proc ratio {a b} {
    set r {}
    foreach x [dict get $::results $a] y [dict get $::results $b] { lappend r [expr {$x / $y}] }
    return [median $r]
}
puts "ratios (median over runs of qivinstall/wish in the same run)"
foreach {label a b} {
    "counted run" qiv-counted wish-counted
    "relayed run" qiv-relayed wish-relayed
    "shipped page/naive page" qiv-page wish-page
    "update alone" qiv-update wish-update
    "X round trip" qiv-xsync wish-xsync
} {
    puts [format "  %-32s %12.2f" $label [ratio $a $b]]
}
file delete -force $work
