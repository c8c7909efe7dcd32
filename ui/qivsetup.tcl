# qivsetup.tcl - the QIV installer's dialogs, run by qivinstall.
#
# Started as root from the product's setup folder (the folder that holds
# setupqiv, with the unpack programs in ../generic):
#
#   qivinstall qivsetup.tcl ?option ...?
#
# Options (long form only: words starting with -d, -g, -n, -s or -h belong
# to qivinstall itself):
#   --unattended         install from the answers without any dialog
#   --answers FILE       answers (key = value lines) to start from
#   --save-answers FILE  write the answers used to FILE when installing
#   --log FILE           install log (default /var/log/qivinstall-DATE.log)
#   --product DIR        the product's setup folder (default: the current
#                        directory, else the folder of this script)
#   --help               this summary
#
# Answers file: "key = value" lines, "#" starts a comment line. Keys:
#   target      installation directory            (default /opt/qiv)
#   user        product user                      (default qiv)
#   group       product group                     (default qiv)
#   port        render-manager TCP port           (default 7410)
#   components  any of: core sa demos tutorials   (default: all)
#   sa_unpack_only  yes: unpack the stand-alone renderer only; no: also link
#                   it into TARGET/bin            (default no)
#
# Exit statuses: 0 installed; 1 qivinstall stopped on a host failure (its
# message is on standard output) or this script failed; 2 bad option or
# answers file; 3 refused (not root, invalid answers, not enough space);
# 4 an installation step failed; 5 cancelled.
#
# Arguments handed to the product's programs: the first pass-through word
# is the installation directory, the second the owner "user:group" of the
# installed files; the unpack-only word of the stand-alone renderer is "yes"
# or "no" (see sa_unpack_only). Archive words are paths relative to the
# setup folder, line counts come from the setup folder's MANIFEST.

namespace eval qs {
    variable version 1.0
    variable script [file normalize [info script]]
    variable opt
    array set opt {unattended 0 answers "" saveAnswers "" log "" product "" help 0}
    # The answers in force.
    variable ans
    array set ans {target /opt/qiv user qiv group qiv port 7410
                   components {core sa demos tutorials} sa_unpack_only no}
    variable answerKeys {target user group port components sa_unpack_only}
    variable allComponents {core sa demos tutorials}
    variable componentTitle
    array set componentTitle {
        core      "QIV core"
        sa        "Stand-alone renderer"
        demos     "Demo scenes"
        tutorials "Tutorials"
    }
    variable componentText
    array set componentText {
        core      "Renderer, render manager, viewer and converter, shaders and textures."
        sa        "Renderer for machines without a render manager."
        demos     "Example scenes to render."
        tutorials "Step-by-step lessons."
    }
    # MANIFEST rows: {component archive entries kilobytes}.
    variable manifest {}
    variable logChan ""
    variable logPath ""
    # The log's time stamp, formatted once a second rather than once a line.
    variable logSecond -1
    variable logStamp ""
    # Progress bookkeeping of the package command being run.
    variable lastPct -1
    variable lastMsg ""
    variable calls 0
    variable peak 0
    variable runs {}
    variable running 0
    # Outcome of the last installation: ok, failed or "".
    variable outcome ""
    variable failedStep ""
    variable failReason ""
    variable doneSteps {}
}

# ---------------------------------------------------------------------------
# Callbacks of the installer commands. They are called after every line a
# product program prints, so they do as little as they can.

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
    if {$::qs::opt(unattended)} {
        puts stdout $line
        flush stdout
    } else {
        qs::gui::showMessage $line
    }
}

proc percentagebalk {value} {
    incr ::qs::calls
    if {$value > $::qs::peak} { set ::qs::peak $value }
    if {$value == $::qs::lastPct} return
    set ::qs::lastPct $value
    if {!$::qs::opt(unattended)} { qs::gui::showPercent $value }
}

# An error in a handler of the dialogs: logged and reported, never a dialog
# box that would stop the installation.
proc bgerror {message} {
    qs::log INTERNAL "$message: $::errorInfo"
    puts stderr "qivsetup: internal error: $::errorInfo"
}

# ---------------------------------------------------------------------------
# Options, answers, manifest, log.

namespace eval qs {

proc usage {} {
    return "usage: qivinstall qivsetup.tcl ?--unattended? ?--answers FILE?\
?--save-answers FILE? ?--log FILE? ?--product DIR? ?--help?"
}

# Ends the installer with a one-line reason on standard error.
proc fail {status reason} {
    log FAIL $reason
    log EXIT $status
    puts stderr "qivsetup: $reason"
    exit $status
}

proc parseOptions {words} {
    variable opt
    while {[llength $words]} {
        set words [lassign $words word]
        switch -- $word {
            --unattended { set opt(unattended) 1 }
            --help { set opt(help) 1 }
            --answers - --save-answers - --log - --product {
                if {![llength $words]} { fail 2 "$word needs a value" }
                set words [lassign $words value]
                set key [dict get {--answers answers --save-answers saveAnswers
                                   --log log --product product} $word]
                set opt($key) $value
            }
            default { fail 2 "unknown option \"$word\"; [usage]" }
        }
    }
}

# Reads an answers file into ans; an error names the line.
proc readAnswers {path} {
    variable ans
    variable answerKeys
    if {[catch {open $path r} chan]} {
        error "cannot read answers file $path"
    }
    set lines [split [read $chan] \n]
    close $chan
    set n 0
    foreach line $lines {
        incr n
        set line [string trim $line]
        if {$line eq "" || [string index $line 0] eq "#"} continue
        if {![regexp {^([A-Za-z_]+)\s*=\s*(.*)$} $line -> key value]} {
            error "$path line $n: expected \"key = value\""
        }
        set key [string tolower $key]
        if {$key ni $answerKeys} {
            error "$path line $n: unknown key \"$key\" (known: [join $answerKeys {, }])"
        }
        if {$key eq "components"} {
            set value [string map {, " "} $value]
            set value [lsearch -all -inline -not -exact [split $value " \t"] ""]
        }
        set ans($key) $value
    }
}

proc saveAnswers {path} {
    variable ans
    variable answerKeys
    set chan [open $path w]
    puts $chan "# QIV installer answers, saved [clock format [clock seconds] -format {%Y-%m-%d %H:%M}]"
    puts $chan "# Reuse with: qivinstall qivsetup.tcl --unattended --answers $path"
    foreach key $answerKeys {
        set value $ans($key)
        if {$key eq "components"} { set value [join $value ", "] }
        puts $chan "$key = $value"
    }
    close $chan
    log ANSWERS "saved to $path"
}

proc findProduct {} {
    variable opt
    if {$opt(product) ne ""} {
        set dir [file normalize $opt(product)]
        if {![file isfile [file join $dir setupqiv]]} {
            fail 2 "no setupqiv in $dir (--product names the product's setup folder)"
        }
        return $dir
    }
    foreach dir [list [pwd] [file dirname $qs::script]] {
        if {[file isfile [file join $dir setupqiv]]} { return [file normalize $dir] }
    }
    fail 2 "no product found: start the installer in the product's setup folder\
(the one holding setupqiv) or give --product DIR"
}

proc readManifest {dir} {
    variable manifest
    set path [file join $dir MANIFEST]
    if {[catch {open $path r} chan]} { fail 2 "cannot read $path" }
    set manifest {}
    foreach line [split [read $chan] \n] {
        set line [string trim $line]
        if {$line eq "" || [string index $line 0] eq "#"} continue
        if {[llength $line] != 4 || ![string is integer -strict [lindex $line 2]]
                || ![string is integer -strict [lindex $line 3]]
                || [lindex $line 2] < 1} {
            close $chan
            fail 2 "bad line in $path: $line"
        }
        lappend manifest $line
    }
    close $chan
}

# Archives of a component: list of {archive entries kilobytes}.
proc archives {component} {
    variable manifest
    set result {}
    foreach row $manifest {
        lassign $row c archive entries kb
        if {$c eq $component} { lappend result [list $archive $entries $kb] }
    }
    return $result
}

proc availableComponents {} {
    variable allComponents
    set result {}
    foreach c $allComponents {
        if {[llength [archives $c]]} { lappend result $c }
    }
    return $result
}

# Megabytes the chosen components need, rounded up.
proc neededMegabytes {components} {
    set kb 0
    foreach c $components {
        foreach a [archives $c] { incr kb [lindex $a 2] }
    }
    return [expr {($kb + 1023) / 1024}]
}

proc entryCount {components} {
    set n 0
    foreach c $components {
        foreach a [archives $c] { incr n [lindex $a 1] }
    }
    return $n
}

proc openLog {} {
    variable opt
    variable logChan
    variable logPath
    set stamp [clock format [clock seconds] -format %Y%m%d-%H%M%S]
    if {$opt(log) ne ""} {
        set candidates [list [file normalize $opt(log)]]
    } else {
        set tmp [expr {[info exists ::env(TMPDIR)] ? $::env(TMPDIR) : "/tmp"}]
        set candidates [list /var/log/qivinstall-$stamp.log $tmp/qivinstall-$stamp.log]
    }
    foreach path $candidates {
        if {![catch {open $path a} chan]} {
            fconfigure $chan -buffering line
            set logChan $chan
            set logPath $path
            break
        }
    }
    if {$logChan eq ""} {
        puts stderr "qivsetup: cannot write the install log [lindex $candidates 0]"
        exit 2
    }
    log START "qivsetup $qs::version, [clock format [clock seconds]]"
}

# One log line: time, kind, text. Line-buffered, so a host failure that ends
# the process leaves the log complete up to the command that failed.
proc log {kind text} {
    variable logChan
    variable logSecond
    variable logStamp
    if {$logChan eq ""} return
    set now [clock seconds]
    if {$now != $logSecond} {
        set logSecond $now
        set logStamp [clock format $now -format %H:%M:%S]
    }
    puts $logChan "$logStamp $kind $text"
}

# A line of the installer's own for the user (in the log, on the progress
# page or on standard output).
proc note {text} {
    variable opt
    log NOTE $text
    if {$opt(unattended)} {
        puts stdout $text
    } else {
        gui::showMessage $text
    }
}

# ---------------------------------------------------------------------------
# Host facts.

proc whoRuns {} {
    if {[catch {get_name_user} name]} { return "" }
    return $name
}

proc isRoot {} { expr {[whoRuns] eq "root"} }

# {exists home group} of a user.
proc userInfo {user} {
    if {[catch {user_exists $user} r]} { return {0 "" ""} }
    if {[string index $r 0] ne "1"} { return {0 "" ""} }
    if {[regexp {^1 (.*) (\S*)$} $r -> home group]} {
        return [list 1 $home $group]
    }
    return [list 1 "" ""]
}

proc groupExists {group} {
    if {[catch {group_exists $group} r]} { return 0 }
    expr {$r eq "1"}
}

# Free megabytes at a path, or "" when it could not be measured. A path that
# does not exist yet is measured at its nearest existing parent.
proc freeMegabytes {path} {
    set probe [file normalize $path]
    while {$probe ne "/" && ![file isdirectory $probe]} { set probe [file dirname $probe] }
    if {[catch {checkdisk $probe} r] || ![string is integer -strict $r]} { return "" }
    return $r
}

# Names that /etc/services gives a TCP or UDP port, "" when it has none.
proc serviceOfPort {port} {
    if {[catch {open /etc/services r} chan]} { return "" }
    set found ""
    while {[gets $chan line] >= 0} {
        set line [string trim [lindex [split $line #] 0]]
        if {[regexp {^(\S+)\s+(\d+)/(\S+)} $line -> name p proto] && $p == $port} {
            set found "$name/$proto"
            break
        }
    }
    close $chan
    return $found
}

# ---------------------------------------------------------------------------
# Checks of the answers. Each returns "" or what is wrong.

proc checkTarget {target} {
    if {$target eq ""} { return "Give an installation directory." }
    if {[string index $target 0] ne "/"} { return "The installation directory must be an absolute path." }
    if {[regexp {[\n\r\t]} $target]} { return "The installation directory must not hold tabs or line breaks." }
    if {[string length $target] > 120} { return "The installation directory path is too long (at most 120 characters)." }
    set norm [file normalize $target]
    if {$norm in {/ /bin /boot /dev /etc /home /lib /lib64 /opt /proc /root /run /sbin /srv /sys /tmp /usr /usr/local /var}} {
        return "$norm is a system directory; choose a directory of its own, such as /opt/qiv."
    }
    if {[file exists $norm] && ![file isdirectory $norm]} { return "$norm exists and is not a directory." }
    return ""
}

proc checkName {kind name} {
    if {$name eq ""} { return "Give a $kind name." }
    if {![regexp {^[a-z_][a-z0-9_.-]*$} $name]} {
        return "The $kind name must start with a lower-case letter or \"_\" and hold only a-z, 0-9, \".\", \"_\" and \"-\"."
    }
    if {[string length $name] > 32} { return "The $kind name is too long (at most 32 characters)." }
    return ""
}

proc checkPort {port} {
    # Decimal digits only (Tcl would read a leading 0 as octal).
    if {![regexp {^[0-9]{1,5}$} $port] || [scan $port %d] < 1 || [scan $port %d] > 65535} {
        return "The port must be a number from 1 to 65535."
    }
    return ""
}

proc checkComponents {components} {
    set available [availableComponents]
    if {![llength $components]} { return "Choose at least one component." }
    foreach c $components {
        if {$c ni $available} { return "Unknown component \"$c\" (this product has: [join $available {, }])." }
    }
    return ""
}

proc checkAll {} {
    variable ans
    foreach check [list [list checkComponents $ans(components)] [list checkTarget $ans(target)] \
            [list checkName user $ans(user)] [list checkName group $ans(group)] \
            [list checkPort $ans(port)]] {
        set problem [{*}$check]
        if {$problem ne ""} { return $problem }
    }
    if {$ans(sa_unpack_only) ni {yes no}} { return "sa_unpack_only must be yes or no." }
    return ""
}

# "" when there is room, else the problem; a failed measurement is no problem
# here (the dialogs say so, the log notes it).
proc checkSpace {} {
    variable ans
    set free [freeMegabytes $ans(target)]
    set need [neededMegabytes $ans(components)]
    if {$free ne "" && $free > 0 && $free < $need} {
        return "not enough space for $ans(target): $need MB needed, $free MB free"
    }
    return ""
}

# ---------------------------------------------------------------------------
# The installation itself, shared by the dialogs and the unattended mode.

# Steps: {title kind expected-sizes command}.
proc plan {} {
    variable ans
    set owner $ans(user):$ans(group)
    set t $ans(target)
    set steps [list [list "Accounts and directory" accounts {} \
        [list install $ans(user) $ans(group) $t $ans(port)]]]
    foreach c {core sa demos tutorials} {
        if {$c ni $ans(components)} continue
        set a [archives $c]
        switch -- $c {
            core {
                lassign [lindex $a 0] a1 n1
                lassign [lindex $a 1] a2 n2
                lappend steps [list "QIV core" package [list $n1 $n2] \
                    [list starttar $a1 $n1 $a2 $n2 $t $owner]]
            }
            sa {
                lassign [lindex $a 0] - n
                lappend steps [list "Stand-alone renderer" package [list $n] \
                    [list startsatar $t $ans(sa_unpack_only) $owner $n]]
            }
            demos {
                lassign [lindex $a 0] a1 n
                lappend steps [list "Demo scenes" package [list $n] \
                    [list install_demos $a1 $n $t $owner]]
            }
            tutorials {
                lassign [lindex $a 0] a1 n
                lappend steps [list "Tutorials" package [list $n] \
                    [list install_tuts $a1 $n $t $owner]]
            }
        }
    }
    return $steps
}

# After "install": the accounts and the directory are what was asked for.
proc verifyAccounts {} {
    variable ans
    if {![groupExists $ans(group)]} { return "group $ans(group) does not exist after install" }
    lassign [userInfo $ans(user)] exists home
    if {!$exists} { return "user $ans(user) does not exist after install" }
    set t $ans(target)
    if {![file isdirectory $t]} { return "directory $t was not created" }
    if {[catch {file attributes $t -owner} owner] || $owner ne $ans(user)} {
        return "directory $t is owned by [expr {[info exists owner] ? $owner : {?}}], not $ans(user)"
    }
    if {[catch {file attributes $t -group} group] || $group ne $ans(group)} {
        return "directory $t has group $group, not $ans(group)"
    }
    set mode [format %04o [expr {[file attributes $t -permissions] & 07777}]]
    if {$mode ne "0755"} { return "directory $t has mode $mode, not 0755" }
    log CHECK "user $ans(user) (home $home), group $ans(group), $t owner $owner:$group mode $mode"
    note "User $ans(user) and group $ans(group) are there; $t belongs to $owner:$group, mode $mode."
    return ""
}

# Runs one step; returns "" or the reason it failed.
proc runStep {title kind sizes command} {
    variable runs
    variable calls
    variable peak
    set runs {}
    set calls 0
    set peak 0
    set ::qs::lastPct -1
    log CALL $command
    set code [catch {uplevel #0 $command} result]
    if {$calls >= 2 || $peak > 0} { lappend runs $peak }
    if {$code} {
        # One line: the command may report several failed runs.
        set lines {}
        foreach l [split [string trim $result] \n] {
            set l [string trim $l]
            if {$l ne "" && $l ni $lines} { lappend lines $l }
        }
        set result [join $lines "; "]
        log STATUS "error: $result"
        if {$result eq ""} { set result "[lindex $command 0] reported an error" }
        return $result
    }
    log STATUS ok
    if {$kind eq "accounts"} { return [verifyAccounts] }
    # Every unpack run must have printed the lines the manifest promises.
    set i 0
    foreach size $sizes {
        set reached [lindex $runs $i]
        incr i
        set which [expr {[llength $sizes] > 1 ? " (part $i of [llength $sizes])" : ""}]
        if {$reached eq ""} {
            log CHECK "unpack run $i printed nothing"
            return "the unpack program$which printed nothing"
        }
        log CHECK "unpack run $i reached $reached% of $size lines"
        if {$reached < 100} {
            return "the unpack program$which stopped at $reached% of its $size files"
        }
    }
    return ""
}

# Runs the whole installation; sets outcome, failedStep, failReason.
proc runAll {{stepHook {}}} {
    variable ans
    variable product
    variable running
    variable outcome
    variable failedStep
    variable failReason
    variable doneSteps
    set running 1
    set outcome ""
    set failedStep ""
    set failReason ""
    set doneSteps {}
    foreach key {target user group port components sa_unpack_only} {
        log ANSWER "$key = $ans($key)"
    }
    if {[catch {cd $product} err]} {
        set failedStep "Start"
        set failReason "cannot enter the setup folder $product: $err"
    } else {
        set steps [plan]
        set n 0
        foreach step $steps {
            lassign $step title kind sizes command
            incr n
            log STEP "$n of [llength $steps]: $title"
            if {$stepHook ne ""} { {*}$stepHook $n [llength $steps] $title }
            set problem [runStep $title $kind $sizes $command]
            if {$problem ne ""} {
                set failedStep $title
                set failReason $problem
                break
            }
            lappend doneSteps $title
        }
    }
    set running 0
    if {$failedStep eq ""} {
        set outcome ok
        log RESULT "installed in $ans(target)"
    } else {
        set outcome failed
        log RESULT "failed at \"$failedStep\": $failReason"
    }
    return $outcome
}

# ---------------------------------------------------------------------------
# Unattended mode.

proc unattended {} {
    variable opt
    variable ans
    variable logPath
    variable failedStep
    variable failReason
    wm withdraw .
    if {![isRoot]} {
        set who [whoRuns]
        fail 3 "the installer must be run by root, not [expr {$who eq {} ? {an unknown user} : $who}]"
    }
    set problem [checkAll]
    if {$problem ne ""} { fail 3 "invalid answers: $problem" }
    set problem [checkSpace]
    if {$problem ne ""} { fail 3 $problem }
    if {[freeMegabytes $ans(target)] in {"" 0}} { log WARN "free space at $ans(target) could not be measured" }
    if {$opt(saveAnswers) ne "" && [catch {saveAnswers $opt(saveAnswers)} err]} {
        fail 2 "cannot save answers: $err"
    }
    if {[runAll] ne "ok"} {
        fail 4 "step \"$failedStep\" failed: $failReason (log: $logPath)"
    }
    puts stdout "QIV installed in $ans(target) (log: $logPath)"
    log EXIT 0
    exit 0
}

proc main {} {
    variable opt
    variable product
    parseOptions $::argv
    if {$opt(help)} {
        puts stdout [usage]
        exit 0
    }
    foreach cmd {install starttar startsatar install_demos install_tuts checkdisk
                 user_exists group_exists get_name_user} {
        if {[info commands ::$cmd] eq ""} {
            puts stderr "qivsetup: the installer command \"$cmd\" is missing: run this script with qivinstall"
            exit 2
        }
    }
    openLog
    set product [findProduct]
    log PRODUCT $product
    log USER [whoRuns]
    readManifest $product
    if {$opt(answers) ne ""} {
        if {[catch {readAnswers $opt(answers)} err]} { fail 2 $err }
        log ANSWERS "read from [file normalize $opt(answers)]"
    }
    if {$opt(unattended)} {
        unattended
    } else {
        gui::build
    }
}

}

# ---------------------------------------------------------------------------
# The dialogs.

namespace eval qs::gui {
    variable pages {welcome components location accounts summary progress finish}
    variable pageTitle
    array set pageTitle {
        welcome    "Welcome"
        components "Components"
        location   "Location"
        accounts   "Accounts"
        summary    "Summary"
        progress   "Installing"
        finish     "Finished"
    }
    variable page ""
    variable pct 0
    variable pctText ""
    variable messageText ""
    variable chosen
    variable checkAfter ""
    variable status
    array set status {}
}

namespace eval qs::gui {

proc build {} {
    variable pages
    variable pageTitle
    variable chosen
    wm title . "QIV Setup"
    wm minsize . 680 470
    # A -geometry given to qivinstall wins over the default size.
    if {![info exists ::geometry]} { wm geometry . 760x520 }
    wm protocol . WM_DELETE_WINDOW qs::gui::cancel
    catch {ttk::style theme use clam}
    set bg [ttk::style lookup TFrame -background]
    ttk::style configure Side.TFrame -background #2f4a66
    ttk::style configure Side.TLabel -background #2f4a66 -foreground #b9c7d6 -padding {14 3}
    ttk::style configure SideNow.TLabel -background #2f4a66 -foreground white -padding {14 3} \
        -font {TkDefaultFont 10 bold}
    ttk::style configure Brand.TLabel -background #2f4a66 -foreground white -padding {14 16 14 18} \
        -font {TkHeadingFont 16 bold}
    ttk::style configure Head.TLabel -font {TkHeadingFont 13 bold}
    ttk::style configure Sub.TLabel -foreground #555555
    ttk::style configure Bad.TLabel -foreground #b00020
    ttk::style configure Good.TLabel -foreground #1b6e20
    ttk::style configure Warn.TLabel -foreground #9a6000
    ttk::style configure Big.TLabel -font {TkHeadingFont 12 bold}
    ttk::style configure TProgressbar -background #3a78b5 -lightcolor #5a98d5 \
        -darkcolor #2a5885 -bordercolor #8a8a8a -troughcolor #e8e8e8
    ttk::style configure GoodBig.TLabel -foreground #1b6e20 -font {TkHeadingFont 12 bold}
    ttk::style configure BadBig.TLabel -foreground #b00020 -font {TkHeadingFont 12 bold}

    ttk::frame .side -style Side.TFrame
    ttk::label .side.brand -text "QIV Setup" -style Brand.TLabel
    pack .side.brand -anchor w
    foreach p $pages {
        ttk::label .side.$p -text $pageTitle($p) -style Side.TLabel
        pack .side.$p -anchor w -fill x
    }
    ttk::frame .main -padding {18 12 18 12}
    ttk::label .main.title -style Head.TLabel
    ttk::label .main.subtitle -style Sub.TLabel
    ttk::separator .main.sep1
    ttk::frame .main.body
    ttk::separator .main.sep2
    ttk::frame .main.buttons
    ttk::button .main.buttons.back -text "< Back" -underline 2 -command qs::gui::back
    ttk::button .main.buttons.next -text "Next >" -underline 0 -command qs::gui::next -default active
    ttk::button .main.buttons.cancel -text "Cancel" -command qs::gui::cancel
    pack .main.buttons.cancel -side right
    pack .main.buttons.next -side right -padx {0 12}
    pack .main.buttons.back -side right -padx {0 4}
    grid .main.title -sticky w
    grid .main.subtitle -sticky w -pady {2 8}
    grid .main.sep1 -sticky ew
    grid .main.body -sticky nsew -pady 12
    grid .main.sep2 -sticky ew
    grid .main.buttons -sticky ew -pady {10 0}
    grid columnconfigure .main 0 -weight 1
    grid rowconfigure .main 3 -weight 1
    grid columnconfigure .main.body 0 -weight 1
    grid rowconfigure .main.body 0 -weight 1
    grid .side -row 0 -column 0 -sticky ns
    grid .main -row 0 -column 1 -sticky nsew
    grid columnconfigure . 1 -weight 1
    grid rowconfigure . 0 -weight 1

    foreach p $pages {
        ttk::frame .main.body.$p
        build_$p .main.body.$p
    }
    bind . <Return> {qs::gui::key next}
    bind . <KP_Enter> {qs::gui::key next}
    bind . <Escape> {qs::gui::key cancel}
    bind . <Alt-n> {qs::gui::key next}
    bind . <Alt-b> {qs::gui::key back}
    show welcome
}

proc wrapLabel {w args} {
    ttk::label $w -wraplength 500 -justify left {*}$args
    bind $w <Configure> {%W configure -wraplength [expr {max(200, %w - 4)}]}
    return $w
}

# --- pages -----------------------------------------------------------------

proc build_welcome {f} {
    wrapLabel $f.intro -text "This installs QIV on this computer: the renderer and its\
render manager, the stand-alone renderer, demo scenes and tutorials. It creates\
the product's user and group where they are missing, registers the render\
manager's port and unpacks the files you choose.\n\nPress Enter or Next to go\
on, Escape to cancel."
    ttk::frame $f.facts
    foreach {row label} {product "Product:" who "Running as:" log "Install log:"} {
        ttk::label $f.facts.l$row -text $label
        ttk::label $f.facts.v$row
        grid $f.facts.l$row $f.facts.v$row -sticky w -padx {0 10} -pady 1
    }
    wrapLabel $f.problem -style Bad.TLabel
    grid $f.intro -sticky ew
    grid $f.facts -sticky w -pady 16
    grid $f.problem -sticky ew
    grid columnconfigure $f 0 -weight 1
}

proc enter_welcome {f} {
    $f.facts.vproduct configure -text $qs::product
    set who [qs::whoRuns]
    $f.facts.vwho configure -text [expr {$who eq "" ? "(unknown user)" : $who}]
    $f.facts.vlog configure -text $qs::logPath
    if {![qs::isRoot]} {
        $f.problem configure -text "The installer must be run by root: it adds\
accounts and writes /etc/passwd, /etc/group and /etc/services. You are\
[expr {$who eq {} ? {an unknown user} : $who}]. Quit and start it again as\
root (for instance with sudo)."
        qs::log REFUSE "not run by root ([expr {$who eq {} ? {unknown} : $who}])"
    } else {
        $f.problem configure -text ""
    }
}

proc valid_welcome {} {
    if {![qs::isRoot]} { return "The installer must be run by root." }
    return ""
}

proc build_components {f} {
    variable chosen
    wrapLabel $f.intro -text "Choose what to install."
    grid $f.intro -sticky ew -columnspan 2 -pady {0 10}
    set available [qs::availableComponents]
    foreach c $qs::allComponents {
        set chosen($c) [expr {$c in $qs::ans(components) && $c in $available}]
        set mb [qs::neededMegabytes [list $c]]
        ttk::checkbutton $f.c$c -text $qs::componentTitle($c) -variable qs::gui::chosen($c) \
            -command qs::gui::componentsChanged
        ttk::label $f.s$c -text [expr {$c in $available ? "$mb MB, [qs::entryCount [list $c]] files" : "not in this product"}]
        ttk::label $f.d$c -text $qs::componentText($c) -style Sub.TLabel
        if {$c ni $available} { $f.c$c state disabled }
        grid $f.c$c $f.s$c -sticky w
        grid $f.d$c -sticky w -padx {24 0} -pady {0 8} -columnspan 2
    }
    ttk::label $f.total -style Big.TLabel
    grid $f.total -sticky w -columnspan 2 -pady {8 0}
    grid columnconfigure $f 0 -weight 1
}

proc componentsChanged {} {
    variable chosen
    set list {}
    foreach c $qs::allComponents {
        if {$chosen($c)} { lappend list $c }
    }
    set qs::ans(components) $list
    .main.body.components.total configure -text "Total: [qs::neededMegabytes $list] MB"
    refreshButtons
}

proc enter_components {f} {
    componentsChanged
    focus $f.c[lindex [qs::availableComponents] 0]
}

proc valid_components {} { qs::checkComponents $qs::ans(components) }

proc build_location {f} {
    wrapLabel $f.intro -text "Install QIV into this directory. It is created when\
missing, becomes the product user's home directory when that user is new, and\
is given to the product user and group with mode 0755."
    ttk::entry $f.path -textvariable ::qs::ans(target) -width 50
    ttk::button $f.browse -text "Browse..." -underline 0 -command qs::gui::browse
    ttk::frame $f.facts
    foreach {row label} {free "Free space:" need "Needed:"} {
        ttk::label $f.facts.l$row -text $label
        ttk::label $f.facts.v$row
        grid $f.facts.l$row $f.facts.v$row -sticky w -padx {0 10} -pady 1
    }
    wrapLabel $f.verdict
    grid $f.intro - -sticky ew -pady {0 12}
    grid $f.path $f.browse -sticky ew
    grid $f.browse -padx {8 0}
    grid $f.facts - -sticky w -pady {14 6}
    grid $f.verdict - -sticky ew
    grid columnconfigure $f 0 -weight 1
    bind $f.browse <Alt-b> {qs::gui::browse; break}
    trace add variable ::qs::ans(target) write qs::gui::targetChanged
}

proc browse {} {
    set start $qs::ans(target)
    while {$start ne "/" && ![file isdirectory $start]} { set start [file dirname $start] }
    set dir [tk_chooseDirectory -parent . -initialdir $start -mustexist 0 \
        -title "Installation directory"]
    if {$dir ne ""} { set qs::ans(target) $dir }
    focus .main.body.location.path
}

# The free space is measured a moment after typing stops.
proc targetChanged {args} {
    variable checkAfter
    after cancel $checkAfter
    set checkAfter [after 250 qs::gui::measure]
    refreshButtons
}

proc measure {} {
    variable status
    set f .main.body.location
    set target $qs::ans(target)
    set need [qs::neededMegabytes $qs::ans(components)]
    $f.facts.vneed configure -text "$need MB for [join [componentNames] {, }]"
    set problem [qs::checkTarget $target]
    set status(space) ok
    if {$problem ne ""} {
        $f.facts.vfree configure -text "-"
        $f.verdict configure -text $problem -style Bad.TLabel
        refreshButtons
        return
    }
    set free [qs::freeMegabytes $target]
    if {$free eq "" || $free == 0} {
        $f.facts.vfree configure -text "unknown"
        $f.verdict configure -style Warn.TLabel -text "The free space at $target could\
not be measured (or the disk is full). You may go on, at your own risk."
    } elseif {$free < $need} {
        set status(space) short
        $f.facts.vfree configure -text "$free MB"
        $f.verdict configure -style Bad.TLabel -text "Not enough space: [expr {$need - $free}]\
MB more are needed. Choose another directory or fewer components."
    } else {
        $f.facts.vfree configure -text "$free MB"
        set note ""
        if {[file isdirectory $target] && [llength [glob -nocomplain -directory $target *]]} {
            set note " The directory exists and is not empty: files of the same name are replaced."
        }
        $f.verdict configure -style Good.TLabel -text "Enough space.$note"
    }
    refreshButtons
}

proc componentNames {} {
    set names {}
    foreach c $qs::ans(components) { lappend names $qs::componentTitle($c) }
    if {![llength $names]} { return {nothing} }
    return $names
}

proc enter_location {f} {
    measure
    focus $f.path
    $f.path icursor end
}

proc valid_location {} {
    variable status
    set problem [qs::checkTarget $qs::ans(target)]
    if {$problem ne ""} { return $problem }
    if {[info exists status(space)] && $status(space) eq "short"} { return "Not enough space." }
    return ""
}

proc build_accounts {f} {
    wrapLabel $f.intro -text "The product runs as its own user and group, and its\
render manager listens on a TCP port registered in /etc/services. What exists\
already is left as it is."
    grid $f.intro - -sticky ew -pady {0 12}
    foreach {key label} {user "Product user:" group "Product group:" port "Render manager port:"} {
        ttk::label $f.l$key -text $label
        if {$key eq "port"} {
            ttk::spinbox $f.e$key -from 1 -to 65535 -increment 1 -width 8 \
                -textvariable ::qs::ans($key)
        } else {
            ttk::entry $f.e$key -textvariable ::qs::ans($key) -width 20
        }
        wrapLabel $f.i$key
        grid $f.l$key $f.e$key -sticky w -pady {6 0}
        grid x $f.i$key -sticky ew -pady {2 4}
        trace add variable ::qs::ans($key) write qs::gui::accountsChanged
    }
    grid columnconfigure $f 1 -weight 1
}

proc accountsChanged {args} {
    variable checkAfter
    after cancel $checkAfter
    set checkAfter [after 200 qs::gui::lookupAccounts]
    refreshButtons
}

proc lookupAccounts {} {
    set f .main.body.accounts
    set user $qs::ans(user)
    set group $qs::ans(group)
    set port $qs::ans(port)
    set problem [qs::checkName user $user]
    if {$problem ne ""} {
        $f.iuser configure -text $problem -style Bad.TLabel
    } else {
        lassign [qs::userInfo $user] exists home ugroup
        if {$exists} {
            set text "Exists: home $home, primary group $ugroup. Its entry stays as it is."
        } else {
            set text "Will be created, with home directory $qs::ans(target)."
        }
        $f.iuser configure -text $text -style Sub.TLabel
    }
    set problem [qs::checkName group $group]
    if {$problem ne ""} {
        $f.igroup configure -text $problem -style Bad.TLabel
    } else {
        set text [expr {[qs::groupExists $group] ? "Exists." : "Will be created."}]
        append text " $qs::ans(target) will belong to $user:$group."
        $f.igroup configure -text $text -style Sub.TLabel
    }
    set problem [qs::checkPort $port]
    if {$problem ne ""} {
        $f.iport configure -text $problem -style Bad.TLabel
    } else {
        set service [qs::serviceOfPort $port]
        if {$service ne ""} {
            set text "Already registered as $service: /etc/services is left as it is."
        } else {
            set text "Free: \"qivrendermanager $port/tcp\" will be added to /etc/services."
        }
        $f.iport configure -text $text -style Sub.TLabel
    }
    refreshButtons
}

proc enter_accounts {f} {
    lookupAccounts
    focus $f.euser
}

proc valid_accounts {} {
    foreach problem [list [qs::checkName user $qs::ans(user)] \
            [qs::checkName group $qs::ans(group)] [qs::checkPort $qs::ans(port)]] {
        if {$problem ne ""} { return $problem }
    }
    return ""
}

proc build_summary {f} {
    text $f.text -height 12 -width 60 -wrap word -relief flat -borderwidth 0 \
        -highlightthickness 0 -background [ttk::style lookup TFrame -background] \
        -font TkDefaultFont -takefocus 0 -cursor {}
    $f.text tag configure head -font {TkDefaultFont 10 bold}
    ttk::button $f.save -text "Save answers..." -command qs::gui::saveAnswersAs
    ttk::label $f.saved -style Sub.TLabel
    grid $f.text - -sticky nsew
    grid $f.save $f.saved -sticky w -pady {8 0}
    grid $f.saved -padx {10 0}
    grid columnconfigure $f 1 -weight 1
    grid rowconfigure $f 0 -weight 1
}

proc enter_summary {f} {
    set t $qs::ans(target)
    set u $qs::ans(user)
    set g $qs::ans(group)
    set lines {}
    lappend lines "Accounts" head
    lappend lines [expr {[qs::groupExists $g] ? "   Use the existing group $g." : "   Create the group $g."}] {}
    lassign [qs::userInfo $u] exists home
    lappend lines [expr {$exists ? "   Use the existing user $u (home $home)." : "   Create the user $u, with home directory $t."}] {}
    set service [qs::serviceOfPort $qs::ans(port)]
    lappend lines [expr {$service ne "" ? "   Port $qs::ans(port) is registered already ($service)." : "   Register port $qs::ans(port)/tcp as qivrendermanager in /etc/services."}] {}
    lappend lines "Directory" head
    lappend lines "   $t, owner $u:$g, mode 0755" {}
    lappend lines "Components" head
    foreach c $qs::ans(components) {
        lappend lines "   $qs::componentTitle($c): [qs::entryCount [list $c]] files, [qs::neededMegabytes [list $c]] MB" {}
    }
    if {"core" in $qs::ans(components) || "sa" in $qs::ans(components)} {
        lappend lines "   Environment file $t/qiv.env" {}
    }
    lappend lines "Log" head
    lappend lines "   $qs::logPath" {}
    $f.text configure -state normal
    $f.text delete 1.0 end
    foreach {line tag} $lines { $f.text insert end "$line\n" $tag }
    $f.text configure -state disabled
    $f.saved configure -text [expr {$qs::opt(saveAnswers) ne "" ? "Answers will be saved to $qs::opt(saveAnswers)" : ""}]
    focus .main.buttons.next
}

proc valid_summary {} { return "" }

proc saveAnswersAs {} {
    set path [tk_getSaveFile -parent . -title "Save answers" -initialfile qivsetup.answers \
        -initialdir [pwd]]
    if {$path eq ""} return
    if {[catch {qs::saveAnswers $path} err]} {
        .main.body.summary.saved configure -text "Cannot save: $err" -style Bad.TLabel
    } else {
        .main.body.summary.saved configure -text "Saved to $path" -style Sub.TLabel
    }
}

proc build_progress {f} {
    ttk::label $f.step -style Big.TLabel
    ttk::progressbar $f.bar -orient horizontal -mode determinate -maximum 100 \
        -variable qs::gui::pct
    ttk::label $f.pct -textvariable qs::gui::pctText -width 5 -anchor e
    ttk::label $f.message -textvariable qs::gui::messageText -style Sub.TLabel
    ttk::frame $f.log
    text $f.log.text -height 10 -width 60 -wrap none -state disabled \
        -font TkFixedFont -takefocus 0
    ttk::scrollbar $f.log.sb -orient vertical -command [list $f.log.text yview]
    $f.log.text configure -yscrollcommand [list $f.log.sb set]
    grid $f.log.text $f.log.sb -sticky nsew
    grid columnconfigure $f.log 0 -weight 1
    grid rowconfigure $f.log 0 -weight 1
    grid $f.step - -sticky w
    grid $f.bar $f.pct -sticky ew -pady {8 2}
    grid $f.message - -sticky w -pady {0 10}
    grid $f.log - -sticky nsew
    grid columnconfigure $f 0 -weight 1
    grid rowconfigure $f 3 -weight 1
}

proc enter_progress {f} {
    variable pct
    set pct 0
    set ::qs::gui::pctText "0%"
    $f.log.text configure -state normal
    $f.log.text delete 1.0 end
    $f.log.text configure -state disabled
}

proc valid_progress {} { return "" }

proc showMessage {line} {
    set ::qs::gui::messageText $line
    set t .main.body.progress.log.text
    $t configure -state normal
    $t insert end "$line\n"
    $t configure -state disabled
    $t see end
}

proc showPercent {value} {
    set shown [expr {$value < 0 ? 0 : ($value > 100 ? 100 : $value)}]
    set ::qs::gui::pct $shown
    set ::qs::gui::pctText "$shown%"
}

proc showStep {n total title} {
    .main.body.progress.step configure -text "Step $n of $total: $title"
    showMessage "--- $title"
    # "install" does not report progress: show the label before it runs.
    update idletasks
}

proc build_finish {f} {
    ttk::label $f.head -style Big.TLabel
    wrapLabel $f.text
    ttk::frame $f.facts
    grid $f.head -sticky w
    grid $f.text -sticky ew -pady {10 10}
    grid $f.facts -sticky w
    grid columnconfigure $f 0 -weight 1
}

proc enter_finish {f} {
    set t $qs::ans(target)
    foreach w [winfo children $f.facts] { destroy $w }
    if {$qs::outcome eq "ok"} {
        $f.head configure -text "QIV is installed." -style GoodBig.TLabel
        $f.text configure -text "All steps finished and were checked. To use QIV,\
source its environment file in a shell:  . $t/qiv.env" -style TLabel
        set rows [list "Installed in:" $t "Components:" [join [componentNames] ", "] \
            "Owner:" "$qs::ans(user):$qs::ans(group), mode 0755" "Install log:" $qs::logPath]
    } else {
        $f.head configure -text "The installation did not complete." -style BadBig.TLabel
        $f.text configure -style TLabel -text "Step \"$qs::failedStep\" failed:\
$qs::failReason.\n\nWhat was done before it stays in place; running the\
installer again with the same answers carries on from there."
        set done [expr {[llength $qs::doneSteps] ? [join $qs::doneSteps ", "] : "none"}]
        set rows [list "Failed step:" $qs::failedStep "Steps done:" $done "Install log:" $qs::logPath]
    }
    set i 0
    foreach {label value} $rows {
        ttk::label $f.facts.l$i -text $label
        ttk::label $f.facts.v$i -text $value -wraplength 420 -justify left
        grid $f.facts.l$i $f.facts.v$i -sticky nw -padx {0 10} -pady 1
        incr i
    }
    focus .main.buttons.next
}

proc valid_finish {} { return "" }

# --- navigation ------------------------------------------------------------

proc show {p} {
    variable page
    variable pages
    variable pageTitle
    if {$page ne ""} {
        grid remove .main.body.$page
        .side.$page configure -style Side.TLabel
    }
    set page $p
    .side.$p configure -style SideNow.TLabel
    set f .main.body.$p
    grid $f -row 0 -column 0 -sticky nsew
    array set subtitle {
        welcome    "Install QIV on this computer"
        components "What to install"
        location   "Where to install it"
        accounts   "Who owns it"
        summary    "Check before installing"
        progress   "Please wait while QIV is installed"
        finish     "The result of the installation"
    }
    .main.title configure -text $pageTitle($p)
    .main.subtitle configure -text $subtitle($p)
    enter_$p $f
    set b .main.buttons
    switch -- $p {
        summary { $b.next configure -text "Install" -underline 0 }
        finish  { $b.next configure -text "Finish" -underline 0 }
        default { $b.next configure -text "Next >" -underline 0 }
    }
    if {$p eq "finish"} {
        pack forget $b.back $b.cancel
    }
    qs::log PAGE $p
    refreshButtons
}

proc refreshButtons {} {
    variable page
    if {$page eq ""} return
    set b .main.buttons
    set busy $qs::running
    $b.back state [expr {$busy || $page in {welcome progress finish} ? "disabled" : "!disabled"}]
    $b.cancel state [expr {$busy || $page eq "progress" ? "disabled" : "!disabled"}]
    set ok [expr {!$busy && $page ne "progress" && [valid_$page] eq ""}]
    $b.next state [expr {$ok ? "!disabled" : "disabled"}]
}

proc key {what} {
    set b .main.buttons
    switch -- $what {
        next   { if {[$b.next instate !disabled]} next }
        back   { if {[$b.back instate !disabled]} back }
        cancel { if {[$b.cancel instate !disabled]} cancel }
    }
}

proc next {} {
    variable page
    variable pages
    variable checkAfter
    if {$qs::running} return
    # What was typed a moment ago may not be checked yet: check it now.
    if {![catch {after info $checkAfter} pending]} {
        after cancel $checkAfter
        uplevel #0 [lindex $pending 0]
    }
    set problem [valid_$page]
    if {$problem ne ""} { bell; return }
    switch -- $page {
        summary { after idle qs::gui::runInstall; show progress; return }
        finish  { finishAndExit; return }
    }
    show [lindex $pages [expr {[lsearch $pages $page] + 1}]]
}

proc back {} {
    variable page
    variable pages
    if {$qs::running || $page in {welcome progress finish}} return
    show [lindex $pages [expr {[lsearch $pages $page] - 1}]]
}

proc cancel {} {
    variable page
    if {$qs::running || $page eq "progress"} { bell; return }
    if {$page eq "finish"} { finishAndExit; return }
    set answer [tk_messageBox -parent . -icon question -type yesno -default no \
        -title "Cancel" -message "Quit the installer?" \
        -detail "Nothing has been installed yet."]
    if {$answer eq "yes"} {
        qs::log EXIT "5 (cancelled)"
        exit 5
    }
}

proc runInstall {} {
    if {$qs::opt(saveAnswers) ne "" && [catch {qs::saveAnswers $qs::opt(saveAnswers)} err]} {
        showMessage "Cannot save the answers: $err"
    }
    set free [qs::freeMegabytes $qs::ans(target)]
    if {$free eq "" || $free == 0} { qs::log WARN "free space at $qs::ans(target) could not be measured" }
    refreshButtons
    qs::runAll qs::gui::showStep
    refreshButtons
    show finish
}

proc finishAndExit {} {
    set status [expr {$qs::outcome eq "ok" ? 0 : 4}]
    qs::log EXIT $status
    exit $status
}

}

qs::main
