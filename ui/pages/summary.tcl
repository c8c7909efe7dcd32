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

# {line tag ...} of the summary text, from the plan (see qs::planChanges;
# planned anew when not given): every account, services line and directory
# with what the run does to it, the components with their files and size,
# what a repair, change or upgrade does, the log.
proc lines {{plan ""}} {
    if {$plan eq "" && [catch qs::planChanges plan]} {
        return [list [mc "Refused: %s" $plan] head]
    }
    set t $qs::ans(target)
    set lines [list [mc "Accounts"] head]
    foreach item [dict get $plan items] {
        set action [dict get $item action]
        switch -- [dict get $item what]/$action {
            group/add { lappend lines "   [mc "Create the group %s." [dict get $item name]]" {} }
            group/keep { lappend lines "   [mc "Use the existing group %s." [dict get $item name]]" {} }
            user/add {
                lappend lines "   [mc "Create the user %s, with home directory %s." [dict get $item name] $t]" {}
            }
            user/keep {
                lappend lines "   [mc "Use the existing user %s (home %s)." [dict get $item name] [dict get $item home]]" {}
            }
            service/add {
                lappend lines "   [mc "Register port %s/tcp as qivrendermanager in /etc/services." [dict get $item port]]" {}
            }
            service/keep {
                lappend lines "   [mc "Port %s is registered already (%s)." [dict get $item port] [qs::serviceOfPort [dict get $item port]]]" {}
            }
            service/replace - service/remove { lappend lines "   [qs::itemLine $item]" {} }
            parent/create {
                if {[lindex $lines end-1] ne [mc "Directory"]} { lappend lines [mc "Directory"] head }
                lappend lines "   [qs::itemLine $item]" {}
            }
            directory/create - directory/keep {
                if {[lindex $lines end-1] ne [mc "Directory"]} { lappend lines [mc "Directory"] head }
                lappend lines "   [qs::itemLine $item]" {}
            }
        }
        # The exact line an account or services line is written or kept as.
        if {[dict get $item what] in {group user service} && [dict get $item line] ne ""} {
            lappend lines "      [dict get $item line]" {}
        }
    }
    lappend lines [mc "Components"] head
    set shares [qs::gui::components::shares $qs::ans(components)]
    foreach c $qs::ans(components) {
        lappend lines "   [mc "%s: %s files, %s MB" $qs::componentTitle($c) \
            [qs::entryCount [list $c]] [dict get $shares $c]]" {}
    }
    foreach c [dict get $plan changes] {
        if {[dict get $c what] ne "components" || [dict get $c kind] in {new over}} continue
        foreach line [qs::componentsLines $plan $c] { lappend lines "   $line" {} }
    }
    if {![llength [dict get $plan changes]]} {
        lappend lines "   [mc "Nothing to do: this product is installed here with these answers."]" {}
    }
    if {"core" in $qs::ans(components) || "sa" in $qs::ans(components)} {
        lappend lines "   [mc "Environment file %s" $t/qiv.env]" {}
    }
    if {[dict get $plan unfinished]} {
        lappend lines "   [mc "An unfinished earlier run is in the journal: the run recovers it first."]" {}
    }
    lappend lines [mc "Log"] head
    lappend lines "   $qs::logPath" {}
    return $lines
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
    foreach {line tag} [lines $plan] {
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
