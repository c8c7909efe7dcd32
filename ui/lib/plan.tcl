# What an installation would do on this host, without doing it: the
# accounts, the services line and the directory as the installer commands
# would make them, the components against the free space; and whether the
# same product was installed here before with the same choice.

package require msgcat

namespace eval qs {
    namespace import ::msgcat::mc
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
# free and needed megabytes, and whether anything would change at all.
# Errors when the installer would refuse.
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
    if {$kind ne "current" || [llength $changes]} {
        set c [dict create what components names $ans(components) \
            megabytes [neededMegabytes $ans(components)] kind $kind]
        if {$kind in {repair upgrade change}} {
            set record [dict get $k record]
            dict set c installed_version [dict get $record version]
            dict set c installed_components [dict get $record answers components]
        }
        if {$kind eq "repair"} { dict set c damaged [dict get $k damaged] }
        lappend changes $c
    }
    dict create changes $changes accounts $a free [freeMegabytes $ans(target)] \
        needed [neededMegabytes $ans(components)] kind $kind
}

# The plan for people, one line per change.
proc planLines {plan} {
    set lines {}
    foreach c [dict get $plan changes] {
        switch -- [dict get $c what] {
            group { lappend lines [mc "Add group %s with gid %s." [dict get $c name] [dict get $c gid]] }
            user {
                lappend lines [mc "Add user %s with uid %s, home %s." [dict get $c name] [dict get $c uid] [dict get $c home]]
            }
            service { lappend lines [mc "Add to /etc/services: %s" [dict get $c line]] }
            directory {
                lappend lines [mc "Create %s, owner %s, mode %s." [dict get $c path] [dict get $c owner] [dict get $c mode]]
            }
            components {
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
            }
        }
    }
    if {![llength $lines]} { lappend lines [mc "Nothing to do: this product is installed here with these answers."] }
    return $lines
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
    json::obj status [json::str $status] kind [json::strOrNull $kind] changes [json::arr $changes] \
        free_megabytes [json::num [expr {$plan eq "" ? "" : [dict get $plan free]}]] \
        reason [json::strOrNull $reason] warnings [json::strs $::qs::warned]
}

}
