# Kill campaign: the installer's runs (install, upgrade, repair, a change of
# components and port, removal) killed as a power cut would kill them, the
# whole process tree at once through a cgroup, at a uniformly random moment
# or at an exact system call, then recovered by the next run (rolled back,
# or completed). After each recovery the host must be exactly as it was
# before the run or as the run would have left it: the account files byte
# for byte, every entry of the target (type, size, mode, owner, content), no
# journal, no temporary file, nothing left in the record folder but the
# record.
#
# Sourced by bench/kill-campaign/run (many runs, on demand) and by the test
# suite (a seeded sample and the exact-point table). Runs only inside
# etc-sandbox: every run writes account files.

namespace eval kc {
    variable build ""
    variable source ""
    variable scratch ""
    variable shell ""
    variable ui ""
    variable port 47470
    variable cgroupRoot ""
    variable accountFiles {/etc/passwd /etc/group /etc/shadow /etc/gshadow /etc/services}
    variable products {}
    # scenario -> {baseline state, after state, reference seconds}
    variable reference
    array set reference {}
}

namespace eval kc {

proc readFile {path} {
    set f [open $path rb]
    set text [read $f]
    close $f
    return $text
}

proc writeFile {path text} {
    file mkdir [file dirname $path]
    set f [open $path wb]
    puts -nonewline $f $text
    close $f
}

# Sets up the campaign: build and source trees, a scratch folder of its own.
proc init {build source scratch} {
    variable cgroupRoot
    if {[catch {exec [file join $source tests accounts etc-sandbox] --check 2>@1} msg]} {
        error "not inside etc-sandbox ($msg): refusing to write account files"
    }
    set kc::build $build
    set kc::source $source
    set kc::scratch $scratch
    set kc::shell [file join $build qivtclsh]
    set kc::ui [file join $source ui qivsetup.tcl]
    file mkdir $scratch
    set cgroupRoot [cgroupRoot]
    # Every scenario's baseline starts from the account files as they are
    # now: accounts an earlier scenario's runs added would make the next
    # one's installation find them there, and not add them (nor remove
    # them) itself.
    variable pristine {}
    foreach f $kc::accountFiles { lappend pristine $f [readFile $f] }
    makeProducts
}

# Writes the account files back: {path content ...}. Over them in place:
# /etc is a bind mount whose files stay put.
proc putAccountFiles {contents} {
    foreach {f text} $contents {
        set out [open $f wb]
        puts -nonewline $out $text
        close $out
    }
}

# The cgroup v2 folder runs are placed under, or an error.
proc cgroupRoot {} {
    foreach line [split [readFile /proc/mounts] \n] {
        lassign $line dev dir type
        if {$type eq "cgroup2" && [file writable $dir]} {
            # Groups of campaigns that were killed before they could clean up.
            foreach old [glob -nocomplain -types d -directory $dir qivkill-*] {
                if {[file exists /proc/[string range [file tail $old] 8 end]]} continue
                foreach g [glob -nocomplain -types d -directory $old *] { catch {file delete $g} }
                catch {file delete $old}
            }
            set root [file join $dir qivkill-[pid]]
            file mkdir $root
            if {[file exists $root/cgroup.kill]} { return $root }
            file delete $root
        }
    }
    error "no writable cgroup v2 hierarchy with cgroup.kill: the whole process tree cannot be killed at once"
}

proc cleanup {} {
    variable cgroupRoot
    if {$cgroupRoot ne ""} {
        foreach g [glob -nocomplain -directory $cgroupRoot -types d *] { catch {file delete $g} }
        catch {file delete $cgroupRoot}
    }
}

# v1: the demo product; v2: a newer version (a module dropped, one added,
# one file changed) built from it.
proc makeProducts {} {
    variable products
    variable scratch
    set v1 [file join $kc::build demo-product]
    set v2 $scratch/products/v2
    if {![file isdirectory $v2]} {
        file mkdir [file dirname $v2]
        exec cp -a $v1 $v2
        set stage $scratch/stage
        file delete -force $stage
        file mkdir $stage
        exec tar -C $stage -xf $v2/archives/core1.tar
        file delete -force $stage/lib/qiv/modules/mod01
        writeFile $stage/lib/qiv/modules/mod99/new.so "new in 2.0\n"
        writeFile $stage/lib/qiv/modules/mod00/mod001.so "changed in 2.0\n"
        exec tar --owner=0 --group=0 --numeric-owner -C $stage -cf $v2/archives/core1.tar \
            {*}[lmap p [glob -directory $stage *] {file tail $p}]
        set entries [llength [split [string trim [exec tar -tf $v2/archives/core1.tar]] \n]]
        set m [readFile $v2/setup/MANIFEST]
        regsub -line {^(core\s+\S+core1.tar\s+)\d+} $m "\\1$entries" m
        regsub -line {^version .*$} $m "version 2.0" m
        writeFile $v2/setup/MANIFEST $m
        file delete -force $stage
    }
    set products [dict create v1 $v1 v2 $v2]
}

proc answers {name args} {
    variable scratch
    set text ""
    foreach {k v} [dict merge [dict create user qivkc group qivkcg port $kc::port force_existing yes \
            components "core, sa, demos, tutorials"] $args] { append text "$k = $v\n" }
    writeFile $scratch/$name.answers $text
    return $scratch/$name.answers
}

# The installer's words for an unattended run of product: {dir args}.
proc runWords {product args} {
    variable scratch
    list [file join [dict get $kc::products $product] setup] \
        [list $kc::shell $kc::ui --unattended --log $scratch/run.log {*}$args]
}

# Runs to the end: {status output}.
proc runToEnd {words} {
    lassign $words dir cmd
    set here [pwd]
    cd $dir
    set status [catch {exec {*}$cmd 2>@1} out opts]
    cd $here
    if {$status} {
        set code [dict get $opts -errorcode]
        set status [expr {[lindex $code 0] eq "CHILDSTATUS" ? [lindex $code 2] : $code}]
    }
    list $status $out
}

# The scenarios: a baseline made from nothing, and the run to kill.
proc target {} { return $kc::scratch/opt/qiv }

proc scenario {name} {
    set t [target]
    set full [answers full target $t]
    switch -- $name {
        install {
            return [list {} [runWords v1 --answers $full]]
        }
        upgrade {
            # 1.0 with the admin's edited configuration and a file of theirs.
            set base [list [runWords v1 --answers $full] \
                [list edit $t/etc/rendermanager.conf "edited by the admin\n"] \
                [list edit $t/notes.txt "the admin's own\n"]]
            return [list $base [runWords v2 --answers $full]]
        }
        repair {
            set base [list [runWords v1 --answers $full] \
                [list delete $t/lib/qiv/modules/mod00/mod002.so] \
                [list edit $t/lib/qiv/modules/mod00/mod001.so "patched by the admin\n"] \
                [list edit $t/qiv.env "# edited\n"]]
            return [list $base [runWords v1 --answers $full]]
        }
        change {
            set less [answers less target $t components "core, sa" port [expr {$kc::port + 1}]]
            return [list [list [runWords v1 --answers $full]] [runWords v1 --answers $less]]
        }
        remove {
            return [list [list [runWords v1 --answers $full]] [runWords v1 --uninstall --target $t]]
        }
    }
    error "unknown scenario $name"
}

# The host as the campaign compares it.
proc state {} {
    variable accountFiles
    set s {}
    foreach f $accountFiles { lappend s $f [readFile $f] }
    set t [target]
    if {[file isdirectory $t]} {
        set lines [exec find $t -path $t/.qivinstall/manifest -prune -o -printf {%P %y %s %m %U %G %l\n}]
        set sums [exec find $t -path $t/.qivinstall -prune -o -type f -exec sha256sum "{}" +]
        lappend s tree [lsort [split $lines \n]] sums [lsort [split $sums \n]] \
            record [file exists $t/.qivinstall/manifest]
    } else {
        lappend s tree absent
    }
    # The run lock stays once a run has taken it: it holds no state.
    lappend s journal [lsearch -all -inline -not [glob -nocomplain /var/lib/qivinstall/*] */lock] \
        etcleft [glob -nocomplain -directory /etc -tails {passwd+*} {group+*} {shadow+*} {gshadow+*} {services+*}]
}

proc stateDiff {a b} {
    set out {}
    foreach {k v} $a {
        set w [expr {[dict exists $b $k] ? [dict get $b $k] : "(none)"}]
        if {$v eq $w} continue
        if {[llength $v] > 3 || [llength $w] > 3} {
            set plus [lmap x $w { if {$x in $v} continue; set x }]
            set minus [lmap x $v { if {$x in $w} continue; set x }]
            lappend out "$k: +[lrange $plus 0 3] -[lrange $minus 0 3]"
        } else {
            lappend out "$k: $w, was $v"
        }
    }
    return $out
}

# Saving and restoring the baseline: the target copied with everything it
# holds, the account files' bytes, no journal.
proc saveBaseline {name} {
    variable scratch
    variable accountFiles
    set dir $scratch/baseline-$name
    file delete -force $dir
    file mkdir $dir
    foreach f $accountFiles { file copy $f $dir/[file tail $f] }
    if {[file isdirectory [target]]} { exec cp -a [target] $dir/target }
}

proc restoreBaseline {name} {
    variable scratch
    variable accountFiles
    set dir $scratch/baseline-$name
    file delete -force [target] {*}[glob -nocomplain /var/lib/qivinstall/*]
    set contents {}
    foreach f $accountFiles { lappend contents $f [readFile $dir/[file tail $f]] }
    putAccountFiles $contents
    if {[file isdirectory $dir/target]} {
        file mkdir [file dirname [target]]
        exec cp -a $dir/target [target]
        # The record names the directory it was written in: the copy is
        # made that directory, as if the installation had never moved.
        set record [target]/.qivinstall/manifest
        if {[file exists $record]} {
            file stat [target] st
            set text [regsub -line {^identity .*$} [readFile $record] "identity $st(dev) $st(ino)"]
            writeFile $record $text
        }
    }
}

proc makeBaseline {name steps} {
    variable pristine
    file delete -force [target] {*}[glob -nocomplain /var/lib/qivinstall/*]
    putAccountFiles $pristine
    foreach step $steps {
        switch -- [lindex $step 0] {
            edit { writeFile [lindex $step 1] [lindex $step 2] }
            delete { file delete [lindex $step 1] }
            default {
                lassign [runToEnd $step] status out
                if {$status != 0} { error "baseline of $name: the run ended $status: $out" }
            }
        }
    }
}

# The reference: the baseline, and the state the run leaves when nothing
# stops it, and how long it takes.
proc prepare {name} {
    variable reference
    if {[info exists reference($name)]} return
    lassign [scenario $name] steps words
    makeBaseline $name $steps
    saveBaseline $name
    set before [state]
    set t0 [clock milliseconds]
    lassign [runToEnd $words] status out
    set seconds [expr {([clock milliseconds] - $t0) / 1000.0}]
    if {$status != 0} { error "reference run of $name ended $status: $out" }
    set reference($name) [list $before [state] $seconds]
    restoreBaseline $name
}

# Starts words in a fresh cgroup (run n); returns {channel cgroup}. env:
# extra environment for the run; "@group" in it stands for the cgroup.
proc startInGroup {words n {env {}}} {
    variable cgroupRoot
    set group $cgroupRoot/run$n
    file mkdir $group
    # The product's programs run as the product user: a power cut that
    # lands in one of them must still reach the whole group.
    catch {file attributes $group/cgroup.kill -permissions 0666}
    set env [string map [list @group $group] $env]
    lassign $words dir cmd
    set here [pwd]
    cd $dir
    set chan [open |[list env {*}$env sh -c {echo $$ >"$0/cgroup.procs" && exec "$@"} $group {*}$cmd 2>@1] r]
    cd $here
    fconfigure $chan -blocking 0
    list $chan $group
}

# Waits for a run to end: its status, or "killed".
proc waitRun {chan} {
    fconfigure $chan -blocking 1
    read $chan
    set status 0
    try {
        close $chan
    } trap CHILDSTATUS {msg opts} {
        set status [lindex [dict get $opts -errorcode] 2]
    } trap CHILDKILLED {msg opts} {
        set status killed
    }
    return $status
}

proc killGroup {group} {
    catch {writeFile $group/cgroup.kill 1}
    for {set i 0} {$i < 100 && [string trim [readFile $group/cgroup.procs]] ne ""} {incr i} { after 20 }
}

# The recovering run: rollback (then stop) or complete (the run again).
proc recover {name how} {
    lassign [scenario $name] - words
    if {$how eq "rollback" || $name eq "remove"} {
        set words [runWords v1 --recover-only --recover $how]
    } else {
        lassign $words dir cmd
        set words [list $dir [linsert $cmd 3 --recover complete]]
    }
    runToEnd $words
}

# Judges the host: before, after or neither (with the differences).
proc judge {name} {
    variable reference
    lassign $reference($name) before after
    set now [state]
    if {$now eq $before} { return [list before {}] }
    if {$now eq $after} { return [list after {}] }
    list neither [list vs-before [stateDiff $before $now] vs-after [stateDiff $after $now]]
}

# One run killed after delay seconds, then recovered: {outcome how detail}.
proc randomKill {name delay how n} {
    restoreBaseline $name
    lassign [scenario $name] - words
    lassign [startInGroup $words $n] chan group
    after [expr {int($delay * 1000)}]
    killGroup $group
    set status [waitRun $chan]
    catch {file delete $group}
    lassign [recover $name $how] rstatus rout
    lassign [judge $name] outcome detail
    if {$outcome eq "neither"} { lappend detail recovery "$rstatus: [string range $rout end-600 end]" }
    list $outcome $status $detail
}

# One run killed at the n-th call of op on a path matching pattern, then
# recovered: {outcome status detail}.
proc exactKill {name op pattern count how n} {
    variable scratch
    restoreBaseline $name
    lassign [scenario $name] - words
    set counter $scratch/kill.count
    writeFile $counter ""
    file attributes $counter -permissions 0666
    set shim [file join $kc::build tests lib libqivkill.so]
    set env [list LD_PRELOAD=$shim QIV_KILL=$op:$pattern:$count QIV_KILL_COUNT=$counter QIV_KILL_CGROUP=@group]
    lassign [startInGroup $words $n $env] chan group
    set status [waitRun $chan]
    killGroup $group
    catch {file delete $group}
    set hit [expr {[file exists $counter] && [string trim [readFile $counter]] >= $count}]
    lassign [recover $name $how] rstatus rout
    lassign [judge $name] outcome detail
    if {$outcome eq "neither"} { lappend detail recovery "$rstatus: [string range $rout end-600 end]" }
    list $outcome $status $hit $detail
}

}

namespace eval kc {

# The random campaign: runs spread over the scenarios, each killed at a
# uniformly random moment of its reference duration, recovered one way or
# the other in turn. Returns {scenario {runs killed before after neither}}
# and prints a line per run that ended neither way.
proc campaign {runs seed scenarios} {
    variable reference
    expr {srand($seed)}
    set tally [dict create]
    foreach name $scenarios {
        prepare $name
        dict set tally $name {0 0 0 0 0}
    }
    for {set i 0} {$i < $runs} {incr i} {
        set name [lindex $scenarios [expr {$i % [llength $scenarios]}]]
        set how [expr {($i / [llength $scenarios]) % 2 ? "complete" : "rollback"}]
        set delay [expr {rand() * [lindex $reference($name) 2]}]
        lassign [randomKill $name $delay $how $i] outcome status detail
        lassign [dict get $tally $name] n killed before after neither
        incr n
        if {$status eq "killed"} { incr killed }
        switch -- $outcome { before { incr before } after { incr after } default { incr neither } }
        dict set tally $name [list $n $killed $before $after $neither]
        if {$outcome eq "neither"} {
            puts "NEITHER $name killed at [format %.2f $delay] s, recovered by $how: $detail"
        }
    }
    return $tally
}

proc printTally {tally} {
    puts [format "%-9s %5s %7s %7s %6s %8s" scenario runs killed before after neither]
    set total {0 0 0 0 0}
    dict for {name counts} $tally {
        puts [format "%-9s %5d %7d %7d %6d %8d" $name {*}$counts]
        set total [lmap a $total b $counts {expr {$a + $b}}]
    }
    puts [format "%-9s %5d %7d %7d %6d %8d" all {*}$total]
    return [lindex $total 4]
}

}
