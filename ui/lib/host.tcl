# Facts about the host, through the installer commands. A command that fails
# counts as "not known", never as an error of the installer.

namespace eval qs {

proc whoRuns {} {
    if {[catch {get_name_user} name]} { return "" }
    return $name
}

proc isRoot {} { expr {[whoRuns] eq "root"} }

# {exists home group} of a user.
proc userInfo {user} {
    if {[catch {user_exists $user} r]} { return {0 "" ""} }
    if {[string index $r 0] ne "1"} { return {0 "" ""} }
    if {[regexp {^1 (.*) (\S*)$} $r -> home group]} {
        return [list 1 $home $group]
    }
    return [list 1 "" ""]
}

proc groupExists {group} {
    if {[catch {group_exists $group} r]} { return 0 }
    expr {$r eq "1"}
}

# Free megabytes at a path, or "" when it could not be measured. A path that
# does not exist yet is measured at its nearest existing parent.
proc freeMegabytes {path} {
    set probe [file normalize $path]
    while {$probe ne "/" && ![file isdirectory $probe]} { set probe [file dirname $probe] }
    if {[catch {checkdisk $probe} r] || ![string is integer -strict $r]} { return "" }
    return $r
}

# The first "name/proto" that a services file gives a port, "" when none.
proc serviceOfPort {port {services /etc/services}} {
    if {[catch {open $services r} chan]} { return "" }
    set found ""
    while {[gets $chan line] >= 0} {
        set line [string trim [lindex [split $line #] 0]]
        if {[regexp {^(\S+)\s+(\d+)/(\S+)} $line -> name p proto] && $p == $port} {
            set found "$name/$proto"
            break
        }
    }
    close $chan
    return $found
}

}
