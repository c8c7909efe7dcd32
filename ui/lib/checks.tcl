# Checks of the answers, before anything is installed: one set for the
# wizard, the text mode and the unattended mode. Each check* proc returns ""
# or what is wrong, in a sentence for the user.
#
# The answers in force, checked together:
#
#   qs::fieldProblems
#       A list of {field level text}, in the order the wizard asks:
#         field  components target space user group port uid gid shell
#         level  error    wrong: blocks Next, refuses the run
#                confirm  blocks until confirmed: qs::ans(force_existing) is
#                         yes (the wizard's checkbox, "force_existing = yes"
#                         in an answers file, the text mode's question)
#                warning  shown, never blocks
#         text   one sentence, for showing beside the field; for example
#                  port   error    port 22 is registered in /etc/services for ssh/tcp; ...
#                  port   error    port 7410 is in use by a listening program
#                  user   confirm  user daemon exists: it is a system account (uid 1, below UID_MIN 1000); ...
#                  group  confirm  group daemon exists: it is a system group (gid 1, below GID_MIN 1000)
#                  space  error    not enough space for /opt/qiv: 16 MB needed, 0 MB free
#                  space  warning  the free space at /opt/qiv could not be measured
#                  shell  warning  the product user's login shell /bin/csh does not exist here; ...
#       A confirm stays in the list once confirmed, so the reason stays shown
#       beside the checkbox.
#   qs::problemsOf FIELD  the {level text} pairs of one field
#   qs::needsConfirm      1 when a confirm is in the list (show the checkbox)
#   qs::checkAll          the text of the first blocking problem (an error,
#                         or a confirm not confirmed), "" when none
#   qs::warnings          the texts of the warnings
#
# Facts come from the host: /etc/services, /proc/net/tcp and tcp6, the
# account database, /etc/login.defs, the free space (see host.tcl). Each
# proc that reads a file takes its path as an argument with the real one as
# the default.

package require msgcat

namespace eval qs {
    namespace import ::msgcat::mc
    # Directories that must never become the product's home.
    variable systemDirs {/ /bin /boot /dev /etc /home /lib /lib64 /opt /proc /root /run
                         /sbin /srv /sys /tmp /usr /usr/local /var}
    # What install makes, as ::qiv::plan's dict states it; the texts take
    # them from here. The render manager's name in /etc/services (the first
    # word of service_line): its port is ours already.
    variable ourService qivrendermanager
    # The login shell install gives a new product user (shell, when none
    # is asked for).
    variable productShell /bin/csh
    # The mode of the installation directory (mode).
    variable directoryMode 0755
}

namespace eval qs {

proc checkTarget {target} {
    variable systemDirs
    if {$target eq ""} { return [mc "Give an installation directory."] }
    if {[string index $target 0] ne "/"} { return [mc "The installation directory must be an absolute path."] }
    if {[string first \0 $target] >= 0} { return [mc "The installation directory must not hold a NUL character."] }
    if {[regexp {[\n\r\t]} $target]} { return [mc "The installation directory must not hold tabs or line breaks."] }
    if {[regexp {[\x01-\x1f\x7f]} $target]} { return [mc "The installation directory must not hold control characters."] }
    if {[string length $target] > 120} { return [mc "The installation directory path is too long (at most 120 characters)."] }
    set norm [file normalize $target]
    if {$norm in $systemDirs} {
        return [mc "%s is a system directory; choose a directory of its own, such as /opt/qiv." $norm]
    }
    if {[file exists $norm] && ![file isdirectory $norm]} { return [mc "%s exists and is not a directory." $norm] }
    # install's own rules: links on the way, system directories, other
    # users' homes and directories; the product user's own directory counts
    # only for a name install takes (another one has its own problem).
    if {[info commands ::qiv::checktarget] ne ""} {
        variable ans
        set user [expr {[checkName user $ans(user)] eq "" ? $ans(user) : ""}]
        set why [::qiv::checktarget $target $user]
        if {$why ne ""} { return [mc "The installation directory cannot be used: %s" $why] }
    }
    return ""
}

# kind is "user" or "group". Whether a name will do is install's own rule,
# asked of ::qiv::checkname (there is no other); what is wrong is said here,
# for people, from install's reason (see nameProblemText). Without the
# command the name cannot be checked, and that is the problem.
proc checkName {kind name} {
    set what [dict get [list user [mc "user"] group [mc "group"]] $kind]
    if {[info commands ::qiv::checkname] eq ""} {
        return [mc "The %s name cannot be checked: the installer commands are not loaded." $what]
    }
    # A word install cannot take at all (a NUL, a character the system's
    # encoding lacks) is refused with an error, not a reason.
    catch {::qiv::checkname $kind $name} why
    if {$why eq ""} { return "" }
    nameProblemText $what $why
}

# Install's reason for refusing a name (see checkName), as a sentence for
# people in the language in force; what: the kind as the texts say it. A
# reason not known here is shown as install gives it.
proc nameProblemText {what why} {
    switch -glob -- $why {
        {*: it is empty} { return [mc "Give a %s name." $what] }
        {*: it contains a NUL character} { return [mc "The %s name must not hold a NUL character." $what] }
        {*: it starts with "-"} { return [mc "The %s name must not start with \"-\"." $what] }
        {*: it is all digits*} { return [mc "The %s name must not be all digits: it would read as an id." $what] }
        {*: only letters, digits, "_" and "-" may appear in it (and "$" at its end)} {
            return [mc "The %s name may hold only letters, digits, \"_\" and \"-\", and \"\$\" at its end." $what]
        }
    }
    if {[regexp {: it is longer than (\d+) characters$} $why -> most]} {
        return [mc "The %s name is too long (at most %s characters)." $what $most]
    }
    return [mc "The %s name cannot be used: %s" $what $why]
}

proc checkPort {port} {
    if {[string first \0 $port] >= 0} { return [mc "The port must not hold a NUL character."] }
    # Decimal digits only (Tcl would read a leading 0 as octal).
    if {![regexp {^[0-9]{1,5}$} $port] || [scan $port %d] < 1 || [scan $port %d] > 65535} {
        return [mc "The port must be a number from 1 to 65535."]
    }
    return ""
}

# A valid port that another service has: registered in the services file
# under another name (the render manager's own registration is fine: a
# reinstall), or taken by a listening TCP socket.
proc checkPortUse {port {services /etc/services} {tables {/proc/net/tcp /proc/net/tcp6}}} {
    variable ourService
    set n [scan $port %d]
    set others {}
    foreach s [servicesOfPort $n $services] {
        lassign $s name proto aliases
        if {$ourService eq $name || $ourService in $aliases} {
            set others {}
            break
        }
        lappend others $name/$proto
    }
    if {[llength $others]} {
        return [mc "port %s is registered in /etc/services for %s; choose another port" $n [join $others ", "]]
    }
    if {$n in [listeningPorts $tables]} {
        return [mc "port %s is in use by a listening program" $n]
    }
    return ""
}

# An existing account the product would use as it is, which needs the
# admin's word: a user whose home is not the target, a system user or
# group (id below UID_MIN or GID_MIN of login.defs). entry is the account's
# entry (see accountEntry), "" for none. Returns "" or the reason.
proc checkExisting {kind entry target {loginDefs /etc/login.defs}} {
    if {$entry eq ""} { return "" }
    set name [dict get $entry name]
    set why {}
    if {$kind eq "user"} {
        set min [loginDef UID_MIN 1000 $loginDefs]
        set uid [dict get $entry uid]
        if {[string is integer -strict $uid] && $uid < $min} {
            lappend why [mc "it is a system account (uid %s, below UID_MIN %s)" $uid $min]
        }
        set home [dict get $entry home]
        if {$home eq "" || [file normalize $home] ne [file normalize $target]} {
            lappend why [mc "its home is %s, not the installation directory %s" $home $target]
        }
        if {![llength $why]} { return "" }
        return [mc "user %s exists: %s" $name [join $why "; "]]
    }
    set min [loginDef GID_MIN 1000 $loginDefs]
    set gid [dict get $entry gid]
    if {[string is integer -strict $gid] && $gid < $min} {
        return [mc "group %s exists: it is a system group (gid %s, below GID_MIN %s)" $name $gid $min]
    }
    return ""
}

# The product user's login shell, when no program is there: a new user gets
# productShell, an existing one keeps its own. Returns "" or the warning.
proc checkShell {shell user} {
    if {[file isfile $shell] && [file executable $shell]} { return "" }
    set package [shellPackage $shell]
    if {[file exists $shell]} {
        set what [mc "the product user's login shell %s is not an executable program here" $shell]
    } else {
        set what [mc "the product user's login shell %s does not exist here" $shell]
    }
    if {$package ne ""} {
        return [mc "%s; install the Debian package %s so that su to %s works" $what $package $user]
    }
    return [mc "%s (no package known provides it); su to %s will not work" $what $user]
}

# A login shell asked for: "" (the product's own), or an absolute path with
# no ":" or control character. Whether the host has it is checkShellChoice.
proc checkShellPath {shell} {
    if {$shell eq ""} { return "" }
    if {[string first \0 $shell] >= 0} { return [mc "The login shell must not hold a NUL character."] }
    if {[regexp {[\x01-\x1f\x7f:]} $shell]} {
        return [mc "The login shell must not hold \":\" or control characters."]
    }
    if {[string index $shell 0] ne "/"} { return [mc "The login shell must be an absolute path."] }
    return ""
}

# The login shells installed here: the programs listed in the shells file
# that are there, each once, in its order.
proc installedShells {{shells /etc/shells}} {
    set out {}
    if {[catch {open $shells r} chan]} { return $out }
    foreach line [split [read $chan] \n] {
        set line [string trim $line]
        if {$line eq "" || [string index $line 0] eq "#" || $line in $out} continue
        if {[file isfile $line] && [file executable $line]} { lappend out $line }
    }
    close $chan
    return $out
}

# A login shell asked for, against the host: "" or why it cannot be the
# product user's.
proc checkShellChoice {shell {shells /etc/shells}} {
    set problem [checkShellPath $shell]
    if {$problem ne "" || $shell eq ""} { return $problem }
    if {$shell ni [installedShells $shells]} {
        return [mc "the login shell %s is not an installed shell listed in /etc/shells (installed: %s)" \
            $shell [join [installedShells $shells] ", "]]
    }
    return ""
}

# uid or gid: empty (the lowest free one) or a number from 1 to 2147483646.
proc checkId {kind id} {
    if {$id eq ""} { return "" }
    if {[string first \0 $id] >= 0 || ![regexp {^[0-9]{1,10}$} $id] || [scan $id %lld] < 1 || [scan $id %lld] > 2147483646} {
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

# The problems of the answers in force: {field level text} each (see the
# top of this file).
proc fieldProblems {} {
    variable ans
    variable productShell
    set out {}
    set problem [checkComponents $ans(components)]
    if {$problem ne ""} { lappend out [list components error $problem] }
    set targetProblem [checkTarget $ans(target)]
    if {$targetProblem ne ""} { lappend out [list target error $targetProblem] }
    if {$problem eq "" && $targetProblem eq ""} {
        # One measure for both the shortage and the warning.
        set free [freeMegabytes $ans(target)]
        set problem [spaceProblem $free]
        if {$problem ne ""} {
            lappend out [list space error $problem]
        } elseif {[set problem [spaceWarning $free]] ne ""} {
            lappend out [list space warning $problem]
        }
    }
    if {$ans(force_existing) ni {yes no}} {
        lappend out [list user error [mc "force_existing must be yes or no."]]
    }
    set shell [expr {$ans(shell) ne "" ? $ans(shell) : $productShell}]
    set newUser 1
    foreach kind {user group} {
        set problem [checkName $kind $ans($kind)]
        if {$problem ne ""} {
            lappend out [list $kind error $problem]
            continue
        }
        set entry [accountEntry $kind $ans($kind)]
        if {$kind eq "user" && $entry ne ""} {
            set shell [dict get $entry shell]
            set newUser 0
            # Root (or any account with its uid) is never the product user,
            # whatever is confirmed.
            if {[dict get $entry uid] eq "0"} {
                lappend out [list user error [mc "user %s has uid 0: the product cannot run as root; choose another user" $ans(user)]]
                continue
            }
        }
        set problem [checkExisting $kind $entry $ans(target)]
        if {$problem ne ""} { lappend out [list $kind confirm $problem] }
    }
    set problem [checkPort $ans(port)]
    if {$problem eq ""} { set problem [checkPortUse $ans(port)] }
    if {$problem ne ""} { lappend out [list port error $problem] }
    foreach kind {uid gid} {
        set problem [checkId $kind $ans($kind)]
        if {$problem ne ""} { lappend out [list $kind error $problem] }
    }
    if {[checkName user $ans(user)] eq ""} {
        # A shell asked for a new user must be an installed one; the
        # product's own (or an existing user's) only warns when missing.
        set problem [expr {$newUser && $ans(shell) ne "" ? [checkShellChoice $ans(shell)] : ""}]
        if {$problem ne ""} {
            lappend out [list shell error $problem]
        } else {
            set problem [checkShell $shell $ans(user)]
            if {$problem ne ""} { lappend out [list shell warning $problem] }
        }
    }
    # (A choice of the components page.)
    if {$ans(sa_unpack_only) ni {yes no}} {
        lappend out [list components error [mc "sa_unpack_only must be yes or no."]]
    }
    return $out
}

# The problems that block: the errors, and the confirms while
# force_existing is not yes.
proc blockingProblems {problems} {
    variable ans
    lmap p $problems {
        set level [lindex $p 1]
        if {$level eq "error" || ($level eq "confirm" && $ans(force_existing) ne "yes")} { set p } else continue
    }
}

proc problemsOf {field} {
    lmap p [fieldProblems] { if {[lindex $p 0] ne $field} continue; lrange $p 1 2 }
}

proc needsConfirm {} {
    expr {[lsearch -index 1 [fieldProblems] confirm] >= 0}
}

# The first blocking problem of the answers in force, "" when none.
proc checkAll {} {
    lindex [blockingProblems [fieldProblems]] 0 2
}

proc warnings {} {
    lmap p [fieldProblems] { if {[lindex $p 1] ne "warning"} continue; lindex $p 2 }
}

# "" when the target has room, else the problem: 0 MB free is a full file
# system; only a failed measurement is no problem here (fieldProblems warns
# of it).
proc checkSpace {} {
    variable ans
    spaceProblem [freeMegabytes $ans(target)]
}

# The same for a measure already made (free: megabytes, "" for unknown),
# of the target in force or of another one.
proc spaceProblem {free {target ""}} {
    variable ans
    if {$target eq ""} { set target $ans(target) }
    set need [neededMegabytes $ans(components)]
    if {$free ne "" && $free < $need} {
        return [mc "not enough space for %s: %s MB needed, %s MB free" $target $need $free]
    }
    return ""
}

# The warning of a measure that failed, "" for one made.
proc spaceWarning {free {target ""}} {
    variable ans
    if {$target eq ""} { set target $ans(target) }
    if {$free ne ""} { return "" }
    return [mc "the free space at %s could not be measured" $target]
}

}

namespace eval qs {

# An answer to a yes/no question, as typed on a terminal: "yes", "no", or
# "" for neither. Taken in any case, with or without blanks around: yes, y,
# no, n, and the words of the language in force (mc "yes", mc "no": ja and
# nein, oui and non) with their first letters, unless both words begin
# alike.
proc yesNo {answer} {
    set a [string tolower [string trim $answer]]
    set yes [string tolower [mc "yes"]]
    set no [string tolower [mc "no"]]
    set words [list yes [list yes y $yes] no [list no n $no]]
    if {[string index $yes 0] ne [string index $no 0]} {
        dict lappend words yes [string index $yes 0]
        dict lappend words no [string index $no 0]
    }
    foreach which {yes no} {
        if {$a ne "" && $a in [dict get $words $which]} { return $which }
    }
    return ""
}

}
