# Runs the calls in ::calls and writes to the file ::resultFile, as one list,
# each call's status, result and the reports it made (every callback and
# every update, in order). Sourced after the commands exist, by tclsh and by
# the shell alike.
set ::events {}
proc messagefromapp {text} { lappend ::events [list msg $text] }
proc percentagebalk {value} { lappend ::events [list pct $value] }
rename update builtin_update
proc update {args} {
    lappend ::events upd
    builtin_update {*}$args
}
set out {}
foreach call $::calls {
    set ::events {}
    set code [catch {uplevel #0 $call} result]
    lappend out [list $call $code $result $::events]
}
set f [open $::resultFile w]
fconfigure $f -encoding utf-8
puts -nonewline $f $out
close $f
exit 0
