# bench/kill-campaign/run's half inside the sandbox.
lassign $argv build source scratch runs seed
set scenarios [lrange $argv 5 end]
if {![llength $scenarios]} { set scenarios {install upgrade repair change remove} }
source [file join [file dirname [info script]] campaign.tcl]
kc::init $build $source $scratch
puts "kill campaign: $runs runs, seed $seed, scenarios: $scenarios"
set t0 [clock seconds]
try {
    set neither [kc::printTally [kc::campaign $runs $seed $scenarios]]
} finally {
    kc::cleanup
}
puts "[expr {[clock seconds] - $t0}] s"
exit [expr {$neither > 0}]
