# wizard-driver.tcl - runs the QIV installer's dialogs hands-free, as a user
# pressing Enter on every page would, and saves a screenshot of each page.
#
#   qivinstall wizard-driver.tcl --shots DIR ?--ui FILE? ?--check? ?qivsetup option ...?
#
#   --shots DIR  where the screenshots go: NN-PAGE.png for every page, and
#                progress.png (taken half-way through an unpack step) and
#                finish.png
#   --ui FILE    the installer dialogs (default: qivsetup.tcl with its parts
#                in the product's setup folder given with --product, else
#                ../ui/qivsetup.tcl beside this file)
#   --check      also walk Back and Next once and check the keyboard bindings
#   --layout     on every page, report what does not fit (see drv::layout)
#   --until PAGE end (status 0) once PAGE is shown and reported
#   --texts      on every page, report each text shown (see drv::texts)
#
# Everything else goes to qivsetup.tcl (typically --answers, --log and
# --product). A --ui script sources qivsetup.tcl and may add to it; the driver
# then starts the installer with qs::main. The wizard tells the driver of
# every page it shows (qs::gui::onPageChange). Prints "ENTERED name" the
# moment a page is shown and "PAGE name" for every page it passes, and ends
# with the installer's own exit status. Screenshots
# need ImageMagick's "import".

namespace eval drv {
    variable shots ""
    variable ui ""
    variable check 0
    # Set while the driver itself walks Back and Next: those pages are not
    # acted on.
    variable walking 0
    variable count 0
    variable progressShot 0
    variable stepNo 0
    variable stepTotal 0
    variable rest {}
    variable product ""
    variable layout 0
    variable until ""
    variable texts 0
}

set drv::words $::argv
while {[llength $drv::words]} {
    set drv::words [lassign $drv::words drv::w]
    switch -- $drv::w {
        --shots { set drv::words [lassign $drv::words drv::shots] }
        --ui { set drv::words [lassign $drv::words drv::ui] }
        --check { set drv::check 1 }
        --layout { set drv::layout 1 }
        --texts { set drv::texts 1 }
        --until { set drv::words [lassign $drv::words drv::until] }
        --product {
            set drv::words [lassign $drv::words drv::product]
            lappend drv::rest --product $drv::product
        }
        default { lappend drv::rest $drv::w }
    }
}
if {$drv::shots eq ""} {
    puts stderr "wizard-driver: --shots DIR is required"
    exit 2
}
file mkdir $drv::shots
if {$drv::ui eq ""} {
    set drv::ui [file join [file dirname [file normalize [info script]]] .. ui qivsetup.tcl]
    # A product's own copy counts only with its parts beside it.
    if {$drv::product ne "" && [file isfile [file join $drv::product qivsetup.tcl]]
            && [file isdirectory [file join $drv::product lib]]} {
        set drv::ui [file join $drv::product qivsetup.tcl]
    }
}
set ::argv $drv::rest
set ::argc [llength $::argv]

namespace eval drv {

proc say {text} {
    puts stdout $text
    flush stdout
}

proc shot {name} {
    variable shots
    update
    after 120
    update
    set file [file join $shots $name.png]
    if {[catch {exec import -window [wm frame .] $file} err]} {
        say "SHOT-FAILED $name: $err"
    } else {
        say "SHOT $file"
    }
}

proc press {keysym} {
    focus -force .
    set w [focus]
    if {$w eq ""} { set w . }
    event generate $w <KeyPress-$keysym>
}

# A page was shown: "ENTERED page" at once (the moment, for whoever times
# the pages), then, once its lookups have settled, its picture and Enter.
# The progress page moves on by itself.
proc pageShown {page} {
    variable walking
    if {$walking} return
    say "ENTERED $page"
    if {$page eq "progress"} return
    after 700 [list drv::act $page]
}

# What does not fit on the page shown, one line each:
#   CLIPPED page widget why   a label or button narrower or lower than its
#                             text, a text that hides lines, a widget outside
#                             the window
#   WINDOW page width height reqwidth reqheight screenwidth screenheight
proc layout {page} {
    update idletasks
    set W [winfo width .]
    set H [winfo height .]
    set X [winfo rootx .]
    set Y [winfo rooty .]
    say "WINDOW $page $W $H [winfo reqwidth .] [winfo reqheight .] [winfo screenwidth .] [winfo screenheight .]"
    set todo [winfo children .]
    while {[llength $todo]} {
        set todo [lassign $todo w]
        if {![winfo ismapped $w]} continue
        lappend todo {*}[winfo children $w]
        set x [expr {[winfo rootx $w] - $X}]
        set y [expr {[winfo rooty $w] - $Y}]
        if {$x < 0 || $y < 0 || $x + [winfo width $w] > $W || $y + [winfo height $w] > $H} {
            say "CLIPPED $page $w outside ${x},$y [winfo width $w]x[winfo height $w] of ${W}x$H"
            continue
        }
        switch -- [winfo class $w] {
            TLabel - TButton - TCheckbutton - TRadiobutton {
                if {[winfo reqwidth $w] > [winfo width $w] || [winfo reqheight $w] > [winfo height $w]} {
                    say "CLIPPED $page $w [winfo width $w]x[winfo height $w] < [winfo reqwidth $w]x[winfo reqheight $w]: [$w cget -text]"
                }
            }
            Text {
                # The progress log scrolls; any other text shows all its lines.
                if {![string match *.log.text $w] && [$w yview] ne "0.0 1.0"} {
                    say "CLIPPED $page $w shows [$w yview] of its lines"
                }
            }
        }
    }
}

proc stuck {page count} {
    if {$::qs::gui::current eq $page && $::drv::count == $count} {
        say "ERROR stuck on $page: [.main.buttons.why cget -text]"
        exit 9
    }
}

# Every text the page shows, a line each: SHOWN page {text}. The window's
# title, the labels and buttons on show, the lines of a text (the progress
# log's lines are the programs' own, and left out).
proc texts {page} {
    update idletasks
    set shown [list [wm title .]]
    set todo [winfo children .]
    while {[llength $todo]} {
        set todo [lassign $todo w]
        if {![winfo ismapped $w]} continue
        lappend todo {*}[winfo children $w]
        switch -- [winfo class $w] {
            TLabel - TButton - TCheckbutton - TRadiobutton { lappend shown {*}[split [$w cget -text] \n] }
            TCombobox { lappend shown [$w get] }
            Text { if {![string match *.log.text $w]} { lappend shown {*}[split [$w get 1.0 end-1c] \n] } }
        }
    }
    foreach text $shown {
        set text [string trim $text]
        if {$text ne ""} { say [list SHOWN $page $text] }
    }
}

proc act {page} {
    variable count
    variable check
    variable layout
    variable until
    incr count
    shot [format %02d-%s $count $page]
    say "PAGE $page"
    if {$layout} { layout $page }
    if {$::drv::texts} { texts $page }
    if {$page eq $until} {
        say "UNTIL $page"
        exit 0
    }
    if {$page eq "finish"} {
        shot finish
        say "OUTCOME [dict get $::qs::gui::finish::result status]"
        after 300 {drv::press Return}
        return
    }
    # A page that does not let Enter on within a while: say why and stop.
    after 8000 [list drv::stuck $page $count]
    if {$check && $page eq "accounts"} {
        # Back with Alt-b, forward again with Enter: the answers must stay.
        set before [array get ::qs::ans]
        # Escape opens a modal question; answer it "no" from a timer.
        after 400 {
            if {[winfo exists .__tk__messagebox]} {
                drv::say "CHECK escape-asks-confirmation"
                .__tk__messagebox.no invoke
            }
        }
        variable walking 1
        press Escape
        update
        event generate . <Alt-b>
        update
        say "CHECK back-to $::qs::gui::current"
        press Return
        update
        say "CHECK next-to $::qs::gui::current"
        say "CHECK answers-kept [expr {[array get ::qs::ans] eq $before}]"
        set walking 0
        set check 0
    }
    press Return
}

}

# The progress page: a picture half-way through the step after the core (or
# the last step when there are fewer).
proc drv::stepShown {cmd op} {
    lassign $cmd - ::drv::stepNo ::drv::stepTotal
}

proc drv::percentShown {name1 name2 op} {
    variable progressShot
    variable stepNo
    variable stepTotal
    if {!$progressShot && $::qs::gui::progress::pct >= 50 && $stepNo >= min(3, $stepTotal)} {
        set progressShot 1
        say "PAGE progress"
        shot progress
        if {$::drv::layout} { drv::layout progress }
        if {$::drv::texts} { drv::texts progress }
    }
}

source $drv::ui
lappend ::qs::gui::onPageChange drv::pageShown
trace add execution ::qs::gui::progress::showStep enter drv::stepShown
# The label's text is set after the bar: the picture shows both.
trace add variable ::qs::gui::progress::pctText write drv::percentShown
# A script error in a handler, or a page that never comes: report and stop,
# rather than leave a dialog waiting for nobody.
proc bgerror {message} {
    drv::say "ERROR $::errorInfo"
    exit 9
}
after 300000 {drv::say "ERROR no progress for five minutes"; exit 9}
qs::main
