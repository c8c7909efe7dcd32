# Wall time of ansible-playbook with the fleet role on 1, 4 and 8 simulated
# hosts (tests/fleet/simhosts.tcl: a real sshd per loopback address, each in
# a private mount namespace over its own copy of /etc), side by side: every
# round starts fresh hosts of each size in turn and times a fresh install of
# the demo product, then a run with nothing to do. Prints the medians and
# their ratios to one host. The product is packed once before the first
# round (a check run on one host), as a farm packs it once per content:
# otherwise the first one-host run of round 1 would time the packing too.
# Forks (32) and pipelining are on, as fleetlib.tcl sets them for every run.
#
#   tclsh measure.tcl BUILDDIR ?ROUNDS?      (as root)
if {[exec id -u] ne "0"} { puts stderr "measure.tcl must be run as root"; exit 1 }
lassign $argv buildDir rounds
if {$rounds eq ""} { set rounds 3 }
set buildDir [file normalize $buildDir]
set top [file dirname [file dirname [file dirname [file normalize [info script]]]]]
source [file join $top tests fleet simhosts.tcl]
source [file join $top tests fleet fleetlib.tcl]

set scratch [exec mktemp -d [file join [expr {[info exists env(TMPDIR)] ? $env(TMPDIR) : "/tmp"}] qiv-fleet-bench.XXXXXX]]
proc cleanup {} {
    sim::down
    file delete -force $::scratch
}
set sizes {1 4 8}
set times [dict create]
try {
    fleetSetup $scratch $buildDir
    fleetUp 1
    set warm [playbook --check]
    sim::down
    if {[dict get $warm status] != 0} { error "packing run: ansible-playbook status [dict get $warm status]\n$::lastOutput" }
    for {set round 1} {$round <= $rounds} {incr round} {
        foreach n $sizes {
            set hosts [fleetUp $n]
            set fresh [playbook]
            set again [playbook]
            sim::down
            foreach {kind run want} [list install $fresh installed again $again ""] {
                if {[dict get $run status] != 0} {
                    error "$n hosts, $kind: ansible-playbook status [dict get $run status]\n$::lastOutput"
                }
                dict lappend times $kind,$n [dict get $run seconds]
            }
            puts stderr [format "round %d, %d hosts: install %.1f s, nothing to do %.1f s" \
                $round $n [dict get $fresh seconds] [dict get $again seconds]]
        }
    }
} finally {
    cleanup
}

proc median {values} {
    set v [lsort -real $values]
    set n [llength $v]
    expr {$n % 2 ? [lindex $v [expr {$n / 2}]] : ([lindex $v [expr {$n / 2 - 1}]] + [lindex $v [expr {$n / 2}]]) / 2.0}
}
puts [format "%-26s %10s %10s %10s %9s %9s" "ansible-playbook, median" "1 host" "4 hosts" "8 hosts" "4 : 1" "8 : 1"]
foreach {kind label} {install "fresh install" again "nothing to do"} {
    set m {}
    foreach n $sizes { lappend m [median [dict get $times $kind,$n]] }
    lassign $m one four eight
    puts [format "%-26s %8.2f s %8.2f s %8.2f s %8.2fx %8.2fx" $label $one $four $eight \
        [expr {$four / $one}] [expr {$eight / $one}]]
}
puts "($rounds rounds, [exec nproc] cores; the hosts share this machine)"
