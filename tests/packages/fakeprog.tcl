# A stand-in for the product's unpack and set-up programs, copied into a
# fixture tree under each program's name (with a "#!" line for tclsh).
# It notes its start, pid and exact arguments in the event log named by
# QIV_LOG, then runs the Tcl script in FAKE_<name>, if set, to decide what it
# prints and how it ends. Without one it prints nothing and exits 0.
fconfigure stdout -translation binary
set me [file tail $argv0]

proc note {args} {
    set f [open $::env(QIV_LOG) a]
    fconfigure $f -encoding utf-8 -translation lf
    puts $f [list $args]
    close $f
}

# Output helpers for the FAKE_ scripts.
proc emit {text} {
    puts -nonewline $text
    flush stdout
}
proc lines {n {text x}} {
    emit [string repeat "$text\n" $n]
}

note run $me [pid] $argv
if {[info exists env(FAKE_$me)]} {
    eval $env(FAKE_$me)
}
