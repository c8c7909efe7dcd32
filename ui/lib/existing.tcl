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
    # A repair that unpacks only the damaged members: their paths; "" when
    # the run unpacks everything.
    variable repairOnly ""
}

namespace eval qs {

# The shipped entries of a record that are missing or differ in the set
# now, in content, mode or owner; directories, and the configuration files
# (the admin's to change), do not count.
proc damagedEntries {record now} {
    dict get [damageFound $record $now] damaged
}

# The same as a dict: damaged (those entries), oldsums (the files among them
# recorded with an older installer's SHA-256).
proc damageFound {record now} {
    set c [::qiv::entries compare [dict get $record entries] $now -nodirs \
        -skip [dict get $record config] -want {missing changed meta oldsums}]
    dict create damaged [lsort [concat [dict get $c missing] [dict get $c changed] [dict get $c meta]]] \
        oldsums [dict get $c oldsums]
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
        set entries [dict get $record entries]
        # The plan the run starts from says how far its look is, as the
        # run's own would.
        set looking ""
        if {$::qs::planForRun} {
            set looking [mc "Looking at what is in %s" $t]
            say $looking
            progressStart
        }
        set damaged [damagedEntries $record [snapshot check $t $entries $looking [::qiv::entries size $entries]]]
        keepPlanWalk check $t $record
        set kind [expr {[llength $damaged] ? "repair" : "current"}]
    }
    dict create kind $kind record $record damaged $damaged
}

# The configuration files the admin changed since they were installed:
# path -> {content (base64) mode uid gid}, to be kept. now: a set.
proc editedConfigs {record now} {
    variable ans
    set result [dict create]
    if {$record eq ""} { return $result }
    set entries [dict get $record entries]
    foreach path [lsort -unique [concat [dict get $record config] $::qs::configFiles]] {
        set was [entryOf $entries $path]
        set e [entryOf $now $path]
        if {$was eq "" || $e eq ""} continue
        if {[field $e type] ne "file" || [sameEntry $e $was]} continue
        set content [targetTree read $ans(target) $path]
        dict set result $path [list [binary encode base64 $content] [field $e mode] [field $e uid] [field $e gid]]
    }
    return $result
}

# Whether this run is a repair whose steps (plan's) only unpacked members by
# name and ran no set-up program.
proc onlyMembersWritten {steps} {
    variable repairOnly
    if {$repairOnly eq ""} { return 0 }
    foreach step $steps {
        lassign $step - kind - - writes
        if {$kind eq "package" && $writes ne "members"} { return 0 }
    }
    return 1
}

# The directories on the way to each of paths (relative), each once.
proc directoriesOf {paths} {
    set dirs [dict create]
    foreach path $paths {
        while {[set path [file dirname $path]] ne "."} {
            if {[dict exists $dirs $path]} break
            dict set dirs $path 1
        }
    }
    dict keys $dirs
}

# About how many entries the tree holds after the steps: what was there and
# what the manifest's unpack runs print.
proc expectedEntries {before} {
    set n [::qiv::entries size $before]
    foreach c $::qs::ans(components) {
        foreach a [archives $c] { incr n [lindex $a 1] }
    }
    return $n
}

# After every step succeeded: the admin's configuration back with the new
# version beside it (each such file's path goes into the caller's list
# keptVar), the old installation's leftovers out, the record written.
# Returns the record; an error when it cannot be written, or when the run
# was stopped before it was (the rollback then undoes the rest). steps are
# the run's, as plan made them.
proc finishInstall {journalVar keptVar removedVar startNs steps} {
    upvar 1 $journalVar journal
    upvar 1 $keptVar keptConfigs
    upvar 1 $removedVar obsoleteRemoved
    variable ans
    variable installed
    variable repairOnly
    set obsoleteRemoved 0
    set keptConfigs {}
    set obsoleteKept {}
    set t $ans(target)
    # The record of earlier versions of this installer has had its day.
    catch {targetTree remove $t {.qivinstall-state}}
    set checking [mc "Checking the installed files"]
    say $checking
    catch {::qiv::tree ahead -wait}
    set before [dict get $journal before]
    if {[onlyMembersWritten $steps]} {
        # A repair that ran no set-up program wrote only the members its
        # unpack programs reported: the walk before the run, with those and
        # the directories that hold them taken again.
        ::qiv::entries copy $before now
        set wrote [::qiv::entries paths [dict get $journal wrote]]
        targetEntries refresh now $t [lsort -unique [concat $wrote [directoriesOf $wrote]]]
        set now now
        log CHECK "[llength $wrote] entries taken again, the rest as the run found them"
    } else {
        # One walk: a file this run did not touch keeps its sum unread, the
        # members it unpacked were hashed while the next ones were unpacked.
        set now [snapshot now $t $before $checking [expectedEntries $before]]
    }
    ::qiv::entries settags $now [dict get $journal wrote]
    catch {::qiv::tree ahead -forget}
    # Memory: what was there before is in the journal's file beside it, for
    # a rollback (see rollBack); the members are in the tags.
    if {$installed ne ""} { ::qiv::entries drop $before }
    ::qiv::entries drop [dict get $journal wrote]
    # The versions the product shipped, for the record.
    set shipped [dict create]
    set touched {}
    dict for {path saved} [dict get $journal saved] {
        set new [entryOf $now $path]
        if {$new eq ""} continue
        lassign $saved content mode uid gid
        set mine [binary decode base64 $content]
        dict set shipped $path $new
        set text [targetTree read $t $path]
        if {$text eq $mine} continue
        targetTree write $t $path.new $text -mode [field $new mode] -owner [field $new uid]:[field $new gid]
        targetTree write $t $path $mine -mode $mode -owner $uid:$gid
        lappend keptConfigs $path
        lappend touched $path $path.new
        log CONFIG "kept your $t/$path; the new version is $t/$path.new"
        note [mc "Kept your edited %s; the new version is beside it as %s." [file join $t $path] [file join $t $path.new]]
    }
    if {[llength $touched]} { targetEntries refresh $now $t $touched }
    set old [expr {$installed eq "" ? "" : [dict get $installed entries]}]
    if {$repairOnly ne ""} {
        # Only the damaged members were unpacked again: each must now be as
        # recorded.
        set still {}
        foreach path $repairOnly {
            set was [entryOf $old $path]
            set e [entryOf $now $path]
            if {![sameEntry $e $was] || ![sameLook $e $was]} { lappend still $path }
        }
        if {[llength $still]} {
            error [mc "the unpack programs did not put back %s" [join [someOf $still 5] ", "]]
        }
    } elseif {$old ne ""} {
        # What the old installation had that this run did not write: no
        # longer shipped. Removed when unchanged since installed, kept
        # otherwise.
        set c [::qiv::entries compare $old $now -older $startNs -skip [dict keys $shipped] \
            -want {same meta changed}]
        set gone [concat [dict get $c same] [dict get $c meta]]
        foreach path [dict get $c changed] {
            if {[field [entryOf $old $path] type] eq "dir"} { lappend gone $path } else { lappend obsoleteKept $path }
        }
        if {[llength $gone]} {
            set r [targetTree remove $t $gone -expectset $now]
            set obsoleteRemoved [llength [dict get $r removed]]
            log OBSOLETE "removed $obsoleteRemoved entries the product no longer ships"
            foreach k [dict get $r kept] {
                # A directory that still holds files stays; nothing to say.
                if {[lindex [entryOf $old [lindex $k 0]] 0] eq "dir"} continue
                lappend obsoleteKept [lindex $k 0]
            }
            targetEntries refresh $now $t $gone
        }
    }
    if {[llength $obsoleteKept]} {
        log OBSOLETE "kept, changed since installed: [join $obsoleteKept {, }]"
        note [mc "Kept %s files of the earlier version that were changed since: %s" \
            [llength $obsoleteKept] [join [someOf $obsoleteKept 5] ", "]]
    }
    # The record: what this run wrote and what the old installation had
    # that stays; what was here before any installation is not the
    # product's.
    set mine $old
    if {$old eq ""} { ::qiv::entries clear [set mine none] }
    set notOurs [dict get [::qiv::entries compare $mine $now -older $startNs -want added] added]
    ::qiv::entries unset $now [concat $notOurs $obsoleteKept]
    dict for {path e} $shipped { ::qiv::entries set $now $path $e }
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
        entries $now]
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
