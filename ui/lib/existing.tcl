# An installation over an existing one: what is there (the record), what a
# new run would be (repair, upgrade, a change of components, or nothing to
# do), and the end of a run over it: configuration files the admin edited
# are kept with the new version beside them (NAME.new), entries the old
# installation had and the new one no longer ships are removed, and the
# record is written anew.

package require msgcat

namespace eval qs {
    namespace import ::msgcat::mc
    # The record of the installation in the target when the run started.
    variable installed ""
    # After a run: configuration files kept as the admin had them, and the
    # old entries taken out or kept.
    variable keptConfigs {}
    variable obsoleteRemoved 0
    variable obsoleteKept {}
}

namespace eval qs {

# The shipped entries of a record that are missing or differ now; the
# configuration files are the admin's to change and do not count.
proc damagedEntries {record now} {
    set result {}
    set configs [dict get $record config]
    dict for {path e} [dict get $record entries] {
        if {$path in $configs || [lindex $e 0] eq "dir"} continue
        if {![dict exists $now $path] || ![sameEntry $e [dict get $now $path]]} {
            lappend result $path
        }
    }
    return $result
}

# What a run with the answers in force would be: a dict kind (new, over
# (files that no installation recorded), repair, upgrade, change, current),
# the record, and for a repair the damaged entries.
proc installKind {} {
    variable ans
    set t $ans(target)
    set record [readRecord $t]
    if {$record eq ""} {
        set kind [expr {[llength [glob -nocomplain -directory $t * .?*]] ? "over" : "new"}]
        return [dict create kind $kind record "" damaged {}]
    }
    set damaged {}
    if {[dict get $record product] ne [productState]} {
        set kind [expr {[dict get $record version] ne $::qs::productVersion ? "upgrade" : "change"}]
    } else {
        set damaged [damagedEntries $record [snapshot $t [dict get $record entries]]]
        set kind [expr {[llength $damaged] ? "repair" : "current"}]
    }
    dict create kind $kind record $record damaged $damaged
}

# The configuration files the admin changed since they were installed:
# path -> {content (base64) mode uid gid}, to be kept.
proc editedConfigs {record now} {
    variable ans
    set result [dict create]
    if {$record eq ""} { return $result }
    set entries [dict get $record entries]
    foreach path [lsort -unique [concat [dict get $record config] $::qs::configFiles]] {
        if {![dict exists $entries $path] || ![dict exists $now $path]} continue
        set e [dict get $now $path]
        if {[lindex $e 0] ne "file" || [sameEntry $e [dict get $entries $path]]} continue
        set content [::qiv::tree read $ans(target) $path {*}[pinWords $ans(target)]]
        dict set result $path [list [binary encode base64 $content] [lindex $e 2] [lindex $e 3] [lindex $e 4]]
    }
    return $result
}

# About how many entries the tree holds after the steps: what was there and
# what the manifest's unpack runs print.
proc expectedEntries {before} {
    set n [dict size $before]
    foreach c $::qs::ans(components) {
        foreach a [archives $c] { incr n [lindex $a 1] }
    }
    return $n
}

# After every step succeeded: the admin's configuration back with the new
# version beside it, the old installation's leftovers out, the record
# written. Returns the record; an error when it cannot be written, or when
# the run was stopped before it was (the rollback then undoes the rest).
proc finishInstall {journalVar startNs} {
    upvar 1 $journalVar journal
    variable ans
    variable installed
    variable keptConfigs {}
    variable obsoleteRemoved 0
    variable obsoleteKept {}
    variable accountResult
    set t $ans(target)
    # The record of earlier versions of this installer has had its day.
    catch {::qiv::tree remove $t {.qivinstall-state} {*}[pinWords $t]}
    set checking [mc "Checking the installed files"]
    say $checking
    catch {::qiv::tree ahead -wait}
    set now [snapshot $t [dict get $journal before] $checking [expectedEntries [dict get $journal before]]]
    # The versions the product shipped, for the record.
    set shipped [dict create]
    dict for {path saved} [dict get $journal saved] {
        if {![dict exists $now $path]} continue
        lassign $saved content mode uid gid
        set new [dict get $now $path]
        set mine [binary decode base64 $content]
        dict set shipped $path $new
        set text [::qiv::tree read $t $path {*}[pinWords $t]]
        if {$text eq $mine} continue
        ::qiv::tree write $t $path.new $text -mode [lindex $new 2] -owner [lindex $new 3]:[lindex $new 4] {*}[pinWords $t]
        ::qiv::tree write $t $path $mine -mode $mode -owner $uid:$gid {*}[pinWords $t]
        lappend keptConfigs $path
        log CONFIG "kept your $t/$path; the new version is $t/$path.new"
        note [mc "Kept your edited %s; the new version is beside it as %s." [file join $t $path] [file join $t $path.new]]
    }
    if {[llength $keptConfigs]} { set now [snapshot $t $now] }
    # What the old installation had that this run did not write: no longer
    # shipped. Removed when unchanged since installed, kept otherwise.
    set old [expr {$installed eq "" ? {} : [dict get $installed entries]}]
    set gone {}
    dict for {path e} $old {
        if {![dict exists $now $path] || [lindex [dict get $now $path] 6] >= $startNs} continue
        if {[dict exists $shipped $path]} continue
        if {[lindex $e 0] eq "dir" || [sameEntry $e [dict get $now $path]]} {
            lappend gone $path
        } else {
            lappend obsoleteKept $path
        }
    }
    if {[llength $gone]} {
        set r [::qiv::tree remove $t $gone -expect [lmap p $gone { linsert [dict get $now $p] 0 $p }] {*}[pinWords $t]]
        set obsoleteRemoved [llength [dict get $r removed]]
        log OBSOLETE "removed $obsoleteRemoved entries the product no longer ships"
        foreach k [dict get $r kept] {
            # A directory that still holds files stays; nothing to say.
            if {[dict exists $old [lindex $k 0]] && [lindex [dict get $old [lindex $k 0]] 0] eq "dir"} continue
            lappend obsoleteKept [lindex $k 0]
        }
        set now [snapshot $t $now]
    }
    if {[llength $obsoleteKept]} {
        log OBSOLETE "kept, changed since installed: [join $obsoleteKept {, }]"
        note [mc "Kept %s files of the earlier version that were changed since: %s" \
            [llength $obsoleteKept] [join [someOf $obsoleteKept 5] ", "]]
    }
    # The record: what this run wrote and what the old installation had
    # that stays; what was here before any installation is not the
    # product's.
    set entries [dict create]
    dict for {path e} $now {
        if {[lindex $e 6] >= $startNs || ([dict exists $old $path] && $path ni $obsoleteKept)} {
            dict set entries $path [expr {[dict exists $shipped $path] ? [dict get $shipped $path] : $e}]
        }
    }
    set created [expr {$installed eq "" ? {} : [dict get $installed created]}]
    foreach c [dict get $journal created] {
        if {$c ni $created} { lappend created $c }
    }
    # The services line of an earlier port is the installation's no more: it
    # goes once the record that no longer names it is written.
    set retire {}
    foreach c $created {
        if {[lindex $c 0] eq "service" && [lindex $c 1] != $ans(port)} { lappend retire $c }
    }
    set created [lmap c $created { if {$c in $retire} continue; set c }]
    if {![dict get $journal targetExisted]} { lappend created [list directory $t] }
    foreach p [dict get $journal parents] { lappend created [list parent $p] }
    set answers [dict create]
    foreach key $::qs::answerKeys { dict set answers $key $ans($key) }
    set record [dict create target $t version $::qs::productVersion \
        installed [clock format [clock seconds] -format %Y-%m-%dT%H:%M:%S%z] \
        answers $answers product [productState] created $created \
        config [lsort -unique [concat $::qs::configFiles [expr {$installed eq "" ? {} : [dict get $installed config]}]]] \
        entries $entries]
    say [mc "Recording the installation"]
    dict set record run [dict get $journal run]
    if {[llength $retire]} {
        dict set journal retire $retire
        noteInJournal $journal
    }
    if {[set why [::qiv::stopped]] ne ""} { error [stopText $why] }
    writeRecord $t $record
    return $record
}

}
