# The installation itself, shared by the wizard and the unattended mode: the
# plan of steps for the answers in force, each step run and checked, and the
# outcome.

package require msgcat

namespace eval qs {
    namespace import ::msgcat::mc
    # The product's setup folder; the steps run there.
    variable product ""
    variable running 0
    # Outcome of the last installation: ok, failed or "".
    variable outcome ""
    variable failedStep ""
    variable failReason ""
    variable doneSteps {}
    # What the accounts step found: the dict of ::qiv::install, or "".
    variable accountResult ""
    # The last lines the failed step's programs wrote to standard error.
    variable failErrors {}
}

namespace eval qs {

# Steps: {title kind expected-sizes command}. The accounts come first; the
# components follow in a fixed order, whatever order they were chosen in.
proc plan {} {
    variable ans
    variable allComponents
    variable componentTitle
    set owner $ans(user):$ans(group)
    set t $ans(target)
    # ::qiv::install takes the ids asked for and says what it added; a shell
    # without it has the plain install.
    if {[info commands ::qiv::install] ne ""} {
        set accounts [list ::qiv::install {*}[accountWords]]
    } else {
        set accounts [list install $ans(user) $ans(group) $t $ans(port)]
    }
    set steps [list [list [mc "Accounts and directory"] accounts {} $accounts]]
    foreach c $allComponents {
        if {$c ni $ans(components)} continue
        set a [archives $c]
        set title $componentTitle($c)
        switch -- $c {
            core {
                lassign [lindex $a 0] a1 n1
                lassign [lindex $a 1] a2 n2
                lappend steps [list $title package [list $n1 $n2] \
                    [list starttar $a1 $n1 $a2 $n2 $t $owner]]
            }
            sa {
                lassign [lindex $a 0] - n
                lappend steps [list $title package [list $n] \
                    [list startsatar $t $ans(sa_unpack_only) $owner $n]]
            }
            demos {
                lassign [lindex $a 0] a1 n
                lappend steps [list $title package [list $n] \
                    [list install_demos $a1 $n $t $owner]]
            }
            tutorials {
                lassign [lindex $a 0] a1 n
                lappend steps [list $title package [list $n] \
                    [list install_tuts $a1 $n $t $owner]]
            }
        }
    }
    return $steps
}

# After "install": the accounts and the directory are what was asked for.
proc verifyAccounts {} {
    variable ans
    if {![groupExists $ans(group)]} { return [mc "group %s does not exist after install" $ans(group)] }
    lassign [userInfo $ans(user)] exists home
    if {!$exists} { return [mc "user %s does not exist after install" $ans(user)] }
    set t $ans(target)
    if {![file isdirectory $t]} { return [mc "directory %s was not created" $t] }
    if {[catch {file attributes $t -owner} owner] || $owner ne $ans(user)} {
        return [mc "directory %s is owned by %s, not %s" $t [expr {[info exists owner] ? $owner : {?}}] $ans(user)]
    }
    if {[catch {file attributes $t -group} group] || $group ne $ans(group)} {
        return [mc "directory %s has group %s, not %s" $t $group $ans(group)]
    }
    set mode [format %04o [expr {[file attributes $t -permissions] & 07777}]]
    if {$mode ne "0755"} { return [mc "directory %s has mode %s, not 0755" $t $mode] }
    log CHECK "user $ans(user) (home $home), group $ans(group), $t owner $owner:$group mode $mode"
    note [mc "User %s and group %s are there; %s belongs to %s, mode %s." $ans(user) $ans(group) $t $owner:$group $mode]
    return ""
}

# Runs one step; returns "" or the reason it failed.
proc runStep {title kind sizes command} {
    variable runs
    variable calls
    variable peak
    variable lastPct
    set runs {}
    set calls 0
    set peak 0
    set lastPct -1
    variable childErrors {}
    log CALL $command
    set code [catch {uplevel #0 $command} result]
    if {$calls >= 2 || $peak > 0} { lappend runs $peak }
    if {$code} {
        # One line: the command may report several failed runs.
        set lines {}
        foreach l [split [string trim $result] \n] {
            set l [string trim $l]
            if {$l ne "" && $l ni $lines} { lappend lines $l }
        }
        set result [join $lines "; "]
        log STATUS "error: $result"
        if {$result eq ""} { set result [mc "%s reported an error" [lindex $command 0]] }
        return $result
    }
    log STATUS ok
    if {$kind eq "accounts"} {
        variable accountResult $result
        return [verifyAccounts]
    }
    # Every unpack run must have printed the lines the manifest promises.
    set i 0
    foreach size $sizes {
        set reached [lindex $runs $i]
        incr i
        set parts [llength $sizes]
        if {$reached eq ""} {
            log CHECK "unpack run $i printed nothing"
            if {$parts > 1} {
                return [mc "the unpack program (part %s of %s) printed nothing" $i $parts]
            }
            return [mc "the unpack program printed nothing"]
        }
        log CHECK "unpack run $i reached $reached% of $size lines"
        if {$reached < 100} {
            if {$parts > 1} {
                return [mc "the unpack program (part %s of %s) stopped at %s%% of its %s files" \
                    $i $parts $reached $size]
            }
            return [mc "the unpack program stopped at %s%% of its %s files" $reached $size]
        }
    }
    return ""
}

# Runs the whole installation in the product's folder; sets outcome,
# failedStep, failReason and doneSteps. stepHook, when given, is called
# with the step's number, the number of steps and its title before it runs.
proc runAll {{stepHook {}}} {
    variable ans
    variable answerKeys
    variable product
    variable running
    variable outcome
    variable failedStep
    variable failReason
    variable doneSteps
    set running 1
    set outcome ""
    set failedStep ""
    set failReason ""
    set doneSteps {}
    variable accountResult ""
    variable failErrors {}
    foreach key $answerKeys {
        log ANSWER "$key = $ans($key)"
    }
    if {[catch {cd $product} err]} {
        set failedStep [mc "Start"]
        set failReason [mc "cannot enter the setup folder %s: %s" $product $err]
    } else {
        set steps [plan]
        set n 0
        foreach step $steps {
            lassign $step title kind sizes command
            incr n
            log STEP "$n of [llength $steps]: $title"
            if {$stepHook ne ""} { {*}$stepHook $n [llength $steps] $title }
            set problem [runStep $title $kind $sizes $command]
            if {$problem ne ""} {
                set failedStep $title
                set failReason $problem
                variable failErrors $::qs::childErrors
                break
            }
            lappend doneSteps $title
        }
    }
    set running 0
    if {$failedStep eq "" && [catch writeState err]} {
        set failedStep [mc "Record"]
        set failReason [mc "cannot record the installation in %s: %s" [statePath] $err]
    }
    if {$failedStep eq ""} {
        set outcome ok
        log RESULT "installed in $ans(target)"
    } else {
        set outcome failed
        log RESULT "failed at \"$failedStep\": $failReason"
    }
    return $outcome
}

}
