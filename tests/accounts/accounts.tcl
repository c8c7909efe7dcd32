# Shared helpers of the account suites. Every suite writes to /etc, so it
# refuses to run unless it is inside etc-sandbox (a private mount namespace
# with its own /etc).
source [file join $env(QIV_TEST_LIB) harness.tcl]

set ::here [file dirname [file normalize [info script]]]
set ::golden [file join $::here golden]
if {[catch {exec [file join $::here etc-sandbox] --check 2>@1} msg]} {
    puts stderr "[file tail $::argv0]: [lindex [split $msg \n] 0]; refusing to run"
    file delete -force $::scratch
    exit 1
}

# The account files a test looks at, and how they are protected on Debian.
set ::accountFiles {passwd group services shadow gshadow}
set ::stagingFiles {passwd.add passwd.old group.add group.old}
set ::shadowGid [exec getent group shadow | cut -d: -f3]

proc setMode {path mode gid} {
    file attributes $path -permissions $mode -owner 0 -group $gid
}

# One golden file of a case: X.in or X.expected from the case directory,
# falling back as golden/README describes. @DIR@ becomes dir.
proc goldenFile {case name kind {dir ""}} {
    set own [file join $::golden $case $name]
    if {$kind eq "expected" && ![file exists $own.expected] && [file exists $own.in]} {
        set kind in
    }
    set path $own.$kind
    if {![file exists $path]} { set path [file join $::golden fresh $name.$kind] }
    return [string map [list @DIR@ $dir] [readFile $path]]
}

# Puts the input files of a case into /etc: passwd, group and services from
# the golden files, shadow files with a locked entry for each account, name
# lookups from the files alone, no staging files.
proc setupEtc {case} {
    foreach name {passwd group services} {
        writeFile /etc/$name [goldenFile $case $name in]
        setMode /etc/$name 0644 0
    }
    foreach {name source tail} {shadow passwd ":*:19000:0:99999:7:::" gshadow group ":*::"} {
        set text ""
        foreach line [split [string trimright [readFile /etc/$source] \n] \n] {
            append text [lindex [split $line :] 0] $tail \n
        }
        writeFile /etc/$name $text
        setMode /etc/$name 0640 $::shadowGid
    }
    writeFile /etc/nsswitch.conf [join {
        "passwd: files" "group: files" "shadow: files" "gshadow: files"
        "hosts: files" "networks: files" "protocols: files" "services: files" ""} \n]
    foreach name $::stagingFiles { file delete /etc/$name }
}

# Content, mode and owner of each account file, and the names in /etc.
proc snapshotEtc {} {
    set snap {}
    foreach name [concat $::accountFiles $::stagingFiles] {
        if {[file exists /etc/$name]} {
            file stat /etc/$name st
            dict set snap $name [list [readFile /etc/$name] \
                [format %04o [expr {$st(mode) & 07777}]] $st(uid) $st(gid)]
        }
    }
    dict set snap names [lsort [glob -nocomplain -tails -directory /etc * .*]]
    return $snap
}

# Names that are in /etc now and were not in the snapshot, apart from the
# staging files and the lock file that an addition may leave.
proc newEtcNames {before} {
    set new {}
    foreach name [lsort [glob -nocomplain -tails -directory /etc * .*]] {
        if {$name ni [dict get $before names] && $name ni $::stagingFiles && $name ne ".pwd.lock"} {
            lappend new $name
        }
    }
    return $new
}

# Runs `install words...` in a UI script. Options: -bin path, -env {n v ...},
# -umask mask, and -- before words that begin with "-". Returns the dict of
# runShell plus rc and msg of the command (both empty when the process ended
# before the script could report).
proc runInstall {args} {
    set bin $::qivBin
    set envPairs {}
    set umask ""
    takeOptions args {-bin bin -env envPairs -umask umask}
    if {$umask ne ""} {
        set wrapper [writeFile $::scratch/umask-wrapper "#!/bin/sh\numask $umask\nexec [list $bin] \"\$@\"\n"]
        file attributes $wrapper -permissions 0755
        set bin $wrapper
    }
    set result $::scratch/result.txt
    file delete $result
    set script [uiScript install.tcl [string cat \
        "set rc \[catch {[list install {*}$args]} msg\]\n" \
        "set f \[open [list $result] w\]\n" \
        "fconfigure \$f -translation binary\n" \
        "puts -nonewline \$f \[list \$rc \$msg\]\n" \
        "close \$f\n" \
        "exit 0\n"]]
    set run [runShell -bin $bin -env $envPairs $script]
    dict set run rc ""
    dict set run msg ""
    if {[file exists $result]} {
        lassign [readFile $result] rc msg
        dict set run rc $rc
        dict set run msg $msg
    }
    return $run
}

# Runs a UI script made of the given body (the script must exit itself).
proc runScript {bin body} {
    return [runShell -bin $bin [uiScript query.tcl $body]]
}

# Complaints of the host's own checkers, one per line.
proc checkerReport {} {
    set lines {}
    foreach cmd {{pwck -r} {grpck -r}} {
        catch {exec {*}$cmd 2>@1} out
        foreach line [split $out \n] {
            if {$line eq "" || [string match "*: no changes" $line]} continue
            if {$line eq "child process exited abnormally"} continue
            lappend lines $line
        }
    }
    return $lines
}

# New checker complaints, apart from the two that the fixed entry formats
# always draw: the shell /bin/csh may be missing, and the password field of
# /etc/passwd and /etc/group is "*" rather than "x" although a shadow entry
# exists (the lines must stay as they are; the shadow entries lock them).
proc newComplaints {before after} {
    set new {}
    foreach line $after {
        if {$line in $before} continue
        if {[string match "*program '/bin/csh' does not exist*" $line]} continue
        if {[string match "* has an entry in /etc/*shadow, but its password field in /etc/* is not set to 'x'" $line]} continue
        lappend new $line
    }
    return $new
}

# Today's day number, as the shadow files count the last password change.
proc today {} { return [expr {[clock seconds] / 86400}] }
