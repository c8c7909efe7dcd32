# The answers: what to install, where, and for whom. They come from the
# defaults, an answers file ("key = value" lines, "#" starts a comment line)
# and the wizard's pages, and can be saved for an unattended run.

package require msgcat

namespace eval qs {
    namespace import ::msgcat::mc
    # The answers in force.
    variable ans
    # uid and gid: the ids new accounts get ("" for the lowest free ones);
    # existing accounts must already have them. force_existing: yes when the
    # admin agreed to use an existing user or group that needs it (see
    # checkExisting).
    array set ans {target /opt/qiv user qiv group qiv port 7410
                   components {core sa demos tutorials} sa_unpack_only no uid "" gid ""
                   force_existing no}
    variable answerKeys {target user group port components sa_unpack_only uid gid force_existing}
}

namespace eval qs {

# The problem of a value read for a key, "" when it is fine or is checked
# against the host later.
proc answerProblem {key value} {
    switch -- $key {
        port { checkPort $value }
        uid - gid { checkId $key $value }
        components { checkComponents $value }
        sa_unpack_only - force_existing {
            expr {$value in {yes no} ? "" : [mc "it must be yes or no"]}
        }
        default { return "" }
    }
}

# Reads an answers file into ans; an error names the line, and for a bad
# value the value.
proc readAnswers {path} {
    variable ans
    variable answerKeys
    if {[catch {open $path r} chan]} {
        error [mc "cannot read answers file %s" $path]
    }
    set lines [split [read $chan] \n]
    close $chan
    set n 0
    foreach line $lines {
        incr n
        set line [string trim $line]
        if {$line eq "" || [string index $line 0] eq "#"} continue
        if {![regexp {^([A-Za-z_]+)\s*=\s*(.*)$} $line -> key value]} {
            error [mc "%s line %d: expected \"key = value\"" $path $n]
        }
        set key [string tolower $key]
        if {$key ni $answerKeys} {
            error [mc "%s line %d: unknown key \"%s\" (known: %s)" $path $n $key [join $answerKeys {, }]]
        }
        set raw $value
        if {$key eq "components"} {
            set value [string map {, " "} $value]
            set value [lsearch -all -inline -not -exact [split $value " \t"] ""]
        }
        set problem [answerProblem $key $value]
        if {$problem ne ""} {
            error [mc "%s line %d: bad value \"%s\" for %s: %s" $path $n $raw $key $problem]
        }
        set ans($key) $value
    }
}

proc saveAnswers {path} {
    variable ans
    variable answerKeys
    set chan [open $path w]
    puts $chan "# [mc "QIV installer answers, saved %s" [clock format [clock seconds] -format {%Y-%m-%d %H:%M}]]"
    puts $chan "# [mc "Reuse with: qivinstall qivsetup.tcl --unattended --answers %s" $path]"
    foreach key $answerKeys {
        set value $ans($key)
        # The ids are optional: left out when not asked for; force_existing
        # only when given.
        if {$key in {uid gid} && $value eq ""} continue
        if {$key eq "force_existing" && $value ne "yes"} continue
        if {$key eq "components"} { set value [join $value ", "] }
        puts $chan "$key = $value"
    }
    close $chan
    log ANSWERS "saved to $path"
}

}
