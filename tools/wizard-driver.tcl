# wizard-driver.tcl - runs the QIV installer's dialogs hands-free, as a user
# pressing Enter on every page would, and saves a screenshot of each page.
#
#   qivinstall wizard-driver.tcl --shots DIR ?--ui FILE? ?--check? ?qivsetup option ...?
#
#   --shots DIR  where the screenshots go: NN-PAGE.png for every page, and
#                progress.png (taken half-way through an unpack step) and
#                finish.png
#   --ui FILE    the installer dialogs (default: qivsetup.tcl in the product's
#                setup folder given with --product, else ../ui/qivsetup.tcl
#                beside this file)
#   --check      also walk Back and Next once and check the keyboard bindings
#
# Everything else goes to qivsetup.tcl (typically --answers, --log and
# --product). Prints "PAGE name" for every page it passes and ends with the
# installer's own exit status. Screenshots need ImageMagick's "import".

namespace eval drv {
    variable shots ""
    variable ui ""
    variable check 0
    variable last ""
    variable count 0
    variable progressShot 0
    variable stepNo 0
    variable stepTotal 0
    variable rest {}
    variable product ""
}

set drv::words $::argv
while {[llength $drv::words]} {
    set drv::words [lassign $drv::words drv::w]
    switch -- $drv::w {
        --shots { set drv::words [lassign $drv::words drv::shots] }
        --ui { set drv::words [lassign $drv::words drv::ui] }
        --check { set drv::check 1 }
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
    if {$drv::product ne "" && [file isfile [file join $drv::product qivsetup.tcl]]} {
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

# Watches the page; on a new one waits for its lookups to settle, takes its
# picture and presses Enter.
proc poll {} {
    variable last
    set page $::qs::gui::page
    if {$page ne $last && $page ne "progress"} {
        set last $page
        after 700 [list drv::act $page]
        return
    }
    after 150 drv::poll
}

proc act {page} {
    variable count
    variable check
    incr count
    shot [format %02d-%s $count $page]
    say "PAGE $page"
    if {$page eq "finish"} {
        shot finish
        say "OUTCOME $::qs::outcome"
        after 300 {drv::press Return}
        return
    }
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
        press Escape
        update
        event generate . <Alt-b>
        update
        say "CHECK back-to $::qs::gui::page"
        press Return
        update
        say "CHECK next-to $::qs::gui::page"
        say "CHECK answers-kept [expr {[array get ::qs::ans] eq $before}]"
        set check 0
    }
    press Return
    after 150 drv::poll
}

}

# The progress page: a picture half-way through the step after the core (or
# the last step when there are fewer).
proc drv::wrapHooks {} {
    rename ::qs::gui::showStep ::qs::gui::realShowStep
    proc ::qs::gui::showStep {n total title} {
        set ::drv::stepNo $n
        set ::drv::stepTotal $total
        ::qs::gui::realShowStep $n $total $title
    }
    rename ::percentagebalk ::drv::realPercent
    proc ::percentagebalk {value} {
        ::drv::realPercent $value
        if {!$::drv::progressShot && $value >= 50
                && $::drv::stepNo >= min(3, $::drv::stepTotal)} {
            set ::drv::progressShot 1
            ::drv::say "PAGE progress"
            ::drv::shot progress
        }
    }
}

source $drv::ui
drv::wrapHooks
after 300 drv::poll
# A script error in a handler, or a page that never comes: report and stop,
# rather than leave a dialog waiting for nobody.
proc bgerror {message} {
    drv::say "ERROR $::errorInfo"
    exit 9
}
after 300000 {drv::say "ERROR no progress for five minutes"; exit 9}
