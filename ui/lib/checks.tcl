# Checks of the answers, before anything is installed. Each returns "" or
# what is wrong, in a sentence for the user.

package require msgcat

namespace eval qs {
    namespace import ::msgcat::mc
    # Directories that must never become the product's home.
    variable systemDirs {/ /bin /boot /dev /etc /home /lib /lib64 /opt /proc /root /run
                         /sbin /srv /sys /tmp /usr /usr/local /var}
}

namespace eval qs {

proc checkTarget {target} {
    variable systemDirs
    if {$target eq ""} { return [mc "Give an installation directory."] }
    if {[string index $target 0] ne "/"} { return [mc "The installation directory must be an absolute path."] }
    if {[regexp {[\n\r\t]} $target]} { return [mc "The installation directory must not hold tabs or line breaks."] }
    if {[string length $target] > 120} { return [mc "The installation directory path is too long (at most 120 characters)."] }
    set norm [file normalize $target]
    if {$norm in $systemDirs} {
        return [mc "%s is a system directory; choose a directory of its own, such as /opt/qiv." $norm]
    }
    if {[file exists $norm] && ![file isdirectory $norm]} { return [mc "%s exists and is not a directory." $norm] }
    # install's own rules: links on the way, system directories, other
    # users' homes and directories.
    if {[info commands ::qiv::checktarget] ne ""} {
        variable ans
        set why [::qiv::checktarget $target $ans(user)]
        if {$why ne ""} { return [mc "The installation directory cannot be used: %s" $why] }
    }
    return ""
}

# kind is "user" or "group".
proc checkName {kind name} {
    set what [dict get [list user [mc "user"] group [mc "group"]] $kind]
    if {$name eq ""} { return [mc "Give a %s name." $what] }
    if {![regexp {^[a-z_][a-z0-9_-]*$} $name]} {
        return [mc "The %s name must start with a lower-case letter or \"_\" and hold only a-z, 0-9, \"_\" and \"-\"." $what]
    }
    if {[string length $name] > 32} { return [mc "The %s name is too long (at most 32 characters)." $what] }
    if {[info commands ::qiv::checkname] ne ""} {
        set why [::qiv::checkname $kind $name]
        if {$why ne ""} { return [mc "The %s name cannot be used: %s" $what $why] }
    }
    return ""
}

proc checkPort {port} {
    # Decimal digits only (Tcl would read a leading 0 as octal).
    if {![regexp {^[0-9]{1,5}$} $port] || [scan $port %d] < 1 || [scan $port %d] > 65535} {
        return [mc "The port must be a number from 1 to 65535."]
    }
    return ""
}

# uid or gid: empty (the lowest free one) or a number from 1 to 2147483646.
proc checkId {kind id} {
    if {$id eq ""} { return "" }
    if {![regexp {^[0-9]{1,10}$} $id] || [scan $id %lld] < 1 || [scan $id %lld] > 2147483646} {
        return [mc "The %s must be a number from 1 to 2147483646, or empty." $kind]
    }
    return ""
}

proc checkComponents {components} {
    set available [availableComponents]
    if {![llength $components]} { return [mc "Choose at least one component."] }
    foreach c $components {
        if {$c ni $available} {
            return [mc "Unknown component \"%s\" (this product has: %s)." $c [join $available {, }]]
        }
    }
    return ""
}

# The first problem of the answers in force, in the order the wizard asks.
proc checkAll {} {
    variable ans
    foreach check [list [list checkComponents $ans(components)] [list checkTarget $ans(target)] \
            [list checkName user $ans(user)] [list checkName group $ans(group)] \
            [list checkPort $ans(port)] [list checkId uid $ans(uid)] [list checkId gid $ans(gid)]] {
        set problem [{*}$check]
        if {$problem ne ""} { return $problem }
    }
    if {$ans(sa_unpack_only) ni {yes no}} { return [mc "sa_unpack_only must be yes or no."] }
    return ""
}

# "" when there is room, else the problem; a failed measurement is no problem
# here (the dialogs say so, the log notes it).
proc checkSpace {} {
    variable ans
    set free [freeMegabytes $ans(target)]
    set need [neededMegabytes $ans(components)]
    if {$free ne "" && $free > 0 && $free < $need} {
        return [mc "not enough space for %s: %s MB needed, %s MB free" $ans(target) $need $free]
    }
    return ""
}

}
