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
# does not exist yet is measured at its nearest existing parent. Measured in
# the process (::qiv::freespace, statvfs); a stand-in procedure for
# checkdisk (the suites' way of making a disk full) is asked instead, as is
# checkdisk where ::qiv::freespace is missing.
proc freeMegabytes {path} {
    set probe [file normalize $path]
    while {$probe ne "/" && ![file isdirectory $probe]} { set probe [file dirname $probe] }
    if {[info commands ::qiv::freespace] ne "" && [info procs ::checkdisk] eq ""} {
        if {[catch {::qiv::freespace $probe} r]} { return "" }
        return $r
    }
    if {[catch {checkdisk $probe} r] || ![string is integer -strict $r]} { return "" }
    return $r
}

# The first "name/proto" that a services file gives a port, "" when none.
proc serviceOfPort {port {services /etc/services}} {
    set first [lindex [servicesOfPort $port $services] 0]
    if {$first eq ""} { return "" }
    return [lindex $first 0]/[lindex $first 1]
}

# Every registration of a port in a services file, in file order: a list of
# {name proto aliases}. Any protocol counts, as it does for install.
proc servicesOfPort {port {services /etc/services}} {
    if {[scan $port %d want] != 1 || [catch {open $services r} chan]} { return {} }
    set found {}
    while {[gets $chan line] >= 0} {
        set line [string trim [lindex [split $line #] 0]]
        if {[regexp {^(\S+)\s+0*(\d+)/(\S+)\s*(.*)$} $line -> name p proto aliases]
                && [scan $p %d] == $want} {
            lappend found [list $name $proto [regexp -all -inline {\S+} $aliases]]
        }
    }
    close $chan
    return $found
}

# The TCP ports on which a socket listens (state 0A) in the kernel's tables,
# sorted; a table that cannot be read counts as empty.
proc listeningPorts {{tables {/proc/net/tcp /proc/net/tcp6}}} {
    set ports {}
    foreach table $tables {
        if {[catch {open $table r} chan]} continue
        while {[gets $chan line] >= 0} {
            set f [regexp -all -inline {\S+} $line]
            if {[lindex $f 3] ne "0A" || ![regexp {:([0-9A-Fa-f]{4})$} [lindex $f 1] -> hex]} continue
            lappend ports [scan $hex %x]
        }
        close $chan
    }
    lsort -integer -unique $ports
}

# The account database entry of a user (a dict name uid gid home shell) or
# a group (a dict name gid), "" when there is none. The host's name service
# is asked in the process (::qiv::account, so every source it has counts);
# with file (or without that command), the file is read: by default
# /etc/passwd or /etc/group.
proc accountEntry {kind name {file ""}} {
    set db [dict get {user passwd group group} $kind]
    if {$file eq "" && [info commands ::qiv::account] ne ""} {
        if {[catch {::qiv::account $kind $name} entry]} { return "" }
        return $entry
    }
    if {$file eq ""} { set file /etc/$db }
    set line ""
    if {[catch {open $file r} chan]} { return "" }
    while {[gets $chan l] >= 0} {
        if {[lindex [split $l :] 0] eq $name} { set line $l; break }
    }
    close $chan
    set f [split $line :]
    if {$line eq "" || [lindex $f 0] ne $name} { return "" }
    if {$kind eq "group"} { return [dict create name $name gid [lindex $f 2]] }
    # An empty shell field means /bin/sh (passwd(5)).
    set shell [lindex $f 6]
    if {$shell eq ""} { set shell /bin/sh }
    dict create name $name uid [lindex $f 2] gid [lindex $f 3] home [lindex $f 5] shell $shell
}

# A number from login.defs (UID_MIN, GID_MIN), or default when the file
# does not set it.
proc loginDef {key default {file /etc/login.defs}} {
    if {[catch {open $file r} chan]} { return $default }
    set value $default
    while {[gets $chan line] >= 0} {
        if {[regexp {^\s*(\S+)\s+(\d+)\s*$} $line -> k v] && $k eq $key} { set value [scan $v %d] }
    }
    close $chan
    return $value
}

# The Debian package that provides a login shell at path, "" when none is
# known.
proc shellPackage {path} {
    variable shellPackages
    foreach prefix {"" /usr} {
        foreach {tail package} $shellPackages {
            if {$path eq "$prefix/bin/$tail"} { return $package }
        }
    }
    return ""
}

}

namespace eval qs {
    # Login shells by their name in /bin (and /usr/bin), and the Debian
    # package of each.
    variable shellPackages {csh csh bsd-csh csh tcsh tcsh ksh ksh ksh93 ksh mksh mksh
                            zsh zsh bash bash dash dash sh dash fish fish}
}
