# Where the installer's lines for the user go: the wizard's progress page or
# standard output. Chosen once, before anything is installed; the callbacks
# of the installer commands then call qs::say and qs::showPercent straight.

namespace eval qs {

proc useSink {kind} {
    switch -- $kind {
        stdout {
            # No window in the unattended mode; tclsh has none to hide.
            if {[info commands ::wm] ne ""} { wm withdraw . }
            setSink ::qs::sayOut ::qs::ignore
        }
        gui {
            # The window's sink is the one its progress page registered.
            variable guiSink
            if {![info exists guiSink]} { error "no page registered the window's sink" }
            setSink {*}$guiSink
        }
        default { error "unknown sink \"$kind\": must be stdout or gui" }
    }
}

# The pair of command prefixes the window shows progress with (see setSink),
# registered by the page that shows it.
proc registerGuiSink {sayCmd percentCmd} {
    variable guiSink [list $sayCmd $percentCmd]
}

# Any pair of command prefixes: one takes a line, one a percentage.
proc setSink {sayCmd percentCmd} {
    interp alias {} ::qs::say {} {*}$sayCmd
    interp alias {} ::qs::showPercent {} {*}$percentCmd
}

proc sayOut {line} {
    puts stdout $line
    flush stdout
}

proc ignore {args} {}

# A line of the installer's own for the user: logged and shown.
proc note {text} {
    log NOTE $text
    say $text
}

setSink ::qs::sayOut ::qs::ignore

}
