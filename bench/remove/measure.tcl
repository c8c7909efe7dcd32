# Run by a build's qivtclsh for bench/remove/run: snapshots DIR (no sums),
# then removes every entry and DIR itself with ::qiv::tree remove, each entry
# expected as the snapshot saw it. MODE:
#   expect   one ::qiv::tree remove with -expect, the snapshot as a list
#   batches  as an uninstall does: the snapshot an entry set (::qiv::entries
#            take), the paths sorted, removed 500 at a time with -expectset,
#            the outcomes gathered
# Prints
#   COMMAND_US OVERHEAD_US COMMAND_TICKS OVERHEAD_TICKS ENTRIES
# the microseconds and the processor time (user and system, in clock ticks)
# of the removal (after sync) and of the same on a directory that is not
# there (reading the lists and building the result), and the entries
# removed; an error when anything was left.
lassign $argv dir mode
set dir [file normalize $dir]

# This process's user and system time so far, in clock ticks.
proc ticks {} {
    set f [open /proc/self/stat]
    set stat [read $f]
    close $f
    lassign [lrange [string range $stat [string last ")" $stat]+2 end] 11 12] user system
    expr {$user + $system}
}

switch -- $mode {
    expect {
        set expect {}
        set paths {}
        foreach e [::qiv::tree snapshot $dir -nosum] {
            lappend paths [lindex $e 0]
            lappend expect $e
        }
        lappend paths .
        proc removal {dir} {
            global paths expect
            ::qiv::tree remove $dir $paths -expect $expect
        }
    }
    batches {
        ::qiv::entries take now $dir -nosum
        set paths [concat [::qiv::entries paths now] .]
        proc removal {dir} {
            global paths
            set result [dict create removed {} gone {} kept {}]
            set paths [lsort -decreasing $paths]
            for {set i 0} {$i < [llength $paths]} {incr i 500} {
                set r [::qiv::tree remove $dir [lrange $paths $i [expr {$i + 499}]] -expectset now]
                foreach key {removed gone kept} { dict lappend result $key {*}[dict get $r $key] }
            }
            return $result
        }
    }
    default { puts stderr "measure: MODE must be expect or batches"; exit 2 }
}

set c0 [ticks]
set t0 [clock microseconds]
removal $dir.absent
set overhead [expr {[clock microseconds] - $t0}]
set overheadTicks [expr {[ticks] - $c0}]
exec sync
set c0 [ticks]
set t0 [clock microseconds]
set r [removal $dir]
set took [expr {[clock microseconds] - $t0}]
set tookTicks [expr {[ticks] - $c0}]
if {[llength [dict get $r kept]] || [llength [dict get $r gone]] || [file exists $dir]} {
    puts stderr "measure: not everything was removed: [string range $r 0 400]"
    exit 1
}
puts "$took $overhead $tookTicks $overheadTicks [llength [dict get $r removed]]"
