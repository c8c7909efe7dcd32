# Just enough JSON for the machine-readable lines of the unattended mode and
# the plan: strings, numbers, lists and objects, built from tagged values.

namespace eval qs::json {

# A string, escaped as JSON needs.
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
                if {$code < 0x20 || $code == 0x7f} {
                    append out [format "\\u%04x" $code]
                } else {
                    append out $c
                }
            }
        }
    }
    return "$out\""
}

# A number as it is; anything that is no number becomes null.
proc num {value} {
    if {[string is double -strict $value]} { return $value }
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
