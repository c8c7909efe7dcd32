# What an installation would do on this host, without doing it: the
# accounts, the services line and the directory as the installer commands
# would make them, the components against the free space; and whether the
# same product was installed here before with the same choice.

package require msgcat

namespace eval qs {
    namespace import ::msgcat::mc
    # What the last refusal was about: a dict field, problems (see noteRefusal).
    variable refusal {}
}

namespace eval qs {

# The words for ::qiv::plan and ::qiv::install: the ids asked for, then
# user, group, directory and port.
proc accountWords {} {
    variable ans
    set words {}
    if {$ans(uid) ne ""} { lappend words -uid $ans(uid) }
    if {$ans(gid) ne ""} { lappend words -gid $ans(gid) }
    if {$ans(shell) ne ""} { lappend words -shell $ans(shell) }
    lappend words $ans(user) $ans(group) $ans(target) $ans(port)
}

# The accounts part of the plan (a dict, see ::qiv::plan); an error with
# the reason when the installer would refuse.
proc accountPlan {} {
    ::qiv::plan {*}[accountWords]
}

# What the product and the choice are: a text that changes when either
# does, kept in the installation's record. The archives count by size and time (reading them all would cost
# as much as a small install); the manifest by its content.
proc productState {} {
    variable ans
    variable product
    set manifest [file join $product MANIFEST]
    set chan [open $manifest rb]
    set lines [list "components [lsort $ans(components)]" "sa_unpack_only $ans(sa_unpack_only)" \
        [string trimright [read $chan] \n]]
    close $chan
    foreach c [lsort $ans(components)] {
        foreach a [archives $c] {
            set path [file join $product [lindex $a 0]]
            lappend lines "[file tail $path] [file size $path] [file mtime $path]"
        }
    }
    return [join $lines \n]\n
}

# The plan as a list of changes, each a dict with "what" and its facts, the
# free and needed megabytes, and whether anything would change at all;
# beside them every host item the run touches or leaves (items), the
# entries the components unpack (files), the versions and whether an
# unfinished run waits in the journal. Errors when the installer would
# refuse.
proc planChanges {} {
    variable ans
    set a [accountPlan]
    set changes {}
    if {[dict get $a group_action] eq "add"} {
        lappend changes [dict create what group name $ans(group) gid [dict get $a gid] \
            line [string trimright [dict get $a group_line] \n]]
    }
    if {[dict get $a user_action] eq "add"} {
        lappend changes [dict create what user name $ans(user) uid [dict get $a uid] gid [dict get $a gid] \
            home $ans(target) line [string trimright [dict get $a user_line] \n]]
    }
    if {[dict get $a service_action] eq "add"} {
        lappend changes [dict create what service port $ans(port) \
            line [string trimright [dict get $a service_line] \n]]
    }
    if {[dict get $a directory_action] eq "create"} {
        lappend changes [dict create what directory path [dict get $a directory] \
            owner $ans(user):$ans(group) mode [dict get $a mode]]
    }
    set k [installKind]
    set kind [dict get $k kind]
    set record [dict get $k record]
    if {$kind ne "current" || [llength $changes]} {
        set c [dict create what components names $ans(components) \
            megabytes [neededMegabytes $ans(components)] kind $kind]
        if {$kind in {repair upgrade change}} {
            dict set c installed_version [dict get $record version]
            dict set c version $::qs::productVersion
            dict set c installed_components [dict get $record answers components]
        }
        if {$kind eq "repair"} { dict set c damaged [dict get $k damaged] }
        lappend changes $c
    }
    dict create changes $changes accounts $a free [freeMegabytes $ans(target)] \
        needed [neededMegabytes $ans(components)] kind $kind \
        items [planItems $a $record] files [entryCount $ans(components)] \
        version $::qs::productVersion \
        installed_version [expr {$record eq "" ? "" : [dict get $record version]}] \
        unfinished [unfinishedThere]
}

# Whether a journal of an unfinished run is there (the run recovers it
# first); one that cannot be read counts when the file is there.
proc unfinishedThere {} {
    if {[catch readJournal journal]} { return [file exists $::qs::journalPath] }
    expr {$journal ne ""}
}

# The line of an account file that names name, "" when none.
proc fileLine {file name} {
    if {[catch {open $file r} chan]} { return "" }
    set found ""
    while {[gets $chan line] >= 0} {
        if {[lindex [split $line :] 0] eq $name} { set found $line; break }
    }
    close $chan
    return $found
}

# The lines of /etc/services as they are.
proc servicesText {} {
    if {[catch {open /etc/services r} chan]} { return {} }
    set lines [split [read $chan] \n]
    close $chan
    return $lines
}

# The first line of /etc/services that registers port, "" when none.
proc serviceLineOf {port} {
    if {[scan $port %d want] != 1} { return "" }
    foreach line [servicesText] {
        set l [string trim [lindex [split $line #] 0]]
        if {[regexp {^\S+\s+0*(\d+)/} $l -> p] && [scan $p %d] == $want} { return $line }
    }
    return ""
}

# Every host item a run with the answers in force adds or leaves, from the
# accounts dict a (see ::qiv::plan) and the installation's record (or ""):
# a list of dicts, each with what (group, user, service, parent,
# directory), action (add, keep, replace, remove, create) and its facts.
# A services line of an earlier port that the installation made goes once
# the run is recorded (see finishInstall): it is replaced, or removed.
proc planItems {a record} {
    variable ans
    set items {}
    foreach {what file idKey} {group /etc/group gid user /etc/passwd uid} {
        set item [dict create what $what name [dict get $a $what] id [dict get $a $idKey]]
        if {[dict get $a ${what}_action] eq "add"} {
            dict set item action add
            dict set item line [string trimright [dict get $a ${what}_line] \n]
        } else {
            dict set item action keep
            dict set item line [fileLine $file [dict get $a $what]]
            if {$what eq "user" && [set e [accountEntry user $ans(user)]] ne ""} {
                dict set item id [dict get $e uid]
            } elseif {$what eq "group" && [set e [accountEntry group $ans(group)]] ne ""} {
                dict set item id [dict get $e gid]
            }
        }
        if {$what eq "user"} {
            dict set item home [expr {[dict get $item action] eq "add" ? $ans(target) : [lindex [userInfo $ans(user)] 1]}]
        }
        lappend items $item
    }
    set service [dict create what service port [dict get $a port]]
    if {[dict get $a service_action] eq "add"} {
        dict set service action add
        dict set service line [string trimright [dict get $a service_line] \n]
    } else {
        dict set service action keep
        dict set service line [serviceLineOf [dict get $a port]]
    }
    set retired {}
    if {$record ne ""} {
        set lines [servicesText]
        foreach c [dict get $record created] {
            lassign $c what port - line
            if {$what ne "service" || $port == [dict get $a port]} continue
            # Only a line exactly as the installation wrote it goes.
            if {$line in $lines} { lappend retired [dict create what service action remove port $port line $line] }
        }
    }
    if {[llength $retired] && [dict get $service action] eq "add"} {
        set old [lindex $retired 0]
        set retired [lrange $retired 1 end]
        dict set service action replace
        dict set service old_port [dict get $old port]
        dict set service old_line [dict get $old line]
    }
    lappend items $service {*}$retired
    foreach p [missingParents $ans(target)] {
        lappend items [dict create what parent action create path $p]
    }
    lappend items [dict create what directory path [dict get $a directory] \
        action [expr {[dict get $a directory_action] eq "create" ? "create" : "keep"}] \
        owner $ans(user):$ans(group) mode [dict get $a mode]]
    return $items
}

# One line for people for a host item of a plan.
proc itemLine {item} {
    set action [dict get $item action]
    switch -- [dict get $item what]/$action {
        group/add {
            return [mc "Add group %s with gid %s." [dict get $item name] [dict get $item id]]
        }
        group/keep {
            return [mc "Keep group %s (gid %s) as it is: %s" [dict get $item name] [dict get $item id] [dict get $item line]]
        }
        user/add {
            return [mc "Add user %s with uid %s, home %s." [dict get $item name] [dict get $item id] [dict get $item home]]
        }
        user/keep {
            return [mc "Keep user %s (uid %s) as it is: %s" [dict get $item name] [dict get $item id] [dict get $item line]]
        }
        service/add { return [mc "Add to /etc/services: %s" [dict get $item line]] }
        service/keep { return [mc "Keep in /etc/services: %s" [dict get $item line]] }
        service/replace {
            return [mc "Replace in /etc/services the line of the earlier port %s (%s) with: %s" \
                [dict get $item old_port] [dict get $item old_line] [dict get $item line]]
        }
        service/remove {
            return [mc "Remove from /etc/services the line of the earlier port %s: %s" [dict get $item port] [dict get $item line]]
        }
        parent/create { return [mc "Create the parent directory %s." [dict get $item path]] }
        directory/create {
            return [mc "Create %s, owner %s, mode %s." [dict get $item path] [dict get $item owner] [dict get $item mode]]
        }
        directory/keep {
            return [mc "Use the existing directory %s, owner %s, mode %s." [dict get $item path] [dict get $item owner] [dict get $item mode]]
        }
    }
}

# The exact account line an item adds, shown under its line; "" when none.
proc itemDetail {item} {
    if {[dict get $item what] in {group user} && [dict get $item action] eq "add"} { return [dict get $item line] }
    return ""
}

# The lines of a plan's components change for people.
proc componentsLines {plan c} {
    set lines {}
    set free [expr {[dict get $plan free] eq "" ? "?" : [dict get $plan free]}]
    set names [join [componentNames [dict get $c names]] ", "]
    switch -- [dict get $c kind] {
        repair {
            set damaged [dict get $c damaged]
            lappend lines [mc "Repair the installation of %s: %s files missing or changed (%s) are put back." \
                $names [llength $damaged] [join [someOf $damaged 5] ", "]]
        }
        upgrade {
            lappend lines [mc "Upgrade QIV %s to %s: %s; files the new version no longer ships are removed." \
                [dict get $c installed_version] $::qs::productVersion $names]
        }
        change {
            lappend lines [mc "Change the installation from %s to %s; files of components left out are removed." \
                [join [componentNames [dict get $c installed_components]] ", "] $names]
        }
        over {
            lappend lines [mc "Install %s among files already in the directory (they stay): %s MB needed, %s MB free." \
                $names [dict get $c megabytes] $free]
        }
        default {
            lappend lines [mc "Install %s: %s MB needed, %s MB free." $names [dict get $c megabytes] $free]
        }
    }
    if {[dict get $c kind] in {repair upgrade change}} {
        lappend lines [mc "Configuration files you edited are kept; the new versions go beside them as NAME.new."]
    }
    return $lines
}

# The run's kind once planned: what its confirmation button and question
# say (install, repair, change, upgrade).
proc planVerb {plan} {
    switch -- [dict get $plan kind] {
        repair - current { return repair }
        change { return change }
        upgrade { return upgrade }
        default { return install }
    }
}

# The plan for people: every host item (an account line added under its
# line), then the components and the count of the entries they unpack;
# with nothing to change, the last line says so.
proc planLines {plan} {
    set lines {}
    foreach item [dict get $plan items] {
        lappend lines [itemLine $item]
        if {[set detail [itemDetail $item]] ne ""} { lappend lines "    $detail" }
    }
    set changed 0
    foreach c [dict get $plan changes] {
        if {[dict get $c what] ne "components"} { set changed 1; continue }
        set changed 1
        lappend lines {*}[componentsLines $plan $c]
        if {[dict get $c kind] ne "repair"} {
            lappend lines [mc "%s files and directories are unpacked." [dict get $plan files]]
        }
    }
    if {[dict get $plan unfinished]} {
        lappend lines [mc "An unfinished earlier run is in the journal: the run recovers it first."]
    }
    if {!$changed} { lappend lines [mc "Nothing to do: this product is installed here with these answers."] }
    return $lines
}

# The host items of a plan as JSON: accounts, services lines, directories.
proc itemsJson {items} {
    set out [dict create accounts {} services {} directories {}]
    foreach item $items {
        set pairs {}
        dict for {k v} $item {
            switch -- $k {
                what {
                    switch -- $v {
                        parent - directory { lappend pairs role [json::str [expr {$v eq "parent" ? "parent" : "target"}]] }
                        service {}
                        default { lappend pairs $k [json::str $v] }
                    }
                }
                id - port - old_port { lappend pairs $k [json::num $v] }
                default { lappend pairs $k [json::str $v] }
            }
        }
        set key [dict get {group accounts user accounts service services parent directories directory directories} [dict get $item what]]
        dict lappend out $key [json::obj {*}$pairs]
    }
    return $out
}

# What a refusal says in JSON beyond its reason: the field to change
# (null when no answer is at fault) and every blocking problem.
proc refusalJson {} {
    variable refusal
    set field [expr {[dict exists $refusal field] ? [dict get $refusal field] : ""}]
    set problems [expr {[dict exists $refusal problems] ? [dict get $refusal problems] : {}}]
    list field [json::strOrNull $field] problems [json::arr [lmap p $problems {
        lassign $p f level text
        json::obj field [json::str $f] level [json::str $level] text [json::str $text]
    }]]
}

# The field an answers-file user changes for a problem {field level text}:
# an existing account that needs the admin's word, and a bad
# force_existing, are force_existing's.
proc problemField {p} {
    lassign $p field level text
    if {$level eq "confirm" || $text eq [mc "force_existing must be yes or no."]} { return force_existing }
    return $field
}

# Notes what a refusal is about, for its JSON line: field, and the blocking
# problems {field level text} (their fields as problemField gives them).
proc noteRefusal {field problems} {
    variable refusal [dict create field $field \
        problems [lmap p $problems { lreplace $p 0 0 [problemField $p] }]]
}

# The plan as one JSON line; status: would-install, nothing-to-do or refused;
# warnings: those of the checks (see unattended).
proc planJson {status plan reason} {
    set changes {}
    if {$plan ne ""} {
        foreach c [dict get $plan changes] {
            set pairs {}
            dict for {k v} $c {
                switch -- $k {
                    gid - uid - port - megabytes { lappend pairs $k [json::num $v] }
                    names - damaged - installed_components { lappend pairs $k [json::strs $v] }
                    default { lappend pairs $k [json::str $v] }
                }
            }
            lappend changes [json::obj {*}$pairs]
        }
    }
    set kind [expr {$plan eq "" ? "" : [dict get $plan kind]}]
    set items [itemsJson [expr {$plan eq "" ? {} : [dict get $plan items]}]]
    set extra [list version [json::strOrNull $::qs::productVersion] \
        installed_version [json::strOrNull [expr {$plan eq "" ? "" : [dict get $plan installed_version]}]] \
        accounts [json::arr [dict get $items accounts]] services [json::arr [dict get $items services]] \
        directories [json::arr [dict get $items directories]] \
        files [json::num [expr {$plan eq "" ? "" : [dict get $plan files]}]] \
        unfinished [expr {($plan eq "" ? [unfinishedThere] : [dict get $plan unfinished]) ? "true" : "false"}]]
    if {$status eq "refused"} { lappend extra {*}[refusalJson] }
    json::obj status [json::str $status] kind [json::strOrNull $kind] changes [json::arr $changes] \
        free_megabytes [json::num [expr {$plan eq "" ? "" : [dict get $plan free]}]] \
        reason [json::strOrNull $reason] warnings [json::strs $::qs::warned] {*}$extra
}

}

namespace eval qs {

# A removal's plan for people: the entries that go, each directory, account
# and services line as the removal would treat it, and what stays.
# p: see removalPlan; host: see removalHostPlan.
proc removalPlanLines {target p host} {
    if {[dict get $p status] eq "absent"} {
        return [list [mc "Nothing to remove: no installation is recorded in %s." $target]]
    }
    set lines [list [mc "Remove %s files and directories installed in %s." [dict get $p remove] $target]]
    lappend lines [mc "%s of them are files and links." [dict get $host files]]
    foreach d [dict get $host directories] {
        lassign $d path role action
        lappend lines [expr {$action eq "remove" ? [mc "Remove the directory %s (the installer made it)." $path]
                                                 : [mc "Keep the directory %s: something stays in it." $path]}]
    }
    foreach c [dict get $host go] {
        lassign $c what name id line
        switch -- $what {
            group { lappend lines [mc "Remove group %s (gid %s): %s" $name $id $line] }
            user { lappend lines [mc "Remove user %s (uid %s): %s" $name $id $line] }
            service { lappend lines [mc "Remove from /etc/services: %s" $line] }
        }
    }
    foreach k [dict get $host keptAccounts] { lappend lines [mc "Keep %s" [join $k ": "]] }
    set keep [lmap k [dict get $p keep] {string cat [file join $target [lindex $k 0]] ": " [lindex $k 1]}]
    foreach k [someOf $keep] { lappend lines [mc "Keep %s" $k] }
    if {[unfinishedThere]} {
        lappend lines [mc "An unfinished earlier run is in the journal: the run recovers it first."]
    }
    return $lines
}

# A removal's plan as one JSON line: status (absent, would-remove), target,
# remove (entries), kept; the files among them, the directories, accounts
# and services lines with what happens to each, an unfinished run.
proc removalJson {target p host} {
    set keep [lmap k [dict get $p keep] {string cat [file join $target [lindex $k 0]] ": " [lindex $k 1]}]
    set dirs [lmap d [dict get $host directories] {
        lassign $d path role action
        json::obj path [json::str $path] role [json::str $role] action [json::str $action]
    }]
    set accounts {}
    set services {}
    foreach c [dict get $host go] {
        lassign $c what name id line
        if {$what eq "service"} {
            lappend services [json::obj action [json::str remove] port [json::num $name] line [json::str $line]]
        } else {
            lappend accounts [json::obj what [json::str $what] name [json::str $name] id [json::num $id] \
                action [json::str remove] line [json::str $line]]
        }
    }
    foreach k [dict get $host keptAccounts] {
        lassign $k thing why
        lassign $thing what name
        lappend accounts [json::obj what [json::str $what] name [json::str $name] action [json::str keep] \
            reason [json::str $why]]
    }
    set record [dict get $p record]
    json::obj status [json::str [dict get $p status]] target [json::str $target] \
        remove [json::num [dict get $p remove]] kept [json::strs $keep] \
        files [json::num [dict get $host files]] directories [json::arr $dirs] \
        accounts [json::arr $accounts] services [json::arr $services] \
        installed_version [json::strOrNull [expr {$record eq "" ? "" : [dict get $record version]}]] \
        unfinished [expr {[unfinishedThere] ? "true" : "false"}]
}

}
