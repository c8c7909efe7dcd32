# The wizard engine: the window, the page registry and the navigation
# between pages. A page file registers its page with one call to
# qs::gui::page; the pages follow each other in the order they register.
# Nothing here runs Tk until qs::gui::start.

package require msgcat

namespace eval qs::gui {
    namespace import ::msgcat::mc
    # Page names in wizard order, and each page's options.
    variable order {}
    variable pages
    array set pages {}
    # The page shown, "" before the first.
    variable current ""
    # Command prefixes called with the page's name after each page is shown.
    variable onPageChange {}
    # Cancel was asked for during a run.
    variable cancelling 0
    # The check that waits for typing to stop (an "after" id).
    variable pending ""
    # How many times the host was read for the checks.
    variable checks 0
    # 1 while the window's first size is worked out.
    variable sizing 0
}

namespace eval qs::gui {

# Registers a page (its texts are English keys, translated as shown: the
# pages load in English, see qivsetup.tcl):
#   -title, -subtitle  head of the page and its entry in the side bar
#   -build CMD         makes the page's widgets in the frame given as argument
#   -enter CMD         called with the frame each time the page is shown
#   -validate CMD      returns "" when Next may go on, else the problem
#   -nextlabel TEXT    the Next button's text on this page ("&" before its
#                      shortcut letter, see setText)
#   -next CMD          what Next does instead of showing the following page
#   -cancel CMD        what Cancel does instead of asking to quit
#   -back BOOL         whether Back leaves this page (never from the first)
#   -auto BOOL         the page moves on by itself: every button is off
#   -buttons LIST      the buttons shown, of back, next and cancel
#   -skip CMD          returns 1 when the page has nothing to show now
#   -uninstall CMD     what --uninstall starts with (the first page that has
#                      one; see startRemoval)
proc page {name args} {
    variable order
    variable pages
    set o [dict create -title $name -subtitle "" -build {} -enter {} -validate {} \
        -nextlabel [mc "&Next >"] -next {} -cancel {} -back 1 -auto 0 \
        -buttons {back next cancel} -skip {} -uninstall {}]
    foreach {key value} $args {
        if {![dict exists $o $key]} {
            error "unknown page option \"$key\": must be one of [join [dict keys $o] {, }]"
        }
        dict set o $key $value
    }
    if {$name ni $order} { lappend order $name }
    set pages($name) $o
    return $name
}

proc frameOf {name} { return .main.body.$name }

# A text kept as its English key (a page's title, say), in the language in
# force.
proc translate {key} {
    if {$key eq ""} { return "" }
    ::msgcat::mc $key
}

proc start {} {
    variable order
    wm protocol . WM_DELETE_WINDOW qs::gui::cancel
    style
    build
    # Enter presses the focused button, else the default one (Next); Escape
    # is Cancel; Alt and an underlined letter act on that widget.
    bind . <Return> qs::gui::enterKey
    bind . <KP_Enter> qs::gui::enterKey
    bind . <Escape> {qs::gui::key cancel}
    bind . <Alt-KeyPress> {if {[qs::gui::shortcut %A]} break}
    bind . <FocusIn> qs::gui::markDefault
    openSize
    show [lindex $order 0]
}

# Another language: the window is made again in it, on the page shown.
# (Page titles and the like are kept as their English keys and translated
# as they are shown; the pages build their texts in the language in force.)
proc setLanguage {code} {
    variable current
    if {$code eq [qs::language]} return
    qs::useLanguage $code
    qs::log LANGUAGE $code
    forgetProblems
    set page $current
    set current ""
    destroy .side .main
    build
    show $page
}

# The window's widgets: side bar, head, every page, button bar.
proc build {} {
    variable order
    variable pages
    wm title . [mc "QIV Setup"]
    ttk::frame .side -style Side.TFrame
    ttk::label .side.brand -text [mc "QIV Setup"] -style Brand.TLabel
    pack .side.brand -anchor w
    foreach p $order {
        ttk::label .side.$p -text [translate [dict get $pages($p) -title]] -style Side.TLabel
        pack .side.$p -anchor w -fill x
    }
    grid columnconfigure . 0 -minsize [sideWidth [lmap p $order {set p .side.$p}]]
    ttk::frame .main -padding {13.5p 9p 13.5p 9p}
    ttk::label .main.title -style Head.TLabel
    ttk::label .main.subtitle -style Sub.TLabel
    ttk::separator .main.sep1
    ttk::frame .main.body
    ttk::separator .main.sep2
    ttk::frame .main.buttons
    ttk::button .main.buttons.back -command qs::gui::back
    setText .main.buttons.back [mc "< &Back"]
    ttk::button .main.buttons.next -command qs::gui::next -default active
    ttk::button .main.buttons.cancel -command qs::gui::cancel
    setText .main.buttons.cancel [mc "&Cancel"]
    # Why Next is off, when it is.
    wrapLabel .main.buttons.why -style Bad.TLabel -wraplength [chars 30]
    grid .main.title -sticky w
    grid .main.subtitle -sticky w -pady {1.5p 6p}
    grid .main.sep1 -sticky ew
    grid .main.body -sticky nsew -pady 9p
    grid .main.sep2 -sticky ew
    grid .main.buttons -sticky ew -pady {7.5p 0}
    grid columnconfigure .main 0 -weight 1
    grid rowconfigure .main 3 -weight 1
    grid columnconfigure .main.body 0 -weight 1
    grid rowconfigure .main.body 0 -weight 1
    grid .side -row 0 -column 0 -sticky nsew
    grid .main -row 0 -column 1 -sticky nsew
    grid columnconfigure . 1 -weight 1
    grid rowconfigure . 0 -weight 1

    foreach p $order {
        set f [ttk::frame [frameOf $p]]
        set build [dict get $pages($p) -build]
        if {$build ne ""} { {*}$build $f }
    }
}

# The window opens as large as its largest page asks (within the screen)
# and may be made smaller, down to a size that still shows a few lines.
# Each page is measured with what it shows now (entered once: a page that
# cannot say anything yet is measured as built).
proc openSize {} {
    variable order
    variable pages
    variable sizing 1
    set width 0
    set height 0
    foreach p $order {
        packButtons $p
        set enter [dict get $pages($p) -enter]
        if {$enter ne ""} { catch {{*}$enter [frameOf $p]} }
        grid [frameOf $p] -row 0 -column 0 -sticky nsew
        update idletasks
        set width [expr {max($width, [winfo reqwidth .])}]
        set height [expr {max($height, [winfo reqheight .])}]
        grid remove [frameOf $p]
    }
    set sw [winfo screenwidth .]
    set sh [winfo screenheight .]
    wm minsize . [expr {min($sw, [winfo reqwidth .side] + [chars 40])}] [expr {min($sh, [lines 20])}]
    # A -geometry given to qivinstall wins.
    if {![info exists ::geometry]} {
        wm geometry . [expr {min($width, $sw)}]x[expr {min($height, $sh)}]
    }
    set sizing 0
}

# A page that asks for more room than the window has gets it, within the
# screen; the window never shrinks by itself.
proc fit {} {
    if {[info exists ::geometry]} return
    update idletasks
    set width [expr {min([winfo screenwidth .], max([winfo width .], [winfo reqwidth .]))}]
    set height [expr {min([winfo screenheight .], max([winfo height .], [winfo reqheight .]))}]
    if {$width > [winfo width .] || $height > [winfo height .]} {
        wm geometry . ${width}x$height
    }
}

# The window follows a page whose content grew (a problem shown under a
# field, a longer verdict): fitted once the change is drawn.
proc refit {} {
    variable refitting
    if {[info exists refitting] || $qs::gui::sizing} return
    set refitting [after idle {
        unset -nocomplain qs::gui::refitting
        if {[winfo exists .main] && [winfo ismapped .]} qs::gui::fit
    }]
}

proc show {p} {
    variable current
    variable pages
    variable onPageChange
    if {$current ne ""} {
        grid remove [frameOf $current]
        .side.$current configure -style Side.TLabel
    }
    set current $p
    set o $pages($p)
    sideList
    .side.$p configure -style SideNow.TLabel
    set f [frameOf $p]
    grid $f -row 0 -column 0 -sticky nsew
    .main.title configure -text [translate [dict get $o -title]]
    .main.subtitle configure -text [translate [dict get $o -subtitle]]
    # The page's own buttons first: entering it may change them. The page
    # is placed before it is entered, so that it can take the focus.
    packButtons $p
    update idletasks
    set enter [dict get $o -enter]
    if {$enter ne ""} { {*}$enter $f }
    qs::log PAGE $p
    refreshButtons
    keepFocus
    if {[winfo ismapped .]} fit
    foreach cmd $onPageChange { uplevel #0 [linsert $cmd end $p] }
}

# The side bar lists the pages this run can show: one that has nothing to
# show now (the maintenance page on a fresh install) is left out, unless
# it is the page shown.
proc sideList {} {
    variable order
    variable pages
    variable current
    set shown {}
    foreach p $order {
        set skip [dict get $pages($p) -skip]
        if {$p eq $current || $skip eq "" || [catch {{*}$skip} skipped] || !$skipped} { lappend shown $p }
    }
    if {[pack slaves .side] eq [list .side.brand {*}[lmap p $shown {set p .side.$p}]]} return
    foreach p $order { pack forget .side.$p }
    foreach p $shown { pack .side.$p -anchor w -fill x }
}

# The button bar of page p.
proc packButtons {p} {
    variable pages
    set b .main.buttons
    setText $b.next [translate [dict get $pages($p) -nextlabel]]
    # Packed right to left: Cancel outermost, then Next, then Back.
    # The reason Next is off takes the room left of them.
    pack forget $b.back $b.next $b.cancel $b.why
    set shown [dict get $pages($p) -buttons]
    if {"cancel" in $shown} { pack $b.cancel -side right }
    if {"next" in $shown} { pack $b.next -side right -padx {0 9p} }
    if {"back" in $shown} { pack $b.back -side right -padx {0 3p} }
    pack $b.why -side left -fill x -expand 1 -padx {0 9p}
}

proc problemOf {p} {
    variable pages
    set validate [dict get $pages($p) -validate]
    if {$validate eq ""} { return "" }
    return [{*}$validate]
}

proc canGoBack {p} {
    variable order
    variable pages
    expr {[lsearch -exact $order $p] > 0 && [dict get $pages($p) -back]
          && ![dict get $pages($p) -auto]}
}

proc refreshButtons {} {
    variable current
    variable pages
    if {$current eq ""} return
    set b .main.buttons
    set busy [expr {$qs::running || [dict get $pages($current) -auto]}]
    $b.back state [expr {$busy || ![canGoBack $current] ? "disabled" : "!disabled"}]
    # A run can be cancelled (and is then undone); a page that moves on by
    # itself without a run cannot.
    variable cancelling
    set canCancel [expr {$qs::running ? !$cancelling : !$busy}]
    $b.cancel state [expr {$canCancel ? "!disabled" : "disabled"}]
    set problem [expr {$busy ? "" : [problemOf $current]}]
    $b.next state [expr {!$busy && $problem eq "" ? "!disabled" : "disabled"}]
    $b.why configure -text $problem
    keepFocus
    refit
}

# The keyboard stays on the page shown, on a widget that works: where the
# page put it, else on Next (Cancel while a run goes).
proc keepFocus {} {
    variable current
    # (Where the window's keyboard is, whether or not the window has it now.)
    set w [focus -lastfor .]
    set b .main.buttons
    if {$w eq "" || ![string match [frameOf $current].* $w] && ![string match $b.* $w]
            || ![shown $w] || [catch {$w instate disabled} off] || $off} {
        set w [expr {$qs::running || ![shown $b.next] ? "$b.cancel" : "$b.next"}]
        if {[shown $w] && $w ne [focus]} { focus $w }
    }
    markDefault
}

# A key only does what its button would do now.
proc key {what} {
    set b .main.buttons
    switch -- $what {
        next   { if {[$b.next instate !disabled]} next }
        back   { if {[$b.back instate !disabled]} back }
        cancel { if {[$b.cancel instate !disabled]} cancel }
    }
}

# A widget's text with "&" before its shortcut letter ("&&" for "&"
# itself): the text shown, and the letter underlined.
proc setText {w text} {
    set shown ""
    set underline -1
    set i 0
    while {$i < [string length $text]} {
        set c [string index $text $i]
        if {$c eq "&" && $i + 1 < [string length $text]} {
            incr i
            set c [string index $text $i]
            if {$c ne "&" && $underline < 0} { set underline [string length $shown] }
        }
        append shown $c
        incr i
    }
    $w configure -text $shown -underline $underline
    return $w
}

# Whether a widget of the window is on show (or will be once drawn): it
# and every window around it are placed.
proc shown {w} {
    for {} {$w ni {. ""}} {set w [winfo parent $w]} {
        if {![winfo exists $w] || [winfo manager $w] eq ""} { return 0 }
    }
    return 1
}

# The widgets of the page shown and the button bar, in the order Tab
# visits them.
proc visibleWidgets {} {
    variable current
    set out {}
    set todo [list [frameOf $current] .main.buttons]
    while {[llength $todo]} {
        set todo [lassign $todo w]
        if {[winfo manager $w] eq ""} continue
        lappend out $w
        set todo [list {*}[winfo children $w] {*}$todo]
    }
    return $out
}

# The letter a widget has underlined, "" when none.
proc shortcutOf {w} {
    if {[catch {$w cget -underline} u] || $u < 0} { return "" }
    string tolower [string index [$w cget -text] $u]
}

# Alt and a letter: the widget of the page (or the button bar) that has it
# underlined acts as if clicked; a label gives the focus to its field (see
# labelFor). Returns 1 when a widget had the letter.
proc shortcut {char} {
    variable buddy
    set char [string tolower $char]
    if {[string length $char] != 1} { return 0 }
    catchUp
    foreach w [visibleWidgets] {
        if {[shortcutOf $w] ne $char} continue
        if {[winfo class $w] eq "TLabel"} {
            if {[info exists buddy($w)] && [$buddy($w) instate !disabled]} { focus $buddy($w) }
        } elseif {[$w instate !disabled]} {
            if {[winfo class $w] ne "TButton"} { focus $w }
            $w invoke
        }
        return 1
    }
    return 0
}

# A label's shortcut letter moves the focus to field.
proc labelFor {label field} {
    variable buddy
    set buddy($label) $field
}

# The button Enter presses: the focused button, else Next.
proc defaultButton {} {
    set w [focus -lastfor .]
    if {$w ne "" && [winfo exists $w] && [winfo class $w] eq "TButton" && [shown $w]} {
        return $w
    }
    if {[shown .main.buttons.next]} { return .main.buttons.next }
    return ""
}

proc enterKey {} {
    catchUp
    set b [defaultButton]
    if {$b eq "" || [$b instate disabled]} { bell; return }
    $b invoke
}

# The button Enter would press is drawn as the default one.
proc markDefault {} {
    variable current
    if {$current eq ""} return
    set d [defaultButton]
    foreach w [visibleWidgets] {
        if {[winfo class $w] eq "TButton"} {
            $w configure -default [expr {$w eq $d ? "active" : "normal"}]
        }
    }
}

# The problems of the answers in force ({field level text}, see
# qs::fieldProblems). Reading the host for them is never done for a key:
# while typing goes on (a check waits for it to pause, see settle) the
# problems last found stand; otherwise they are looked for again when the
# answers have changed or a page looks at the host again (forgetProblems).
proc problems {} {
    variable problemCache
    if {![info exists problemCache]
            || ([lindex $problemCache 0] ne [array get ::qs::ans] && ![typing])} {
        checkNow
    }
    lindex $problemCache 1
}

# Reads the host for the answers in force, once.
proc checkNow {} {
    variable problemCache
    variable checks
    incr checks
    set problemCache [list [array get ::qs::ans] [qs::fieldProblems]]
}

# Whether the problems stand for the answers in force.
proc checked {} {
    variable problemCache
    expr {[info exists problemCache] && [lindex $problemCache 0] eq [array get ::qs::ans]}
}

proc forgetProblems {} {
    variable problemCache
    unset -nocomplain problemCache
}

# The texts of the problems of some fields at some levels, each begun with
# a capital.
proc problemTexts {fields levels} {
    set out {}
    foreach p [problems] {
        lassign $p field level text
        if {$field in $fields && $level in $levels} { lappend out [qs::sentence $text] }
    }
    return $out
}

# The first problem of some fields that keeps Next off: an error, or a
# confirm not yet confirmed; "" when there is none.
proc blocking {fields} {
    set levels [expr {$::qs::ans(force_existing) eq "yes" ? "error" : "error confirm"}]
    lindex [problemTexts $fields $levels] 0
}

# A label beside a field showing the problems of fields at levels, in
# style; placed only while there are some.
proc showProblems {w fields levels style} {
    set texts [problemTexts $fields $levels]
    $w configure -text [join $texts \n] -style $style
    if {[llength $texts]} { grid $w } else { grid remove $w }
    return [llength $texts]
}

# Runs cmd once typing has stopped for ms milliseconds (the host is read
# then, not from the key's handler).
proc settle {ms cmd} {
    variable pending
    after cancel $pending
    set pending [after $ms $cmd]
}

# Whether typing has not paused yet: a check waits for it.
proc typing {} {
    variable pending
    expr {$pending ne "" && ![catch {after info $pending}]}
}

# What was typed a moment ago may not be checked yet: check it now.
proc settleNow {} {
    variable pending
    if {![catch {after info $pending} info]} {
        after cancel $pending
        set pending ""
        uplevel #0 [lindex $info 0]
    }
    set pending ""
}

# A key that may press Next right after typing: the check typing waits
# for runs first, so the buttons stand for what was typed.
proc catchUp {} {
    if {![typing]} return
    settleNow
    if {![checked]} checkNow
    refreshButtons
}

proc next {} {
    variable current
    variable pages
    if {$qs::running || [dict get $pages($current) -auto]} return
    # Never on a check that has not run: the one typing waits for runs now,
    # and the page's answers are checked as they are.
    settleNow
    if {![checked]} checkNow
    if {[problemOf $current] ne ""} { refreshButtons; bell; return }
    set action [dict get $pages($current) -next]
    if {$action ne ""} {
        {*}$action
    } else {
        forward
    }
}

# The page step pages away from p (1 forward, -1 back), passing over pages
# that have nothing to show.
proc neighbour {p step} {
    variable order
    variable pages
    set i [lsearch -exact $order $p]
    while {1} {
        incr i $step
        set q [lindex $order $i]
        if {$q eq ""} { return $p }
        set skip [dict get $pages($q) -skip]
        if {$skip eq "" || ![{*}$skip]} { return $q }
    }
}

# Shows the page after the current one.
proc forward {} {
    variable current
    show [neighbour $current 1]
}

proc back {} {
    variable current
    if {$qs::running || ![canGoBack $current]} return
    show [neighbour $current -1]
}

# Cancel during a run: asked, then the running program is stopped and the
# run undoes what it did; the finish page says what happened.
proc cancelRun {} {
    variable cancelling
    if {$cancelling} return
    set answer [tk_messageBox -parent . -icon warning -type yesno -default no \
        -title [mc "Cancel"] -message [mc "Stop the installation?"] \
        -detail [mc "The running step is stopped and everything this run has done so far is undone."]]
    if {$answer ne "yes" || !$qs::running} return
    set cancelling 1
    qs::log CANCEL "asked in the wizard"
    ::qiv::cancel
    refreshButtons
}

proc cancel {} {
    variable current
    variable pages
    if {$qs::running} { cancelRun; return }
    if {[dict get $pages($current) -auto]} { bell; return }
    set action [dict get $pages($current) -cancel]
    if {$action ne ""} { {*}$action; return }
    set answer [tk_messageBox -parent . -icon question -type yesno -default no \
        -title [mc "Cancel"] -message [mc "Quit the installer?"] \
        -detail [mc "Nothing has been installed yet."]]
    if {$answer eq "yes"} {
        qs::log EXIT "5 (cancelled)"
        exit 5
    }
}

}

namespace eval qs::gui {

# At start: an unfinished earlier run is rolled back or completed, as the
# admin chooses; Quit leaves it for later.
proc offerRecovery {} {
    if {[catch qs::unfinishedRun journal]} {
        tk_messageBox -parent . -icon error -title [mc "QIV Setup"] -message $journal
        qs::log EXIT 3
        exit 3
    }
    if {$journal eq ""} return
    set choice [tk_dialog .recover [mc "Unfinished installation"] \
        [mc "Found %s. Roll it back (undo what it did) or complete it with its answers?" [qs::unfinishedText $journal]] \
        warning 0 [mc "Roll back"] [mc "Complete"] [mc "Quit"]]
    switch -- $choice {
        0 { set how rollback }
        1 { set how complete }
        default { qs::log EXIT "5 (recovery left for later)"; exit 5 }
    }
    tk_messageBox -parent . -icon info -title [mc "QIV Setup"] -message [qs::recoverUnfinished $how]
}

}

namespace eval qs::gui {

# --uninstall in the wizard: what the first page registered for it does
# (it shows that page with the removal chosen).
proc startRemoval {} {
    variable order
    variable pages
    foreach p $order {
        set cmd [dict get $pages($p) -uninstall]
        if {$cmd ne ""} { {*}$cmd; return }
    }
}

}
