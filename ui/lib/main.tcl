# Start-up: the command line, the checks every run makes, and the choice
# between the wizard and the unattended mode.

package require msgcat

namespace eval qs {
    namespace import ::msgcat::mc
    variable version 1.0
    # The entry script as it was named; the entry script sets it.
    variable script
    variable opt
    array set opt {unattended 0 text 0 plan 0 json 0 answers "" saveAnswers "" log "" product "" help 0
                   uninstall 0 target "" recover "" language "" recoverOnly 0 status 0}
    # The languages that have a catalog, by code, each named in itself.
    variable languageNames {en English de Deutsch fr Français}
    # 1 once the wizard is chosen and Tk has a display: failures are shown.
    variable windowed 0
    # The installer commands this script cannot do without.
    variable hostCommands {install starttar startsatar install_demos install_tuts checkdisk
                           user_exists group_exists get_name_user}
}

namespace eval qs {

# The usage line, named for the launcher that runs this script (qivsetup
# --help has the whole text).
proc usage {} {
    return [mc "usage: qivsetup \[--wizard|--text|--unattended\] \[--uninstall\] \[--plan \[--json\]\]\
\[--status \[--json\]\] \[--answers FILE\] \[--save-answers FILE\] \[--target DIR\]\
\[--recover rollback|complete\] \[--recover-only\] \[--log FILE\] \[--product DIR\]\
\[--language CODE\] \[--help\]"]
}

# The codes of the languages whose catalog is there (English always).
proc languages {} {
    variable languageNames
    variable home
    set out {}
    dict for {code name} $languageNames {
        if {$code eq "en" || [file isfile [file join $home msgs $code.msg]]} { lappend out $code }
    }
    return $out
}

# The language of the texts from now on. What the parts looked up as they
# loaded is kept as its English key and translated again here.
proc useLanguage {locale} {
    variable loadedTexts
    variable componentTitle
    variable componentText
    ::msgcat::mclocale $locale
    if {![info exists loadedTexts]} {
        set loadedTexts [list componentTitle [array get componentTitle] componentText [array get componentText]]
    }
    foreach {name pairs} $loadedTexts {
        foreach {key english} $pairs { set ${name}($key) [::msgcat::mc $english] }
    }
}

# The code of the language in force, among those there are ("en" else).
proc language {} {
    set locale [::msgcat::mclocale]
    foreach code [languages] {
        if {$locale eq $code || [string match ${code}_* $locale]} { return $code }
    }
    return en
}

# Ends the installer with a one-line reason on standard error; in the
# wizard, also in a message box (nobody may be watching the terminal).
# where: the answers file's line the reason is about ("FILE line N"), said
# after the reason.
proc fail {status reason {where ""}} {
    variable windowed
    set said [expr {$where eq "" ? $reason : "$reason ($where)"}]
    log FAIL $said
    log EXIT $status
    failJson $status $reason $where
    puts stderr "qivsetup: $said"
    if {$windowed} {
        catch {
            wm withdraw .
            tk_messageBox -icon error -title [mc "QIV Setup"] -message [mc "The installer cannot start."] \
                -detail $reason
        }
    }
    exit $status
}

# An unattended run (or a plan in JSON) ends with its JSON line whatever
# ends it: one that ends before saying it says it here, with what the
# recovery at start did.
proc failJson {status reason {where ""}} {
    variable opt
    variable jsonSaid
    if {![jsonWanted] || $jsonSaid} return
    set kind [expr {$status in {2 3} ? "refused" : $status == 5 ? "cancelled" : "failed"}]
    set target [expr {[info exists ::qs::ans(target)] ? $::qs::ans(target) : ""}]
    sayJson [json::obj status [json::str $kind] reason [json::str $reason] \
        {*}[whereJson $where] exit [json::num $status] \
        target [json::str $target] recovered [json::strOrNull [recoveryOf recovered]] \
        undone [json::strs [recoveryOf undone]] not_undone [json::strs [recoveryOf not_undone]]]
}

# Whether this run ends with a JSON line: unattended, or a plan or status
# in JSON (also when the options themselves could not be read).
proc jsonWanted {} {
    variable opt
    set words [expr {[info exists ::argv] ? $::argv : {}}]
    expr {$opt(unattended) || (($opt(plan) || $opt(status)) && $opt(json))
          || [lsearch -exact $words --unattended] >= 0 || [lsearch -exact $words --recover-only] >= 0
          || (([lsearch -exact $words --plan] >= 0 || [lsearch -exact $words --status] >= 0)
              && [lsearch -exact $words --json] >= 0)}
}

# The answers file's line a refusal is about, as JSON pairs (none without).
proc whereJson {where} {
    variable answersPath
    variable fileKeys
    if {$where eq ""} { return {} }
    regexp { (\d+)$} $where -> line
    list answers_file [json::str $answersPath] answers_line [json::num $line]
}

# A signal outside a running step ends the installer at once, in every
# mode: it runs from the event loop's async point, so nothing here may wait
# for events (a message box would never return).
proc onSignal {name} {
    variable running
    variable windowed
    log SIGNAL $name
    if {$running} return
    set windowed 0
    fail 5 [mc "interrupted by %s" $name]
}

proc parseOptions {words} {
    variable opt
    # A NUL (also the two bytes C0 80 a command line can carry) would be
    # cut off somewhere on its way to the host.
    foreach word $words {
        if {[string first \0 $word] >= 0} {
            fail 2 [mc "a word of the command line holds a NUL character: \"%s\"" [string map {\0 \\0} $word]]
        }
    }
    while {[llength $words]} {
        set words [lassign $words word]
        switch -- $word {
            --unattended { set opt(unattended) 1 }
            --text { set opt(text) 1 }
            --plan { set opt(plan) 1 }
            --json { set opt(json) 1 }
            --help { set opt(help) 1 }
            --uninstall { set opt(uninstall) 1 }
            --recover-only { set opt(recoverOnly) 1; set opt(unattended) 1 }
            --status { set opt(status) 1 }
            --answers - --save-answers - --log - --product - --target - --recover - --language {
                if {![llength $words]} { fail 2 [mc "%s needs a value" $word] }
                set words [lassign $words value]
                set key [dict get {--answers answers --save-answers saveAnswers --language language
                                   --log log --product product --target target --recover recover} $word]
                if {$value eq "" && $word in {--answers --save-answers --log --product --target}} {
                    fail 2 [mc "%s needs a value, not an empty word" $word]
                }
                set opt($key) $value
            }
            default { fail 2 [mc "unknown option \"%s\"; %s" $word [usage]] }
        }
    }
}

proc main {} {
    variable opt
    variable product
    variable script
    variable hostCommands
    variable windowed
    parseOptions $::argv
    if {$opt(help)} {
        puts stdout [usage]
        exit 0
    }
    # --json: the plan as JSON; an unattended run ends with its JSON line anyway.
    if {$opt(json) && !$opt(plan) && !$opt(unattended) && !$opt(status)} {
        fail 2 [mc "--json goes with --plan, --status or --unattended"]
    }
    if {$opt(status) && ($opt(plan) || $opt(uninstall) || $opt(text) || $opt(unattended) || $opt(saveAnswers) ne "")} {
        fail 2 [mc "--status goes only with --target, --answers, --json, --product, --log and --language"]
    }
    if {$opt(plan) && !$opt(unattended) && !$opt(text)} { set opt(unattended) 1 }
    if {$opt(unattended) && $opt(text)} { fail 2 [mc "--unattended and --text exclude each other"] }
    if {$opt(recover) ni {"" rollback complete}} { fail 2 [mc "--recover takes rollback or complete, not \"%s\"" $opt(recover)] }
    if {$opt(language) ne ""} {
        if {$opt(language) ni [languages]} {
            fail 2 [mc "--language takes one of %s, not \"%s\"" [join [languages] ", "] $opt(language)]
        }
        useLanguage $opt(language)
    }
    set windowed [expr {!$opt(unattended) && !$opt(text) && !$opt(status) && [package provide Tk] ne ""
                        && ![catch {winfo screen .}]}]
    # Unattended, an unfinished run is rolled back unless told otherwise.
    if {$opt(recover) eq "" && $opt(unattended)} { set opt(recover) rollback }
    # Under a plain tclsh the commands come from the package.
    if {[info commands ::install] eq ""} { catch {package require qivinstall} }
    foreach cmd $hostCommands {
        if {[info commands ::$cmd] eq ""} {
            fail 2 [mc "the installer command \"%s\" is missing: run this script with qivinstall, or with tclsh where the qivinstall package is installed" $cmd]
        }
    }
    if {$opt(status)} {
        if {$opt(target) ne ""} {
            set ::qs::ans(target) $opt(target)
        } elseif {$opt(answers) ne ""} {
            if {[catch {answersTarget $opt(answers)} t]} { fail 2 $t }
            if {$t ne ""} { set ::qs::ans(target) $t }
        }
        if {$opt(log) ne "" && [catch {openLog $opt(log)} err]} { fail 2 $err }
        showStatus
    }
    # A plan or a status changes nothing: no log unless one is asked for.
    if {($opt(log) ne "" || !($opt(plan) || $opt(status))) && [catch {openLog $opt(log)} err]} { fail 2 $err }
    if {[catch {findProduct $opt(product) [list [pwd] [file dirname $script]]} product]} {
        fail 2 $product
    }
    log PRODUCT $product
    log USER [whoRuns]
    if {[catch {readManifest $product} err]} { fail 2 $err }
    if {$opt(answers) ne ""} {
        if {[catch {readAnswers $opt(answers)} err]} { fail 2 $err }
        log ANSWERS "read from [file normalize $opt(answers)]"
    }
    if {$opt(target) ne ""} { set ::qs::ans(target) $opt(target) }
    # Over an installation, the answers it was made with are the start.
    if {!$opt(uninstall)} { startFromRecord }
    # SIGINT, SIGTERM and SIGHUP stop a running step and roll the run back;
    # at any other time they end the installer.
    ::qiv::trapsignals ::qs::onSignal
    if {$opt(unattended)} {
        useSink stdout
        # Whatever goes wrong, the run ends with its JSON line.
        if {[catch unattended err]} {
            log FAIL $::errorInfo
            fail 1 [mc "the installer failed: %s" $err]
        }
    } elseif {$opt(text)} {
        useSink stdout
        textMode
    } else {
        useSink gui
        gui::start
        gui::offerRecovery
        if {$opt(uninstall)} { gui::startRemoval }
    }
}


# The target an answers file names, "" for none; for --status, which needs
# nothing else of it.
proc answersTarget {path} {
    if {[catch {open $path r} chan]} { error [mc "cannot read answers file %s" $path] }
    fconfigure $chan -encoding utf-8
    set text [read $chan]
    close $chan
    set target ""
    foreach line [split $text \n] {
        if {[regexp {^\s*target\s*=\s*(.*?)\s*$} $line -> target]} {}
    }
    if {[string first \0 $target] >= 0} { error [mc "%s: the target holds a NUL character" $path] }
    return $target
}

# --status: what is installed in the target, as lines or one JSON line;
# reads, changes nothing. Exit 0 when it could be said (installed or not),
# 1 when the record cannot be read.
proc showStatus {} {
    variable opt
    variable ans
    set t $ans(target)
    set journal ""
    set unfinished ""
    if {![catch readJournal journal] && $journal ne ""} {
        set unfinished [unfinishedText $journal]
        if {![catch {journalLive $journal} live] && $live} {
            set unfinished [mc "%s; that run is still at work" $unfinished]
        }
    }
    if {[catch {readRecord $t} record]} {
        fail 1 [mc "the record of the installation in %s cannot be read: %s" $t $record]
    }
    if {$record eq ""} {
        if {$opt(json)} {
            sayJson [json::obj status [json::str absent] installed false target [json::str $t] \
                unfinished [json::strOrNull $unfinished]]
        } else {
            puts stdout [mc "QIV is not installed in %s (no record in %s)." $t [recordPath $t]]
            if {$unfinished ne ""} { puts stdout [mc "Unfinished run: %s" $unfinished] }
        }
        log EXIT 0
        exit 0
    }
    set owner ""
    if {![catch {file attributes $t -owner} u] && ![catch {file attributes $t -group} g]} { set owner $u:$g }
    lassign [changedSince $t $record] missing changed added
    set answers [dict get $record answers]
    set components [expr {[dict exists $answers components] ? [dict get $answers components] : {}}]
    if {$opt(json)} {
        set pairs {}
        dict for {k v} $answers {
            lappend pairs $k [expr {$k eq "components" ? [json::strs $v] : $k in {port uid gid} ? [json::num $v] : [json::str $v]}]
        }
        sayJson [json::obj status [json::str installed] installed true target [json::str $t] \
            version [json::str [dict get $record version]] installed_at [json::str [dict get $record installed]] \
            components [json::strs $components] answers [json::obj {*}$pairs] owner [json::strOrNull $owner] \
            entries [json::num [::qiv::entries size [dict get $record entries]]] \
            missing [json::strs $missing] changed [json::strs $changed] added [json::strs $added] \
            unfinished [json::strOrNull $unfinished]]
    } else {
        puts stdout [mc "QIV %s is installed in %s (installed %s)." [dict get $record version] $t [dict get $record installed]]
        set rows [list [mc "Components:"] [join $components ", "] [mc "Owner:"] $owner]
        dict for {k v} $answers {
            if {$k in {target components} || $v eq ""} continue
            lappend rows "$k:" $v
        }
        lappend rows [mc "Entries:"] [::qiv::entries size [dict get $record entries]]
        foreach {what list} [list [mc "Missing:"] $missing [mc "Changed:"] $changed [mc "Added:"] $added] {
            lappend rows $what [expr {[llength $list] ? "[llength $list]: [join [someOf $list 5] {, }]" : 0}]
        }
        if {$unfinished ne ""} { lappend rows [mc "Unfinished run:"] $unfinished }
        foreach {label value} $rows { puts stdout [format "  %-16s %s" $label $value] }
    }
    log EXIT 0
    exit 0
}

# What changed in an installation since its record: {missing changed
# (content, mode or owner) added} relative paths. Files whose size, device,
# inode and change time are the recorded ones are not read again (the
# record's own entries may lack those: then they are read).
proc changedSince {t record} {
    set entries [dict get $record entries]
    snapshot status $t $entries
    set c [::qiv::entries compare $entries status -want {missing changed meta added}]
    ::qiv::entries drop status
    # A mode or an owner changed is a change too.
    list [dict get $c missing] [lsort [concat [dict get $c changed] [dict get $c meta]]] [dict get $c added]
}

}
