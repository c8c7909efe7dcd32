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
                   uninstall 0 target "" recover "" language "" recoverOnly 0}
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
\[--answers FILE\] \[--save-answers FILE\] \[--target DIR\] \[--recover rollback|complete\]\
\[--log FILE\] \[--product DIR\] \[--language CODE\] \[--help\]"]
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
proc fail {status reason} {
    variable windowed
    log FAIL $reason
    log EXIT $status
    failJson $status $reason
    puts stderr "qivsetup: $reason"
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
# ends it: one that ends before saying it says it here.
proc failJson {status reason} {
    variable opt
    variable jsonSaid
    set json [expr {$opt(unattended) || ($opt(plan) && $opt(json))
                    || [lsearch -exact $::argv --unattended] >= 0
                    || ([lsearch -exact $::argv --plan] >= 0 && [lsearch -exact $::argv --json] >= 0)}]
    if {!$json || $jsonSaid} return
    set kind [expr {$status in {2 3} ? "refused" : $status == 5 ? "cancelled" : "failed"}]
    set target [expr {[info exists ::qs::ans(target)] ? $::qs::ans(target) : ""}]
    sayJson [json::obj status [json::str $kind] reason [json::str $reason] \
        target [json::str $target] recovered [json::strOrNull $::qs::recovered] \
        undone [json::strs $::qs::undone] not_undone [json::strs $::qs::notUndone]]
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
            --answers - --save-answers - --log - --product - --target - --recover - --language {
                if {![llength $words]} { fail 2 [mc "%s needs a value" $word] }
                set words [lassign $words value]
                set key [dict get {--answers answers --save-answers saveAnswers --language language
                                   --log log --product product --target target --recover recover} $word]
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
    if {$opt(json) && !$opt(plan) && !$opt(unattended)} { fail 2 [mc "--json goes with --plan or --unattended"] }
    if {$opt(plan) && !$opt(unattended) && !$opt(text)} { set opt(unattended) 1 }
    if {$opt(unattended) && $opt(text)} { fail 2 [mc "--unattended and --text exclude each other"] }
    if {$opt(recover) ni {"" rollback complete}} { fail 2 [mc "--recover takes rollback or complete, not \"%s\"" $opt(recover)] }
    if {$opt(language) ne ""} {
        if {$opt(language) ni [languages]} {
            fail 2 [mc "--language takes one of %s, not \"%s\"" [join [languages] ", "] $opt(language)]
        }
        useLanguage $opt(language)
    }
    set windowed [expr {!$opt(unattended) && !$opt(text) && [package provide Tk] ne ""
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
    if {[catch {openLog $opt(log)} err]} { fail 2 $err }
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

}
