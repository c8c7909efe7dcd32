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
                   force_existing no shell ""}
    variable answerKeys {target user group port components sa_unpack_only uid gid force_existing shell}
    # The answers file read, and the keys it set: key -> its line number.
    variable answersPath ""
    variable fileKeys [dict create]
    # The record of the installation the answers started from, or "".
    variable startRecord ""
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
        shell { checkShellPath $value }
        default { return "" }
    }
}

# Reads an answers file into ans; an error names the line, and for a bad
# value the value.
proc readAnswers {path} {
    variable ans
    variable answerKeys
    variable answersPath $path
    variable fileKeys [dict create]
    if {[catch {open $path r} chan]} {
        error [mc "cannot read answers file %s" $path]
    }
    # UTF-8 whatever the locale: a NUL byte and its overlong form (C0 80)
    # both read as a NUL character, refused below.
    fconfigure $chan -encoding utf-8
    set lines [split [read $chan] \n]
    close $chan
    set n 0
    foreach line $lines {
        incr n
        # (Before the trim, which would take a NUL at either end away.)
        if {[string first \0 $line] >= 0 && [string index [string trim $line] 0] ne "#"} {
            error [mc "%s line %d: it holds a NUL character" $path $n]
        }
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
        set ans($key) [canonicalAnswer $key $value]
        dict set fileKeys $key $n
    }
}

# A value in the one form every part reads alike: numbers in decimal
# without leading zeros (Tcl would take 07410 for octal, JSON refuses it).
proc canonicalAnswer {key value} {
    if {$key in {port uid gid} && [regexp {^[0-9]+$} $value]} {
        return [scan $value %lld]
    }
    return $value
}

# Where an answer came from, for a refusal: "FILE line N", or "" when the
# answers file did not set it.
proc answerSource {key} {
    variable answersPath
    variable fileKeys
    if {![dict exists $fileKeys $key]} { return "" }
    mc "%s line %d" $answersPath [dict get $fileKeys $key]
}

# A run over an installation starts from the answers it was made with: the
# record in the target gives every answer the answers file did not set.
# keep: keys left as they are (the text mode's components once asked).
# Returns the record, "" when the target holds none (or one that cannot be
# read: it is refused later, where it matters).
proc startFromRecord {{keep {}}} {
    variable ans
    variable answerKeys
    variable fileKeys
    variable startRecord ""
    if {$ans(target) eq "" || [catch {readRecord $ans(target)} record] || $record eq ""} { return "" }
    set startRecord $record
    dict for {key value} [dict get $record answers] {
        if {$key ni $answerKeys || $key eq "target" || $key in $keep || [dict exists $fileKeys $key]} continue
        set ans($key) $value
    }
    log ANSWERS "started from the answers recorded in [recordPath $ans(target)]"
    return $record
}

proc saveAnswers {path} {
    variable ans
    variable answerKeys
    set chan [open $path w]
    puts $chan "# [mc "QIV installer answers, saved %s" [clock format [clock seconds] -format {%Y-%m-%d %H:%M}]]"
    puts $chan "# [mc "Reuse with: qivsetup --unattended --answers %s" $path]"
    foreach key $answerKeys {
        set value $ans($key)
        # The ids are optional: left out when not asked for; force_existing
        # only when given.
        if {$key in {uid gid} && $value eq ""} continue
        if {$key eq "force_existing" && $value ne "yes"} continue
        if {$key eq "shell" && $value eq ""} continue
        if {$key eq "components"} { set value [join $value ", "] }
        puts $chan "$key = $value"
    }
    close $chan
    log ANSWERS "saved to $path"
}

}
