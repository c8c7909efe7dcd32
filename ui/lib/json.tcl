# Just enough JSON for the machine-readable lines of the unattended mode and
# the plan: strings, numbers, lists and objects, built from tagged values.

namespace eval qs::json {

# A string, escaped as JSON needs. Everything beyond ASCII goes as \uXXXX:
# the line is valid JSON whatever the terminal's encoding, and whatever a
# name read from the host held (a byte that was no UTF-8, a NUL, a lone
# surrogate).
proc str {text} {
    set out "\""
    foreach c [split $text ""] {
        scan $c %c code
        switch -- $c {
            "\"" { append out "\\\"" }
            "\\" { append out "\\\\" }
            "\n" { append out "\\n" }
            "\r" { append out "\\r" }
            "\t" { append out "\\t" }
            default {
                if {$code < 0x20 || $code >= 0x7f} {
                    if {$code > 0xffff} {
                        # Outside the basic plane: a surrogate pair.
                        set v [expr {$code - 0x10000}]
                        append out [format "\\u%04x\\u%04x" [expr {0xd800 + ($v >> 10)}] [expr {0xdc00 + ($v & 0x3ff)}]]
                    } else {
                        append out [format "\\u%04x" $code]
                    }
                } else {
                    append out $c
                }
            }
        }
    }
    return "$out\""
}

# A number in JSON's own form; decimal digits with leading zeros are read
# as decimal (07410 is 7410); anything that is no number becomes null.
proc num {value} {
    set value [string trim $value]
    if {[regexp {^-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?$} $value]} { return $value }
    if {[regexp {^-?[0-9]+$} $value]} { return [scan $value %lld] }
    return null
}

# A string, or null when empty.
proc strOrNull {text} { expr {$text eq "" ? "null" : [str $text]} }

# An array of JSON texts.
proc arr {items} { return "\[[join $items ", "]\]" }

# An array of strings.
proc strs {items} { arr [lmap i $items {str $i}] }

# An object from key / JSON text pairs, in order.
proc obj {args} {
    set parts {}
    foreach {k v} $args { lappend parts "[str $k]: $v" }
    return "\{[join $parts ", "]\}"
}

}
