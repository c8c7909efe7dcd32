# Helper of bench/freeid/run.
#   measure.tcl prepare WORK COUNT   writes COUNT users and groups into
#       WORK/etc (ids 1000-1998 taken, the rest from 100000) and keeps a copy
#       of the account files in WORK/saved
#   measure.tcl measure WORK BUILD RUNS SANDBOX   inside etc-sandbox: times
#       install against getent, RUNS times each, and prints the medians
source [file join [file dirname [file dirname [file normalize [info script]]]] lib.tcl]
lassign $argv mode work

proc slurp {path} { set f [open $path]; set t [read $f]; close $f; return $t }
proc spit {path text} { set f [open $path w]; puts -nonewline $f $text; close $f }
set accountFiles {passwd group shadow gshadow services}

if {$mode eq "prepare"} {
    set count [lindex $argv 2]
    set etc $work/etc
    # The host's system accounts stay; its own users and groups in the range
    # are replaced by the generated ones.
    foreach {db idField} {passwd 2 group 2} {
        set keep {}
        foreach line [split [string trimright [slurp $etc/$db] \n] \n] {
            set id [lindex [split $line :] $idField]
            if {$id < 1000 || $id >= 60000} { lappend keep $line }
        }
        # The taken ids of the range come last, so a lookup by id has to
        # read nearly the whole file for each of them.
        set ids {}
        set high [expr {$count - [llength $keep] - 999}]
        for {set id 100000} {$id < 100000 + $high} {incr id} { lappend ids $id }
        for {set id 1000} {$id <= 1998} {incr id} { lappend ids $id }
        set text [join $keep \n]\n
        set shadow ""
        foreach line $keep { append shadow [lindex [split $line :] 0] [expr {$db eq "passwd" ? ":*:19000:0:99999:7:::" : ":*::"}] \n }
        foreach id $ids {
            if {$db eq "passwd"} {
                append text "u$id:x:$id:100:Bench user:/home/u$id:/bin/sh\n"
                append shadow "u$id:*:19000:0:99999:7:::\n"
            } else {
                append text "g$id:x:$id:\n"
                append shadow "g$id:*::\n"
            }
        }
        spit $etc/$db $text
        spit $etc/[expr {$db eq "passwd" ? "shadow" : "gshadow"}] $shadow
    }
    spit $etc/nsswitch.conf "passwd: files\ngroup: files\nshadow: files\ngshadow: files\nhosts: files\nservices: files\nprotocols: files\nnetworks: files\n"
    foreach f $accountFiles { exec cp -p $etc/$f $work/saved/$f }
    exit 0
}

lassign $argv mode work build runs sandbox
if {[catch {exec $sandbox --check 2>@1} msg]} { puts stderr "measure.tcl: $msg; refusing to run"; exit 1 }

set script $work/install.tcl
set dir $work/product/qiv
spit $script "set t \[clock microseconds\]\ninstall qivbench qivbench [list $dir] 47999\nputs \"us \[expr {\[clock microseconds\] - \$t}\]\"\nexit 0\n"

proc restore {} {
    foreach f $::accountFiles { exec cp -p $::work/saved/$f /etc/$f }
    file delete /etc/passwd.add /etc/passwd.old /etc/group.add /etc/group.old
    file delete -force $::work/product
}

restore
set users [llength [split [string trim [exec getent passwd]] \n]]
set groups [llength [split [string trim [exec getent group]] \n]]
set installTimes {}
set getentTimes {}
for {set i 0} {$i < $runs} {incr i} {
    restore
    set out [exec $build/qivinstall $script]
    regexp {us (\d+)} $out -> us
    lappend installTimes $us
    if {$i == 0} {
        set ids "uid [lindex [split [exec getent passwd qivbench] :] 2], gid [lindex [split [exec getent group qivbench] :] 2]"
    }
    set t [clock microseconds]
    exec getent passwd >/dev/null
    exec getent group >/dev/null
    lappend getentTimes [expr {[clock microseconds] - $t}]
}
set a [median $installTimes]
set b [median $getentTimes]
puts "accounts: $users users, $groups groups; ids 1000-1998 taken; install chose $ids"
puts [format "install, new group + user (median of %d): %8d us" $runs $a]
puts [format "getent passwd + getent group (median of %d): %8d us" $runs $b]
puts [format "ratio install / enumeration: %.2f" [expr {double($a) / $b}]]
restore
puts [exec $build/bench/freeid/qiv-freeid-scan $runs]
