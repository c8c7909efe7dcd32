# Callbacks of the installer commands, global by their contract. They are
# called after every line a product program prints, so they do as little as
# they can: bookkeeping of the run, then the sink.

namespace eval qs {
    variable lastPct -1
    variable lastMsg ""
    # Reports of the counted run in progress, and the peaks of finished runs.
    variable calls 0
    variable peak 0
    variable runs {}
}

proc messagefromapp {text} {
    set line [string trimright $text "\r\n"]
    if {$::qs::calls >= 2 || $::qs::peak > 0} {
        # A counted run has just ended (the reset report came before this).
        lappend ::qs::runs $::qs::peak
    }
    set ::qs::calls 0
    set ::qs::peak 0
    qs::log MSG $line
    if {$line eq $::qs::lastMsg} return
    set ::qs::lastMsg $line
    qs::say $line
}

proc percentagebalk {value} {
    incr ::qs::calls
    if {$value > $::qs::peak} { set ::qs::peak $value }
    if {$value == $::qs::lastPct} return
    set ::qs::lastPct $value
    qs::showPercent $value
}

# A line a product program wrote to its standard error (the terminal shows
# it too): logged, and the last lines kept for the result of a failed step.
namespace eval qs { variable childErrors {} }
namespace eval ::qiv {}
proc ::qiv::childerror {line} {
    qs::log STDERR $line
    lappend ::qs::childErrors $line
    if {[llength $::qs::childErrors] > 20} { set ::qs::childErrors [lrange $::qs::childErrors end-19 end] }
}

# An error in a handler of the dialogs: logged and reported, never a dialog
# box that would stop the installation.
proc bgerror {message} {
    qs::log INTERNAL "$message: $::errorInfo"
    puts stderr "qivsetup: internal error: $::errorInfo"
}
