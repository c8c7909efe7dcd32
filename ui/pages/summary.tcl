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

# {line tag ...} of the summary text.
proc lines {} {
    set t $qs::ans(target)
    set u $qs::ans(user)
    set g $qs::ans(group)
    set p $qs::ans(port)
    set lines [list [mc "Accounts"] head]
    if {[qs::groupExists $g]} {
        lappend lines "   [mc "Use the existing group %s." $g]" {}
    } else {
        lappend lines "   [mc "Create the group %s." $g]" {}
    }
    lassign [qs::userInfo $u] exists home
    if {$exists} {
        lappend lines "   [mc "Use the existing user %s (home %s)." $u $home]" {}
    } else {
        lappend lines "   [mc "Create the user %s, with home directory %s." $u $t]" {}
    }
    set service [qs::serviceOfPort $p]
    if {$service ne ""} {
        lappend lines "   [mc "Port %s is registered already (%s)." $p $service]" {}
    } else {
        lappend lines "   [mc "Register port %s/tcp as qivrendermanager in /etc/services." $p]" {}
    }
    lappend lines [mc "Directory"] head
    lappend lines "   [mc "%s, owner %s, mode 0755" $t $u:$g]" {}
    lappend lines [mc "Components"] head
    set shares [qs::gui::components::shares $qs::ans(components)]
    foreach c $qs::ans(components) {
        lappend lines "   [mc "%s: %s files, %s MB" $qs::componentTitle($c) \
            [qs::entryCount [list $c]] [dict get $shares $c]]" {}
    }
    if {"core" in $qs::ans(components) || "sa" in $qs::ans(components)} {
        lappend lines "   [mc "Environment file %s" $t/qiv.env]" {}
    }
    lappend lines [mc "Log"] head
    lappend lines "   $qs::logPath" {}
    return $lines
}

proc enter {f} {
    $f.text configure -state normal
    $f.text delete 1.0 end
    # Every line shown: as many rows as the lines take at the width the
    # text has (or is about to have).
    set width [expr {[winfo width $f.text] > 1 ? [winfo width $f.text] : [qs::gui::chars 60]}]
    set rows 0
    foreach {line tag} [lines] {
        if {$tag eq ""} { set tag item }
        $f.text insert end [expr {$rows ? "\n$line" : $line}] $tag
        set font [expr {$tag eq "head" ? "QsBold" : "TkDefaultFont"}]
        incr rows [expr {max(1, int(ceil(double([font measure $font $line]) / $width)))}]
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
