# The start of a recording UI script. Every callback and every update is
# noted in the event log (QIV_LOG) that the fake programs write to as well,
# so one log holds the whole order of a call. A message also notes whether
# the last fake program started is still unreaped ("open") or already
# waited for ("reaped"), which shows where a run was closed.
set ::log $env(QIV_LOG)
set ::bare $env(QIV_BARE)
set ::results {}
foreach n [array names env FAKE_*] { unset env($n) }

# Values for the test, written to standard output when the script ends.
proc out {value} { lappend ::results $value }

proc note {args} {
    set f [open $::log a]
    fconfigure $f -encoding utf-8 -translation lf
    puts $f [list $args]
    close $f
}

proc rawEvents {} {
    if {![file exists $::log]} { return {} }
    set f [open $::log r]
    fconfigure $f -encoding utf-8 -translation lf
    set text [read $f]
    close $f
    return $text
}

proc runState {} {
    set pid ""
    foreach e [rawEvents] {
        if {[lindex $e 0] eq "run"} { set pid [lindex $e 2] }
    }
    if {$pid eq ""} { return - }
    expr {[file exists /proc/$pid] ? "open" : "reaped"}
}

proc messagefromapp {text} { note msg $text [runState] }
proc percentagebalk {value} { note pct $value }
rename update tk_update
proc update {args} {
    note upd {*}$args
    tk_update {*}$args
}

# Runs one command on a fresh log: {code result events}, with the pids
# dropped from the fake programs' run events.
proc call {args} {
    close [open $::log w]
    set code [catch {uplevel #0 $args} result]
    set events {}
    foreach e [rawEvents] {
        if {[lindex $e 0] eq "run"} { set e [lreplace $e 2 2] }
        lappend events $e
    }
    list $code $result $events
}

# The values of the events of one kind.
proc valuesOf {kind events} {
    set values {}
    foreach e $events {
        if {[lindex $e 0] eq $kind} { lappend values [lindex $e 1] }
    }
    return $values
}

# The programs a call ran, each as {name arguments}.
proc runsOf {events} {
    set runs {}
    foreach e $events {
        if {[lindex $e 0] eq "run"} { lappend runs [lrange $e 1 end] }
    }
    return $runs
}

# The texts relayed from the set-up program: its run's messages, without
# the closing message that follows them.
proc relayedOf {events} {
    set texts {}
    set inSetup 0
    foreach e $events {
        switch -- [lindex $e 0] {
            run { set inSetup [expr {[lindex $e 1] eq "setupqiv"}] }
            msg { if {$inSetup} { lappend texts [lindex $e 1] } }
        }
    }
    return [lrange $texts 0 end-1]
}
