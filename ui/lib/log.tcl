# The install log: one line per event, "HH:MM:SS KIND text". Kinds and texts
# are for whoever reads the log later, so they are not translated.

package require msgcat

namespace eval qs {
    namespace import ::msgcat::mc
    variable logChan ""
    variable logPath ""
    # The time stamp, formatted once a second rather than once a line.
    variable logSecond -1
    variable logStamp ""
}

namespace eval qs {

# Opens the log asked for, else one in /var/log, else one in TMPDIR; an
# error names the first place tried.
proc openLog {requested} {
    variable logChan
    variable logPath
    variable version
    set stamp [clock format [clock seconds] -format %Y%m%d-%H%M%S]
    if {$requested ne ""} {
        set candidates [list [file normalize $requested]]
    } else {
        set tmp [expr {[info exists ::env(TMPDIR)] ? $::env(TMPDIR) : "/tmp"}]
        set candidates [list /var/log/qivinstall-$stamp.log $tmp/qivinstall-$stamp.log]
    }
    foreach path $candidates {
        if {![catch {open $path a} chan]} {
            fconfigure $chan -buffering line
            set logChan $chan
            set logPath $path
            log START "qivsetup $version, [clock format [clock seconds]]"
            return $path
        }
    }
    error [mc "cannot write the install log %s" [lindex $candidates 0]]
}

# Line-buffered, so a host failure that ends the process leaves the log
# complete up to the command that failed.
proc log {kind text} {
    variable logChan
    variable logSecond
    variable logStamp
    if {$logChan eq ""} return
    set now [clock seconds]
    if {$now != $logSecond} {
        set logSecond $now
        set logStamp [clock format $now -format %H:%M:%S]
    }
    puts $logChan "$logStamp $kind $text"
}

}
