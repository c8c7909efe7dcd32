# Summary: what the installation will do, with the answers saved on request.
# Its Install button starts the installation.

package require msgcat

namespace eval qs::gui::summary {
    namespace import ::msgcat::mc
}

namespace eval qs::gui::summary {

proc build {f} {
    # As high as the longest summary (its height follows the summary shown).
    text $f.text -height [expr {10 + [llength $qs::allComponents]}] -width 60 -wrap word \
        -relief flat -borderwidth 0 -highlightthickness 0 \
        -background [ttk::style lookup TFrame -background] \
        -font TkDefaultFont -takefocus 0 -cursor {}
    $f.text tag configure head -font QsBold
    # A line that wraps goes on under its own start.
    $f.text configure -wrap word
    $f.text tag configure item -lmargin2 [font measure TkDefaultFont "   "]
    qs::gui::setText [ttk::button $f.save -command qs::gui::summary::saveAs] [mc "&Save answers..."]
    ttk::label $f.saved -style Sub.TLabel
    grid $f.text - -sticky nsew
    grid $f.save $f.saved -sticky w -pady {6p 0}
    grid $f.saved -padx {7.5p 0}
    grid columnconfigure $f 1 -weight 1
    grid rowconfigure $f 0 -weight 1
}

# The Next button's text for the run the plan is.
proc buttonText {plan} {
    dict get [list install [mc "&Install"] repair [mc "&Repair"] change [mc "C&hange"] \
        upgrade [mc "&Upgrade"]] [qs::planVerb $plan]
}

# The rows a line takes when wrapped at word boundaries to width pixels,
# as the text widget wraps it (a word wider than the width is broken).
proc wrappedRows {font line width} {
    set rows 1
    set used 0
    set space [font measure $font " "]
    foreach word [split $line " "] {
        set w [font measure $font $word]
        if {$used > 0 && $used + $space + $w > $width} {
            incr rows
            set used 0
        }
        if {$used > 0} { incr used $space }
        incr used $w
        while {$used > $width} {
            incr rows
            incr used -$width
        }
    }
    return $rows
}

proc enter {f} {
    $f.text configure -state normal
    $f.text delete 1.0 end
    # Every line shown: as many rows as the lines take at the width the
    # text has (or is about to have).
    set width [expr {[winfo width $f.text] > 1 ? [winfo width $f.text] : [qs::gui::chars 60]}]
    set rows 0
    # The one plan of this run: the lines, the button, the finish page's words.
    set plan ""
    if {![catch qs::planChanges plan]} {
        set qs::runKind [dict get $plan kind]
        qs::gui::setText .main.buttons.next [buttonText $plan]
    }
    foreach {line tag} [qs::summaryLines $plan] {
        if {$tag eq ""} { set tag item }
        $f.text insert end [expr {$rows ? "\n$line" : $line}] $tag
        set font [expr {$tag eq "head" ? "QsBold" : "TkDefaultFont"}]
        incr rows [wrappedRows $font $line $width]
    }
    $f.text configure -state disabled -height $rows
    if {$qs::opt(saveAnswers) ne ""} {
        $f.saved configure -text [mc "Answers will be saved to %s" $qs::opt(saveAnswers)]
    } else {
        $f.saved configure -text ""
    }
    focus .main.buttons.next
}

proc saveAs {} {
    set path [tk_getSaveFile -parent . -title [mc "Save answers"] -initialfile qivsetup.answers \
        -initialdir [pwd]]
    if {$path eq ""} return
    set saved [qs::gui::frameOf summary].saved
    if {[catch {qs::saveAnswers $path} err]} {
        $saved configure -text [mc "Cannot save: %s" $err] -style Bad.TLabel
    } else {
        $saved configure -text [mc "Saved to %s" $path] -style Sub.TLabel
    }
}

# The page takes its place in the wizard in the order the pages load.
qs::gui::page summary -title [mc "Summary"] -subtitle [mc "Check before installing"] \
    -build qs::gui::summary::build -enter qs::gui::summary::enter \
    -nextlabel [mc "&Install"] -next qs::gui::progress::start
}
