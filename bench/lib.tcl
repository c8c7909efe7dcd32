# Helpers shared by the benchmark programs.

# The middle value (the upper of the two middle ones for an even count).
proc median {values} {
    set sorted [lsort -real $values]
    return [lindex $sorted [expr {[llength $sorted] / 2}]]
}

# A path for scratch files of this run.
proc scratchPath {name} {
    global env
    set dir [expr {[info exists env(TMPDIR)] ? $env(TMPDIR) : "/tmp"}]
    return [file join $dir $name-[pid]]
}
