# Shared test harness: runs the built shell as a child process and reports
# its exit status, standard output and standard error.
package require tcltest 2
# -force: a suite may source this twice (through two helper files), and
# cleanupTests below is the harness's own.
namespace import -force ::tcltest::*
configure -verbose {body error}

set ::qivBin $env(QIV_BIN)
set ::qivLegacyBin $env(QIV_LEGACY_BIN)
set ::qivSource $env(QIV_SOURCE_DIR)
set ::qivTestLib $env(QIV_TEST_LIB)

# Time limits grow with QIV_TEST_TIMEOUT_SCALE (a factor, 1 when unset; the
# build sets it, larger in a sanitizer build): a busy machine or a slower
# build takes longer for the same work, and a wait is for a condition, with
# its limit only as the last resort.
set ::timeoutScale 1
if {[info exists env(QIV_TEST_TIMEOUT_SCALE)] && [string is double -strict $env(QIV_TEST_TIMEOUT_SCALE)]
        && $env(QIV_TEST_TIMEOUT_SCALE) > 0} {
    set ::timeoutScale $env(QIV_TEST_TIMEOUT_SCALE)
}
proc scaledMs {ms} { expr {int(ceil($ms * $::timeoutScale))} }

# Polls script (at the caller's level) every few milliseconds until it is
# true or ms (scaled) have passed; returns its last value.
proc waitUntil {ms script} {
    set end [expr {[clock milliseconds] + [scaledMs $ms]}]
    while {![set ok [uplevel 1 [list expr $script]]] && [clock milliseconds] < $end} { after 10 }
    return $ok
}

# Whether tcltest runs a test of this name, as -match and -skip say (in
# TCLTEST_OPTIONS, which a build may set to run one part of a suite as a
# test of its own): a suite leaves out the set-up of tests that do not run.
proc testSelected {name} {
    foreach pattern [tcltest::configure -skip] {
        if {[string match $pattern $name]} { return 0 }
    }
    foreach pattern [tcltest::configure -match] {
        if {[string match $pattern $name]} { return 1 }
    }
    return 0
}

# A fresh scratch directory for one suite, removed at the end. Inside
# etc-sandbox it is in the sandbox's own scratch area, which goes with the
# sandbox even when the suite is killed before its end.
set ::scratch [file join [expr {[info exists env(QIV_SANDBOX_TMP)] ? $env(QIV_SANDBOX_TMP) :
                                [info exists env(TMPDIR)] ? $env(TMPDIR) : "/tmp"}] \
    qivtest-[pid]-[file rootname [file tail $::argv0]]]
file delete -force $::scratch
file mkdir $::scratch

proc writeFile {path text} {
    set f [open $path w]
    fconfigure $f -translation binary
    puts -nonewline $f $text
    close $f
    return $path
}

proc readFile {path} {
    set f [open $path r]
    fconfigure $f -translation binary
    set text [read $f]
    close $f
    return $text
}

# Moves the leading "-option value" pairs of the list in argsVar (up to a
# "--") into the caller's variables; allowed maps each option to its variable.
proc takeOptions {argsVar allowed} {
    upvar 1 $argsVar words
    while {[string match -* [lindex $words 0]]} {
        set option [lindex $words 0]
        if {$option eq "--"} {
            set words [lrange $words 1 end]
            break
        }
        if {![dict exists $allowed $option]} {
            error "[lindex [info level -1] 0]: unknown option $option"
        }
        upvar 1 [dict get $allowed $option] value
        set value [lindex $words 1]
        set words [lrange $words 2 end]
    }
}

# runShell ?-bin path? ?-stdin text? ?-dir cwd? ?-env {name value ...}? ?-unsetenv names? word...
# Returns a dict with status, out and err. Standard input is empty unless
# -stdin is given.
proc runShell {args} {
    set bin $::qivBin
    set stdin ""
    set dir [pwd]
    set envPairs {}
    set unset {}
    takeOptions args {-bin bin -stdin stdin -dir dir -env envPairs -unsetenv unset}
    set in [writeFile $::scratch/stdin.txt $stdin]
    set errFile $::scratch/stderr.txt
    set outFile $::scratch/stdout.txt
    set saved [array get ::env]
    foreach {n v} $envPairs { set ::env($n) $v }
    foreach n $unset { unset -nocomplain ::env($n) }
    set here [pwd]
    cd $dir
    set status 0
    try {
        exec -- $bin {*}$args <$in >$outFile 2>$errFile
    } trap CHILDSTATUS {msg opts} {
        set status [lindex [dict get $opts -errorcode] 2]
    } trap CHILDKILLED {msg opts} {
        set status "killed [lindex [dict get $opts -errorcode] 2]"
    } finally {
        cd $here
        # Element by element: unsetting the whole array would cut it off from
        # the process environment.
        foreach n [array names ::env] {
            if {![dict exists $saved $n]} { unset ::env($n) }
        }
        dict for {n v} $saved { set ::env($n) $v }
    }
    return [dict create status $status out [readFile $outFile] err [readFile $errFile]]
}

# The power goes: the processes pids and everything they started, killed at
# once. Each is stopped first, as found, so that none starts another
# between the look and the kill (a stopped process cannot fork); the tree
# is looked at again until no new process shows.
proc powerCut {pids} {
    set stopped [dict create]
    for {set fresh $pids} {[llength $fresh]} {} {
        # One that is gone already does not keep the others from stopping.
        catch {exec kill -STOP {*}$fresh}
        foreach p $fresh { dict set stopped $p 1 }
        set children [dict create]
        foreach dir [glob -nocomplain /proc/\[0-9\]*] {
            # pid (name) state ppid ...: the name may hold spaces and parentheses.
            if {[catch {readFile $dir/stat} stat]} continue
            set rest [string range $stat [string last ")" $stat]+2 end]
            dict lappend children [lindex $rest 1] [file tail $dir]
        }
        set fresh {}
        foreach p [dict keys $stopped] {
            if {![dict exists $children $p]} continue
            foreach c [dict get $children $p] {
                if {![dict exists $stopped $c]} { lappend fresh $c }
            }
        }
    }
    catch {exec kill -KILL {*}[dict keys $stopped]}
}

# Fields of a passwd or group entry, {} when there is none.
proc entry {db name} {
    if {[catch {exec getent $db $name} line]} { return {} }
    return [split $line :]
}

# A UI script in the scratch directory.
proc uiScript {name text} {
    return [writeFile [file join $::scratch $name] $text]
}

# Ends the suite with a non-zero status when any test failed.
proc finish {} {
    set failed $::tcltest::numTests(Failed)
    set total $::tcltest::numTests(Total)
    ::tcltest::cleanupTests
    file delete -force $::scratch
    if {$total == 0} { puts stderr "no tests ran"; exit 1 }
    exit [expr {$failed > 0}]
}

# A suite that ends with tcltest's own cleanupTests ends here as well: its
# status still says whether a test failed.
rename cleanupTests {}
proc cleanupTests {} { finish }
