# The unattended mode: the answers are checked, then installed, with no
# window; progress goes to standard output, a failure ends with its status.

package require msgcat

namespace eval qs {
    namespace import ::msgcat::mc
}

namespace eval qs {

proc unattended {} {
    variable opt
    variable ans
    variable logPath
    variable failedStep
    variable failReason
    if {![isRoot]} {
        set who [whoRuns]
        fail 3 [mc "the installer must be run by root, not %s" \
            [expr {$who eq {} ? [mc "an unknown user"] : $who}]]
    }
    set problem [checkAll]
    if {$problem ne ""} { fail 3 [mc "invalid answers: %s" $problem] }
    set problem [checkSpace]
    if {$problem ne ""} { fail 3 $problem }
    if {[freeMegabytes $ans(target)] in {"" 0}} { log WARN "free space at $ans(target) could not be measured" }
    if {$opt(saveAnswers) ne "" && [catch {saveAnswers $opt(saveAnswers)} err]} {
        fail 2 [mc "cannot save answers: %s" $err]
    }
    if {[runAll] ne "ok"} {
        fail 4 [mc "step \"%s\" failed: %s (log: %s)" $failedStep $failReason $logPath]
    }
    puts stdout [mc "QIV installed in %s (log: %s)" $ans(target) $logPath]
    log EXIT 0
    exit 0
}

}
