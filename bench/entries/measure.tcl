# Run by a build's qivtclsh for bench/entries/run. Usage:
#   measure.tcl make DIR N         N small files in directories of 100 below DIR
#   measure.tcl prepare DIR RECORD the record of DIR as an installation leaves
#                                  it: every file hashed, each entry tagged
#                                  by the run that put it there
#   measure.tcl measure DIR RECORD a run that finds nothing to do, then the
#                                  record written again
# measure prints one line per step: NAME MILLISECONDS PEAK_KB, the peak
# being this process's resident size at its highest during the step (the
# high-water mark is reset before each), then "run" (the three steps of the
# run together, and the highest peak among them) and "all" (the highest
# peak of every step: the process's own from the record read on).
lassign $argv what dir arg

proc peakKb {} {
    set f [open /proc/self/status]
    set status [read $f]
    close $f
    regexp {VmHWM:\s+(\d+)} $status -> kb
    return $kb
}
proc resetPeak {} {
    set f [open /proc/self/clear_refs w]
    puts -nonewline $f 5
    close $f
}
set ::processPeak 0
# Runs script at the caller's level; prints its time and peak.
proc step {name script} {
    resetPeak
    set t0 [clock microseconds]
    uplevel 1 $script
    set ms [expr {([clock microseconds] - $t0) / 1000.0}]
    set kb [peakKb]
    if {$kb > $::processPeak} { set ::processPeak $kb }
    puts [format "%-12s %8.1f %8d" $name $ms $kb]
    return $ms
}

switch -- $what {
    make {
        set n $arg
        for {set i 0} {$i < $n} {incr i} {
            if {$i % 100 == 0} {
                set d [format "%s/share/data/d%04d" $dir [expr {$i / 100}]]
                file mkdir $d
            }
            set f [open [format "%s/f%06d.dat" $d $i] w]
            puts -nonewline $f "content of $i"
            close $f
        }
    }
    prepare {
        ::qiv::entries take r $dir
        # Two runs put the files there: alternate directories each.
        set k 0
        foreach path [::qiv::entries paths r] {
            ::qiv::entries set tags $path [list other 0 0644 0 0 {} {} {} {} core:[expr {[incr k] % 2 + 1}]]
        }
        ::qiv::entries settags r tags
        ::qiv::record write $arg "# record\nformat 1\n" -entries r
        puts "[::qiv::entries size r] entries"
    }
    measure {
        set run [step "record read" { ::qiv::record read $arg -entries r }]
        set run [expr {$run + [step "take -known" { ::qiv::entries take c $dir -known r }]}]
        set run [expr {$run + [step "compare" { set diff [::qiv::entries compare r c -nodirs] }]}]
        set runPeak $::processPeak
        foreach key {missing added changed meta} {
            if {[llength [dict get $diff $key]]} {
                puts stderr "measure: $key [llength [dict get $diff $key]], such as [lindex [dict get $diff $key] 0]"
                exit 1
            }
        }
        if {[::qiv::tree hashed] != 0} { puts stderr "measure: take -known read [::qiv::tree hashed] files"; exit 1 }
        ::qiv::entries drop r
        step "record write" { ::qiv::record write $arg.new "# record\nformat 1\n" -entries c }
        file delete $arg.new
        puts [format "%-12s %8.1f %8d" run $run $runPeak]
        puts [format "%-12s %8s %8d" all - $::processPeak]
    }
    default {
        puts stderr "usage: measure.tcl make DIR N | prepare DIR RECORD | measure DIR RECORD"
        exit 2
    }
}
