# qivsetup.tcl - the QIV installer: the wizard run by qivinstall, the text
# mode and the unattended mode run by qivtclsh or a tclsh with the qivinstall
# package (the qivsetup launcher picks the one that fits).
#
# Started as root from the product's setup folder (the folder that holds
# setupqiv, with the unpack programs in ../generic):
#
#   qivinstall qivsetup.tcl ?option ...?            the wizard
#   qivtclsh qivsetup.tcl --text|--unattended ...    no display needed
#
# Options (long form only: words starting with -d, -g, -n, -s or -h belong
# to qivinstall itself):
#   --unattended         install from the answers without any question;
#                        progress as lines, then one JSON result line
#   --text               ask on the terminal instead of in a window
#   --plan               change nothing: say what the install would do
#   --json               with --plan: as one JSON line
#   --answers FILE       answers (key = value lines) to start from
#   --save-answers FILE  write the answers used to FILE when installing
#   --uninstall          remove the installation in the target (see below)
#   --target DIR         the installation directory (overrides the answers)
#   --recover HOW        an unfinished earlier run found at start is rolled
#                        back (rollback, unattended default) or completed
#                        with its answers (complete)
#   --recover-only       recover an unfinished run (as --recover says) and
#                        stop there: one JSON line says what was done
#   --log FILE           install log (default /var/log/qivinstall-DATE.log)
#   --product DIR        the product's setup folder (default: the current
#                        directory, else the folder of this script)
#   --language CODE      the language of the texts (en, or one with a catalog
#                        in msgs/, such as de or fr; default: from LC_ALL,
#                        LC_MESSAGES or LANG)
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
#   uid, gid    ids for the new user and group    (default: the lowest free)
#
# Exit statuses: 0 installed; 1 qivinstall stopped on a host failure (its
# message is on standard output) or this script failed; 2 bad option or
# answers file; 3 refused, nothing changed (not root, invalid answers, not
# enough space, an account with other ids, another run at work, a journal
# that cannot be written, no room to keep what a run would overwrite);
# 4 an installation step failed (what it did was undone); 5 cancelled or
# interrupted by a signal (what it did was undone).
#
# An installation records what it installed in TARGET/.qivinstall/manifest
# (root's): a run over it repairs, upgrades or changes it, keeping edited
# configuration files (the new version goes beside them as NAME.new), and
# --uninstall removes what it recorded. A run in progress keeps a journal in
# /var/lib/qivinstall, from which the next run recovers a crashed one.
#
# Arguments handed to the product's programs: the first pass-through word
# is the installation directory, the second the owner "user:group" of the
# installed files; the unpack-only word of the stand-alone renderer is "yes"
# or "no" (see sa_unpack_only). Archive words are paths relative to the
# setup folder, line counts come from the setup folder's MANIFEST.

# The parts live in lib/ (the engine, the unattended mode, the wizard engine),
# pages/ (one file per wizard page, in wizard order) and msgs/ (the message
# catalogs), beside the real location of this file, so that a link to it
# works too. Sourcing this file loads the parts; only running it as the
# program's script starts the installer, so tests can source it and call
# qs::main themselves.

package require msgcat

namespace eval qs {
    # As named, for the product search; and resolved, for the parts (a
    # name below the script makes normalize follow a link to the script).
    variable script [file normalize [info script]]
    variable home [file dirname [file dirname [file normalize [file join [info script] parts]]]]
}

if {![file isdirectory [file join $::qs::home lib]]} {
    puts stderr "qivsetup: the installer's parts are missing (no lib folder in $::qs::home)"
    exit 2
}
# The catalogs before the parts: they look texts up as they load. They load
# in English, so that what they keep (page titles, component names) is the
# English key, translated when shown; the language of the environment (or
# of --language, see qs::main) is set once they are loaded.
namespace eval qs {
    variable envLocale [::msgcat::mclocale]
    ::msgcat::mclocale en
    ::msgcat::mcload [file join $home msgs]
}
# At the global level: the parts name their namespaces from there. Each page
# registers itself as it loads, so the pages come in wizard order.
foreach qs::part {
    lib/log lib/sink lib/callbacks lib/host lib/manifest lib/answers lib/checks
    lib/json lib/target lib/record lib/rollback lib/existing lib/recovery lib/uninstall
    lib/engine lib/plan lib/facts lib/unattended lib/textmode lib/main lib/style lib/wizard
    pages/welcome pages/maintenance pages/components pages/location pages/accounts pages/summary
    pages/progress pages/finish
} {
    source -encoding utf-8 [file join $::qs::home $qs::part.tcl]
}
unset qs::part
qs::useLanguage $qs::envLocale

if {[info exists ::argv0] && [file normalize $::argv0] eq $::qs::script} {
    qs::main
}
