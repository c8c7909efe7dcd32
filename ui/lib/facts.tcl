# What the installer says of the answers and of the host, once, for the
# wizard's pages and the text mode alike: each proc returns texts or values
# (nothing here draws or prints). How a mode shows them is its own affair;
# what it shows comes from here.
#
#   qs::locationIntro, qs::accountsIntro   the explanation above the questions
#   qs::locationFacts TARGET     the directory's problem, the space rows and the
#                                verdict on the space
#   qs::accountFact KIND VALUE   what the host has of a user, group, port or
#                                login shell answer
#   qs::componentShares LIST     the megabytes of each component, adding up
#   qs::componentSizes LIST      the size text beside every component
#   qs::summaryLines ?PLAN?      the summary of what a run does
#   qs::installedRows R          the facts of a finished installation
#   qs::maintenanceIntro RECORD, qs::maintenanceChoices
#                                what is said over an installation
#
# The facts of what install makes (the directory's mode, the product shell,
# the render manager's service name) are the variables of checks.tcl.

package require msgcat

namespace eval qs {
    namespace import ::msgcat::mc
}

namespace eval qs {

# A text begun with a capital, as a sentence on its own.
proc sentence {text} {
    return [string toupper [string index $text 0]][string range $text 1 end]
}

proc locationIntro {} {
    variable directoryMode
    return [mc "Install QIV into this directory. It is created when missing, becomes the product user's home directory when that user is new, and is given to the product user and group with mode %s." $directoryMode]
}

proc accountsIntro {} {
    return [mc "The product runs as its own user and group, and its render manager listens on a TCP port registered in /etc/services. What exists already is left as it is."]
}

# The location's measure of target, for the components in force: a dict
#   problem  why the directory cannot be used ("" when it can)
#   free     the free megabytes ("" when unknown or not measured)
#   rows     {label value ...}: the free space ("-" with a problem) and the
#            space needed
#   level    the verdict's: good, warning (the install may go on) or error;
#            "" with a problem
#   verdict  a sentence; "" with a problem
# The space's verdict is the checks' own (see spaceProblem, spaceWarning).
proc locationFacts {target} {
    variable ans
    set need [neededMegabytes $ans(components)]
    set needed [mc "%s MB for %s" $need [join [componentNames $ans(components)] {, }]]
    set problem [checkTarget $target]
    if {$problem ne ""} {
        return [dict create problem $problem free "" rows [list [mc "Free space:"] - [mc "Needed:"] $needed] \
            level "" verdict ""]
    }
    set free [freeMegabytes $target]
    set rows [list [mc "Free space:"] [expr {$free eq "" ? [mc "unknown"] : [mc "%s MB" $free]}] \
        [mc "Needed:"] $needed]
    if {[set text [spaceProblem $free $target]] ne ""} {
        set level error
    } elseif {[set text [spaceWarning $free $target]] ne ""} {
        set level warning
    } else {
        set level good
        if {[file isdirectory $target] && [llength [glob -nocomplain -directory $target *]]} {
            set text [mc "Enough space. The directory exists and is not empty: files of the same name are replaced."]
        } else {
            set text [mc "Enough space."]
        }
    }
    dict create problem "" free $free rows $rows level $level verdict [sentence $text]
}

# What the host has of an account answer, for the line under its field or
# question: kind is user, group, port or shell (the login shell asked for,
# "" for the product's own). "" for a name or port the checks refuse: their
# problem is said instead. The group's line names the owner with the user
# in force.
proc accountFact {kind value} {
    variable ans
    set t $ans(target)
    switch -- $kind {
        user {
            if {[checkName user $value] ne ""} { return "" }
            lassign [userInfo $value] exists home ugroup
            if {$exists} {
                return [mc "Exists: home %s, primary group %s. Its entry stays as it is." $home $ugroup]
            }
            return [mc "Will be created, with home directory %s." $t]
        }
        group {
            if {[checkName group $value] ne ""} { return "" }
            set owner $ans(user):$value
            if {[groupExists $value]} {
                return [mc "Exists. %s will belong to %s." $t $owner]
            }
            return [mc "Will be created. %s will belong to %s." $t $owner]
        }
        port {
            if {[checkPort $value] ne ""} { return "" }
            set service [serviceOfPort $value]
            if {$service ne ""} {
                return [mc "Already registered as %s: /etc/services is left as it is." $service]
            }
            variable ourService
            return [mc "Free: \"%s %s/tcp\" will be added to /etc/services." $ourService $value]
        }
        shell {
            if {$value eq ""} {
                variable productShell
                return [mc "Empty: a new user gets %s." $productShell]
            }
            return [mc "A new user gets %s; an existing user keeps its own." $value]
        }
        default { error "unknown account fact \"$kind\": must be user, group, port or shell" }
    }
}

# The megabytes of each of some components, as shown beside them: summed
# before rounding, so that they add up to the total the checks ask for (the
# sum's kilobytes rounded up); the megabytes left over by rounding each one
# down go to those with the largest remainders. A dict component -> MB.
proc componentShares {components} {
    set kbs {}
    set total 0
    foreach c $components {
        set kb 0
        foreach a [archives $c] { incr kb [lindex $a 2] }
        dict set kbs $c $kb
        incr total $kb
    }
    set left [expr {($total + 1023) / 1024}]
    set out {}
    set remainders {}
    dict for {c kb} $kbs {
        dict set out $c [expr {$kb / 1024}]
        incr left [expr {-($kb / 1024)}]
        lappend remainders [list $c [expr {$kb % 1024}]]
    }
    foreach r [lsort -integer -decreasing -index 1 $remainders] {
        if {$left <= 0} break
        if {[lindex $r 1] == 0} continue
        dict incr out [lindex $r 0]
        incr left -1
    }
    return $out
}

# The size said beside every component of the product's list, for a
# choice: a chosen one its share of the total (so that the sizes add up to
# it), another one alone, one the product lacks that it is not there. A
# dict component -> text.
proc componentSizes {chosen} {
    variable allComponents
    set available [availableComponents]
    set shares [componentShares [lmap c $chosen {if {$c ni $available} continue; set c}]]
    set out {}
    foreach c $allComponents {
        if {$c ni $available} {
            dict set out $c [mc "not in this product"]
            continue
        }
        set mb [expr {[dict exists $shares $c] ? [dict get $shares $c] : [neededMegabytes [list $c]]}]
        dict set out $c [mc "%s MB, %s files" $mb [entryCount [list $c]]]
    }
    return $out
}

# {line tag ...} of the summary, from the plan (see planChanges; planned
# anew when not given): every account, services line and directory with
# what the run does to it, the components with their files and size, what
# a repair, change or upgrade does, the log. tag is head for a heading, ""
# for a line under it.
proc summaryLines {{plan ""}} {
    variable ans
    variable ourService
    if {$plan eq "" && [catch planChanges plan]} {
        return [list [mc "Refused: %s" $plan] head]
    }
    set t $ans(target)
    set lines [list [mc "Accounts"] head]
    foreach item [dict get $plan items] {
        set action [dict get $item action]
        switch -- [dict get $item what]/$action {
            group/add { lappend lines "   [mc "Create the group %s." [dict get $item name]]" {} }
            group/keep { lappend lines "   [mc "Use the existing group %s." [dict get $item name]]" {} }
            user/add {
                lappend lines "   [mc "Create the user %s, with home directory %s." [dict get $item name] $t]" {}
            }
            user/keep {
                lappend lines "   [mc "Use the existing user %s (home %s)." [dict get $item name] [dict get $item home]]" {}
            }
            service/add {
                lappend lines "   [mc "Register port %s/tcp as %s in /etc/services." [dict get $item port] $ourService]" {}
            }
            service/keep {
                lappend lines "   [mc "Port %s is registered already (%s)." [dict get $item port] [serviceOfPort [dict get $item port]]]" {}
            }
            service/replace - service/remove { lappend lines "   [itemLine $item]" {} }
            parent/create - directory/create - directory/keep {
                if {[lindex $lines end-1] ne [mc "Directory"]} { lappend lines [mc "Directory"] head }
                lappend lines "   [itemLine $item]" {}
            }
        }
        # The exact line an account or services line is written or kept as.
        if {[dict get $item what] in {group user service} && [dict get $item line] ne ""} {
            lappend lines "      [dict get $item line]" {}
        }
    }
    lappend lines [mc "Components"] head
    variable componentTitle
    set shares [componentShares $ans(components)]
    foreach c $ans(components) {
        lappend lines "   [mc "%s: %s files, %s MB" $componentTitle($c) [entryCount [list $c]] [dict get $shares $c]]" {}
    }
    foreach c [dict get $plan changes] {
        if {[dict get $c what] ne "components" || [dict get $c kind] in {new over}} continue
        foreach line [componentsLines $plan $c] { lappend lines "   $line" {} }
    }
    if {![llength [dict get $plan changes]]} {
        lappend lines "   [mc "Nothing to do: this product is installed here with these answers."]" {}
    }
    if {"core" in $ans(components) || "sa" in $ans(components)} {
        lappend lines "   [mc "Environment file %s" $t/qiv.env]" {}
    }
    if {[dict get $plan unfinished]} {
        lappend lines "   [mc "An unfinished earlier run is in the journal: the run recovers it first."]" {}
    }
    variable logPath
    lappend lines [mc "Log"] head "   $logPath" {}
    return $lines
}

# {label value ...} of an installation that finished with the outcome r
# (see runOutcome): where, what, the owner and mode, what a change or an
# upgrade took out, the log.
proc installedRows {r} {
    variable ans
    variable directoryMode
    variable logPath
    set obsoleteRemoved [dict get $r obsolete]
    set rows [list [mc "Installed in:"] $ans(target) \
        [mc "Components:"] [join [componentNames $ans(components)] ", "] \
        [mc "Owner:"] [mc "%s, mode %s" $ans(user):$ans(group) $directoryMode]]
    if {$obsoleteRemoved} {
        # A change takes out the components the admin left out; an upgrade
        # what the new version no longer ships.
        lappend rows [mc "Removed:"] [expr {[dict get $r kind] eq "change"
            ? [mc "%s files of the components left out" $obsoleteRemoved]
            : [mc "%s files the product no longer ships" $obsoleteRemoved]}]
    }
    lappend rows [mc "Install log:"] $logPath
}

# What is said over an installation (its record, see readRecord) in the
# target in force, before the choice.
proc maintenanceIntro {record} {
    variable ans
    return [mc "QIV %s is installed in %s (%s, installed %s). What do you want to do?" \
        [dict get $record version] $ans(target) \
        [join [componentNames [dict get $record answers components]] ", "] [dict get $record installed]]
}

# The choices over an installation, in order: a dict choice -> text ("&"
# before the letter a window underlines, see qs::gui::setText).
proc maintenanceChoices {} {
    dict create \
        repair [mc "&Repair: put back files that are missing or changed, keep your settings"] \
        change [mc "C&hange components: add or remove parts of QIV"] \
        remove [mc "Re&move: take QIV off this computer"]
}

}
