# Run by a build's qivtclsh for bench/remove/run --backup: keeps every file
# of DIR with ::qiv::backup take, removes the files themselves (so that the
# kept links are the last ones, as after a run replaced them), then times
# ::qiv::backup drop. Prints
#   TAKE_US DROP_US TAKE_TICKS DROP_TICKS FILES
# each after sync, the ticks the processor time (user and system) in clock
# ticks; an error when the backup area is left.
set dir [file normalize [lindex $argv 0]]
set files {}
foreach e [::qiv::tree snapshot $dir -nosum] {
    if {[lindex $e 1] eq "file"} { lappend files [lindex $e 0] }
}
# This process's user and system time so far, in clock ticks.
proc ticks {} {
    set f [open /proc/self/stat]
    set stat [read $f]
    close $f
    lassign [lrange [string range $stat [string last ")" $stat]+2 end] 11 12] user system
    expr {$user + $system}
}
file mkdir $dir/.qivinstall
exec sync
set c0 [ticks]
set t0 [clock microseconds]
set n [::qiv::backup take $dir $files]
set take [expr {[clock microseconds] - $t0}]
set takeTicks [expr {[ticks] - $c0}]
if {$n != [llength $files]} { puts stderr "backup: $n of [llength $files] files kept"; exit 1 }
foreach p [glob -directory $dir *] { exec rm -rf $p }
exec sync
set c0 [ticks]
set t0 [clock microseconds]
::qiv::backup drop $dir
set drop [expr {[clock microseconds] - $t0}]
set dropTicks [expr {[ticks] - $c0}]
if {[file exists $dir/.qivinstall/backup]} { puts stderr "backup: the backup area is left"; exit 1 }
puts "$take $drop $takeTicks $dropTicks [llength $files]"
