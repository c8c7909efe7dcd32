# What an installation leaves behind to be undone later: the record inside
# the installation (TARGET/.qivinstall/manifest: every entry it installed,
# with size and checksum, and what it created on the host), and the journal
# of a run in progress (/var/lib/qivinstall/journal), which tells the next
# run what a run that never finished had done.
#
# Both are root's files in root's directories (see ::qiv::record): the
# installation directory belongs to the product user, who must not be able
# to write a record that makes root remove what the installer never made.
# Both are lines of Tcl words, the first word saying what the line holds.

namespace eval qs {
    variable recordDir .qivinstall
    variable journalPath /var/lib/qivinstall/journal
    variable recordFormat 1
}

namespace eval qs {

proc recordPath {target} {
    variable recordDir
    file join $target $recordDir manifest
}

# Whether anything is at path, a dangling link included.
proc present {path} {
    expr {[file exists $path] || ![catch {file type $path}]}
}

# Snapshots live in the installer's memory as entry sets (::qiv::entries),
# by name: path -> {type size mode uid gid sum ctime dev ino from}; a
# product of hundreds of thousands of files does not fit in script values.
# Takes a snapshot of dir into the set named set (empty when dir is not
# there) and returns the name. known: a set whose sums stand for files
# whose size, inode and change time are still those known; only the rest
# are read. sums: all, or known (a file known has not is taken unread, its
# sum "").
proc snapshot {set dir {known ""} {label ""} {total 0} {sums all}} {
    if {![present $dir]} {
        ::qiv::entries clear $set
        return $set
    }
    set words {}
    if {$label ne ""} {
        # A long walk says how far it is, once a second.
        lappend words -progress [list ::qs::walked $label $total]
        progressStart
    }
    if {$known ne "" && [::qiv::entries exists $known]} { lappend words -known $known }
    if {$sums eq "known"} { lappend words -knownsums }
    targetEntries take $set $dir {*}$words
    return $set
}

# The fields of an entry, by name.
variable entryFields {type 0 size 1 mode 2 uid 3 gid 4 sum 5 ctime 6 dev 7 ino 8 from 9}

# A field of an entry (as ::qiv::entries get gives it) by its name.
proc field {entry name} {
    variable entryFields
    lindex $entry [dict get $entryFields $name]
}

# One entry of a set, or "" when the path is not in it.
proc entryOf {set path} {
    ::qiv::entries get $set $path
}

# A (small) set as a dict path -> entry.
proc entriesDict {set} {
    set result [dict create]
    foreach e [::qiv::entries list $set] { dict set result [field $e type] [lrange $e 1 end] }
    return $result
}

# Progress of a walk: a line for the user at most once a second.
proc walked {label total entries bytes} {
    set read [expr {$bytes / 1048576}]
    if {$total > 0} {
        progressLine [mc "%s: %s of about %s entries, %s MB read" $label $entries $total $read]
    } else {
        progressLine [mc "%s: %s entries, %s MB read" $label $entries $read]
    }
}

# When a long piece of work last said something.
variable walkShown 0

# A line that says how far a long piece of work is, when none came for
# most of a second.
proc progressLine {text} {
    variable walkShown
    set now [clock milliseconds]
    # The work reports four times a second: a line within every second.
    if {$now - $walkShown < 700} return
    set walkShown $now
    say $text
    if {[info commands ::update] ne "" && [package provide Tk] ne ""} { update }
}

# Marks the moment a piece of work said what it does: its first progress
# line comes most of a second later.
proc progressStart {} {
    variable walkShown [clock milliseconds]
}

# Whether two snapshot entries hold the same thing (type and content; not
# times, owners or modes).
proc sameEntry {a b} {
    expr {[field $a type] eq [field $b type] && [field $a size] eq [field $b size]
          && [field $a sum] eq [field $b sum]}
}

# Whether two entries have the same mode and owner.
proc sameLook {a b} {
    expr {[field $a mode] eq [field $b mode] && [field $a uid] eq [field $b uid] && [field $a gid] eq [field $b gid]}
}

# The record as a dict: target version installed answers (dict) product
# (text) created (list of {what name id detail}) entries (the name of an
# entry set: path -> {type size mode uid gid sum ctime dev ino from})
# config (list of paths). Its text here is all but the entries, which
# ::qiv::record write puts after it.
proc recordText {record} {
    variable recordFormat
    set lines [list "# QIV installation record: what the installer put here and what it created on the host." \
        [list format $recordFormat] [list target [dict get $record target]] \
        [list version [dict get $record version]] [list installed [dict get $record installed]]]
    if {[dict exists $record run] && [dict get $record run] ne ""} { lappend lines [list run [dict get $record run]] }
    if {[dict exists $record identity]} { lappend lines [list identity {*}[dict get $record identity]] }
    dict for {k v} [dict get $record answers] { lappend lines [list answer $k $v] }
    foreach line [split [string trimright [dict get $record product] \n] \n] { lappend lines [list product $line] }
    foreach c [dict get $record created] { lappend lines [list created {*}$c] }
    foreach p [dict get $record config] { lappend lines [list config $p] }
    return [join $lines \n]\n
}

# The lines of a record or journal as {number line ...}, comments left out.
# A line is a Tcl list; one whose words hold a newline (a file name may)
# goes on over the following lines until it is complete.
proc recordLines {text} {
    set result {}
    set buffer ""
    set n 0
    set first 0
    foreach line [split $text \n] {
        incr n
        if {$buffer eq ""} {
            if {$line eq "" || [string index $line 0] eq "#"} continue
            set first $n
            set buffer $line
        } else {
            append buffer \n $line
        }
        if {[info complete $buffer]} {
            lappend result $first $buffer
            set buffer ""
        }
    }
    if {$buffer ne ""} { lappend result $first $buffer }
    return $result
}

# The record's lines other than its entries as a dict (see recordText);
# its entries go into the set named entries. Entry lines in the text (a
# record kept whole in an older journal) go there too.
proc parseRecord {text origin entries} {
    variable recordFormat
    set record [dict create target "" version "" installed "" answers {} product "" \
        created {} config {} entries $entries]
    set product {}
    set inText 0
    foreach {n line} [recordLines $text] {
        if {[catch {lindex $line 0} kind]} { error [mc "%s line %d is damaged" $origin $n] }
        switch -- $kind {
            format {
                if {[lindex $line 1] ne $recordFormat} {
                    error [mc "%s has format %s, this installer reads %s" $origin [lindex $line 1] $recordFormat]
                }
            }
            target - version - installed - run { dict set record $kind [lindex $line 1] }
            identity { dict set record identity [lrange $line 1 2] }
            answer { dict set record answers [lindex $line 1] [lindex $line 2] }
            product { lappend product [lindex $line 1] }
            created { dict lappend record created [lrange $line 1 end] }
            config { dict lappend record config [lindex $line 1] }
            entry {
                # Older records lack the change time, device and inode.
                if {[llength $line] ni {8 11 12}} { error [mc "%s line %d is damaged" $origin $n] }
                if {!$inText} { ::qiv::entries clear $entries; set inText 1 }
                ::qiv::entries set $entries [lindex $line 1] [lrange $line 2 end]
            }
            default { error [mc "%s line %d is damaged" $origin $n] }
        }
    }
    if {[llength $product]} { dict set record product [join $product \n]\n }
    return $record
}

# The set that holds the entries of target's record once read.
proc recordSet {target} {
    return record:$target
}

# The record of the installation in target, or "" when there is none. An
# error when one is there but cannot be trusted or read.
# A record read before, target -> {id status record}: planning reads it more
# than once (the answers it was made with, what a run would be), and a large
# one costs a walk's worth. It holds while the directory pinned is the same
# and the record file's status (::qiv::record status) is the one it had when
# read: a record is only ever replaced whole, by root. Forgotten when one is
# written.
variable recordCache [dict create]

proc forgetRecords {} {
    variable recordCache [dict create]
    forgetPlanWalk
}

# A plan made for the run that follows it at once, with the run lock held
# from before it (the unattended mode sets planForRun): what the plan read
# and walked is then what the run starts from. Nothing but this process
# changes the record meanwhile, and the walk is as fresh as the run's own
# would be. planWalk: {target identity record} of the walk kept in the set
# planWalk.
variable planForRun 0
variable planWalk ""
proc keepPlanWalk {set target record} {
    variable planForRun
    variable planWalk
    forgetPlanWalk
    if {$planForRun && $::qs::locked && [pinnedId $target] ne ""} {
        ::qiv::entries rename $set planWalk
        set planWalk [list $target [pinnedId $target] $record]
    } else {
        ::qiv::entries drop $set
    }
}

# Into set: the plan's walk of target, its record into recordVar, when one
# was kept and target (pinned again) is still the directory walked; let go
# of here, to be taken once. 0 when there is none.
proc takePlanWalk {set target recordVar} {
    upvar 1 $recordVar record
    variable planWalk
    lassign $planWalk was id
    if {!$::qs::locked || $was ne $target || ![::qiv::entries exists planWalk] ||
        ![present $target] || [catch {pinTarget $target} now] || $now ne $id} {
        forgetPlanWalk
        return 0
    }
    set record [lindex $planWalk 2]
    ::qiv::entries rename planWalk $set
    forgetPlanWalk
    return 1
}

proc forgetPlanWalk {} {
    variable planWalk ""
    catch {::qiv::entries drop planWalk}
}

proc readRecord {target} {
    variable recordCache
    set path [recordPath $target]
    if {![present $target]} { return "" }
    # The directory is pinned first: a link to another installation, or one
    # on the way that the product user controls, is refused here.
    set id [pinTarget $target]
    set entries [recordSet $target]
    if {[dict exists $recordCache $target]} {
        lassign [dict get $recordCache $target] was status record
        if {$was eq $id && [::qiv::entries exists $entries] &&
            ![catch {targetRecord status $target} now] && $now eq $status} {
            return $record
        }
        dict unset recordCache $target
    }
    try {
        set text [targetRecord read $target -entries $entries -statusvar status]
    } trap {POSIX ENOENT} {} {
        return ""
    }
    set record [parseRecord $text $path $entries]
    if {[dict get $record target] ne "" && [file normalize [dict get $record target]] ne [file normalize $target]} {
        error [mc "the record %s was written for %s, not for this directory: it is not used" $path [dict get $record target]]
    }
    if {[dict exists $record identity] && [dict get $record identity] ne $id} {
        error [mc "the record %s was written for another directory (device %s, inode %s) than the one there now: the directory was replaced or copied, so the record is not used" \
            $path {*}[dict get $record identity]]
    }
    # Checked: writing the record again names the directory anew.
    set record [dict remove $record identity]
    # The status of the file read: one that replaced it since is read next time.
    dict set recordCache $target [list $id $status $record]
    return $record
}

# The token of the run that wrote a record ("" for older records).
proc recordRun {record} {
    expr {[dict exists $record run] ? [dict get $record run] : ""}
}

proc writeRecord {target record} {
    # Still the directory the run worked in.
    dict set record identity [pinnedNow $target]
    forgetRecords
    targetRecord write $target [recordText $record] -entries [dict get $record entries]
}

# The things a record says the installer created, by kind: a dict what ->
# {name id detail}.
proc createdByKind {record} {
    set result [dict create]
    foreach c [dict get $record created] {
        dict set result [lindex $c 0] [lrange $c 1 end]
    }
    return $result
}

# The journal: a dict action (install, remove) phase (running; recorded once
# the installation's record is written) run (the run's own token, also in
# the record it writes: the record's rename is the moment the run is done)
# pid started target identity (the target's {dev ino} once it is there)
# targetExisted recordExisted (a record was there before)
# recordDirExisted backup (what the run overwrites is kept in the backup
# area) answers parents (created parents) created (as in a record)
# intended (accounts the run was about to add) retire (lines of the
# installation that go once the new record is written) saved (config path
# -> {content mode uid gid}) record (a removal: 1 when the record it
# removes by is kept beside the journal) wroteComplete (0 while a step runs
# whose members are not noted yet) before and wrote (the names of the
# entry sets of what was there before and of the members the product's
# unpack programs reported).
#
# The small part is rewritten whole, crash-safely, when it changes; the
# large parts are files beside it: JOURNAL.before (the snapshot before the
# run, written once before the first change), JOURNAL.wrote (the members
# of each step, appended when the step ends) and JOURNAL.record (the record
# a removal goes by). The journal goes first when a run ends, so that they
# never lack the journal that explains them.
variable journalScalars {action phase run pid pidStart started target identity targetExisted recordExisted recordDirExisted backup record wroteComplete}
variable journalSides {before wrote record}

proc journalText {journal} {
    variable journalScalars
    set lines [list "# QIV installer journal: a run in progress; removed when it ends."]
    foreach key $journalScalars {
        lappend lines [list $key [dict get $journal $key]]
    }
    dict for {k v} [dict get $journal answers] { lappend lines [list answer $k $v] }
    foreach p [dict get $journal parents] { lappend lines [list parent $p] }
    foreach kind {created intended retire} {
        foreach c [dict get $journal $kind] { lappend lines [list $kind {*}$c] }
    }
    dict for {path s} [dict get $journal saved] { lappend lines [list saved $path {*}$s] }
    return [join $lines \n]\n
}

proc newJournal {action target} {
    dict create action $action phase running run [pid]-[clock microseconds] pid [pid] pidStart [processStart [pid]] \
        started [clock seconds] target $target identity "" targetExisted [file isdirectory $target] \
        recordExisted 0 recordDirExisted 0 backup 0 record "" wroteComplete 0 answers {} before before parents {} \
        created {} intended {} retire {} saved {} wrote wrote
}

proc parseJournal {text origin} {
    variable journalScalars
    set journal [newJournal "" ""]
    dict set journal run ""
    set inText {}
    foreach {n line} [recordLines $text] {
        if {[catch {lindex $line 0} kind]} { error [mc "%s line %d is damaged" $origin $n] }
        if {$kind in $journalScalars} {
            dict set journal $kind [lindex $line 1]
            continue
        }
        switch -- $kind {
            answer { dict set journal answers [lindex $line 1] [lindex $line 2] }
            parent { dict lappend journal parents [lindex $line 1] }
            created - intended - retire { dict lappend journal $kind [lrange $line 1 end] }
            saved { dict set journal saved [lindex $line 1] [lrange $line 2 end] }
            before - wrote {
                # An older journal held these in its own text.
                if {$kind ni $inText} { ::qiv::entries clear $kind; lappend inText $kind }
                ::qiv::entries set $kind [lindex $line 1] [lrange $line 2 end]
            }
            default { error [mc "%s line %d is damaged" $origin $n] }
        }
    }
    return $journal
}

# The journal of a run that has not ended, or "", with its sets before and
# wrote filled from the files beside it.
proc readJournal {} {
    variable journalPath
    try {
        set text [::qiv::record read $journalPath]
    } trap {POSIX ENOENT} {} {
        return ""
    }
    foreach set {before wrote} { ::qiv::entries clear $set }
    set journal [parseJournal $text $journalPath]
    foreach set {before wrote} {
        if {[file exists $journalPath.$set]} { ::qiv::entries load $set $journalPath.$set }
    }
    return $journal
}

proc writeJournal {journal} {
    variable journalPath
    # Root's alone: it holds copies of configuration files.
    ::qiv::record write $journalPath [journalText $journal] -private
}

# The snapshot before the run, beside the journal; written once, before the
# journal that names it (a stale list of members goes with it).
proc writeJournalBefore {set} {
    variable journalPath
    catch {::qiv::record remove $journalPath.wrote}
    ::qiv::entries save $set $journalPath.before -private
}

# The members a step reported (a set), appended beside the journal.
proc appendJournalWrote {set} {
    variable journalPath
    ::qiv::entries save $set $journalPath.wrote -append -private
}

# The record a removal goes by, beside the journal.
proc writeJournalRecord {record} {
    variable journalPath
    ::qiv::record write $journalPath.record [recordText $record] -private -entries [dict get $record entries]
}

# The record a removal's journal kept, as readRecord gives it.
proc journalRecord {journal} {
    variable journalPath
    set entries record:journal
    if {[dict get $journal record] eq "1"} {
        set text [::qiv::record read $journalPath.record -entries $entries]
        return [parseRecord $text $journalPath.record $entries]
    }
    # An older journal held the record itself.
    ::qiv::entries clear $entries
    parseRecord [binary decode base64 [dict get $journal record]] $journalPath $entries
}

# One run at a time on the host: the lock is taken before a run changes
# anything and held until the process ends. An error names the run that
# holds it.
proc lockRuns {} {
    variable journalPath
    variable locked
    # Held until the process ends: taken once.
    if {$locked} return
    ::qiv::runlock [file join [file dirname $journalPath] lock]
    # A record read before holds only while its file is the same (see
    # readRecord); the plan's walk was not made for this run.
    forgetPlanWalk
    variable locked 1
}

# Whether this process holds the run lock (until it ends).
variable locked 0

# The files beside the journal (journalSides), by path.
proc journalSidePaths {} {
    variable journalPath
    variable journalSides
    lmap side $journalSides { string cat $journalPath . $side }
}

proc clearJournal {} {
    variable journalPath
    ::qiv::record remove $journalPath
    foreach path [journalSidePaths] { catch {::qiv::record remove $path} }
    dropMemberLists
}

# The lists of members a repair asks its unpack programs for
# (writeMemberLists), in root's folder beside the journal: they go with the
# journal, also when the run that wrote them was killed.
proc memberListsDir {} {
    variable journalPath
    file join [file dirname $journalPath] members
}

proc dropMemberLists {} {
    catch {file delete -force [memberListsDir]}
}

# Files beside a journal that is not there: what a run killed before it
# wrote its journal, or after it removed it, left.
proc cleanJournalSides {} {
    variable journalPath
    if {[file exists $journalPath]} return
    foreach path [journalSidePaths] {
        if {[file exists $path]} { catch {::qiv::record remove $path} }
    }
    dropMemberLists
}

# Temporary files of a record or journal whose writer was killed before
# its rename; only root can write where they are.
proc recordLeftovers {path} {
    set dir [file dirname $path]
    if {![file isdirectory $dir] || [file type $dir] ne "directory"} { return {} }
    glob -nocomplain -types f -directory $dir [file tail $path].qivtmp*
}

proc cleanRecordLeftovers {path} {
    foreach tmp [recordLeftovers $path] { catch {::qiv::record remove $tmp} }
}

# When a process started, in clock ticks since boot (field 22 of its
# stat file), or "" when it is not there: with the pid, it names one process.
proc processStart {pid} {
    if {[catch {open /proc/$pid/stat r} chan]} { return "" }
    set text [read $chan]
    close $chan
    # The command name in parentheses may hold spaces: count after it.
    set rest [string range $text [string last ")" $text]+2 end]
    return [lindex $rest 19]
}

# Whether the process that wrote a journal still runs: the same pid, started
# at the same moment, and root's (a pid reused by another program, or a
# process a user started with that pid in mind, is not the run).
proc journalLive {journal} {
    set pid [dict get $journal pid]
    if {$pid eq [pid]} { return 0 }
    if {![string is integer -strict $pid] || ![file exists /proc/$pid]} { return 0 }
    set started [expr {[dict exists $journal pidStart] ? [dict get $journal pidStart] : ""}]
    if {$started eq "" || [processStart $pid] ne $started} { return 0 }
    if {[catch {file attributes /proc/$pid -owner} owner] || $owner ne "root"} { return 0 }
    return 1
}

# The directories above target that do not exist, nearest to / first.
proc missingParents {target} {
    set result {}
    set dir [file dirname [file normalize $target]]
    while {$dir ne "/" && ![file exists $dir]} {
        set result [linsert $result 0 $dir]
        set dir [file dirname $dir]
    }
    return $result
}

}
