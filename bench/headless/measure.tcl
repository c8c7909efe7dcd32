# Headless benchmark. Under a plain tclsh with the installer's package, no
# X server involved:
#  - the per-line cost of a counted run (install_demos, a child printing
#    LINES lines) in qivtclsh (Tcl with the commands and the installer's own
#    notifier) and in a plain tclsh that loads the package, against the same
#    protocol in pure Tcl in tclsh (open |cmd, gets, the callbacks, Tcl's own
#    update per line), and against the shell with its window (qivinstall,
#    under the X server this script is given);
#  - a whole unattended install of the demo product (qivsetup --unattended,
#    in etc-sandbox on a fresh copy of /etc each run) against running the
#    same unpack and set-up programs directly, one after the other, with no
#    installer.
# Medians of RUNS; each ratio is the median of per-run ratios, each pair
# measured back to back.
# Usage: tclsh measure.tcl BUILD_DIR LINES RUNS     (as root, under with-xvfb)
source [file join [file dirname [file dirname [file normalize [info script]]]] lib.tcl]
lassign $argv build lines runs
set build [file normalize $build]
set src [file dirname [file dirname [file dirname [file normalize [info script]]]]]
set sandbox $src/tests/accounts/etc-sandbox
set work [scratchPath qivheadless]
file mkdir $work/generic $work/inst

proc writeFile {path text {mode 0644}} {
    set f [open $path w]; puts -nonewline $f $text; close $f
    file attributes $path -permissions $mode
}
writeFile $work/generic/unpacker "#!/bin/sh\nexec seq 1 $lines\n" 0755

set common {
    proc percentagebalk {value} {}
    proc messagefromapp {text} {}
    proc report {t0} { puts [expr {([clock microseconds] - $t0) * 1000.0 / $::lines}] }
}
set scripts [dict create \
    pkg "lappend auto_path [list $build/lib/tcltk]; package require qivinstall
        set lines $lines
        $common
        set t0 \[clock microseconds\]
        install_demos archive $lines p1 p2
        report \$t0
        exit 0" \
    tcl "set lines $lines
        $common
        set t0 \[clock microseconds\]
        messagefromapp start; update
        set f \[open |\[list ../generic/unpacker archive p1 p2\]\]
        set counter 0
        while {\[gets \$f line\] >= 0} {
            incr counter 100
            percentagebalk \[expr {\$counter / \$lines}\]
            update
        }
        close \$f
        percentagebalk 0; messagefromapp end; update
        report \$t0
        exit 0" \
    qtcl "set lines $lines
        $common
        set t0 \[clock microseconds\]
        install_demos archive $lines p1 p2
        report \$t0
        exit 0" \
    gui "set lines $lines
        $common
        update
        set t0 \[clock microseconds\]
        install_demos archive $lines p1 p2
        report \$t0
        exit 0"]
set programs [dict create pkg [list env -u DISPLAY tclsh] tcl [list env -u DISPLAY tclsh] \
    qtcl [list env -u DISPLAY $build/qivtclsh] gui [list $build/qivinstall]]

proc runOne {variant} {
    set path $::work/inst/$variant.tcl
    writeFile $path [dict get $::scripts $variant]
    cd $::work/inst
    exec {*}[dict get $::programs $variant] $path
}

set variants {qtcl pkg tcl gui}
foreach variant $variants { set ns($variant) {} }
foreach r {qtcl-tcl pkg-tcl qtcl-gui} { set ratios($r) {} }
for {set i 0} {$i < $runs} {incr i} {
    foreach variant $variants { set t($variant) [runOne $variant]; lappend ns($variant) $t($variant) }
    lappend ratios(qtcl-tcl) [expr {$t(qtcl) / $t(tcl)}]
    lappend ratios(pkg-tcl) [expr {$t(pkg) / $t(tcl)}]
    lappend ratios(qtcl-gui) [expr {$t(qtcl) / $t(gui)}]
}
puts [format "counted run, ns per line (median of %d, %d lines)" $runs $lines]
puts [format "  qivtclsh                             %10.0f" [median $ns(qtcl)]]
puts [format "  tclsh + package                      %10.0f" [median $ns(pkg)]]
puts [format "  pure Tcl in tclsh                    %10.0f" [median $ns(tcl)]]
puts [format "  qivinstall with its window           %10.0f" [median $ns(gui)]]
puts [format "  ratio qivtclsh / pure Tcl            %10.2f" [median $ratios(qtcl-tcl)]]
puts [format "  ratio tclsh + package / pure Tcl     %10.2f" [median $ratios(pkg-tcl)]]
puts [format "  ratio qivtclsh / window              %10.2f" [median $ratios(qtcl-gui)]]

# --- A whole install -----------------------------------------------------------
set product $build/demo-product
set answers $work/answers
writeFile $answers "target = $work/opt/qiv\nuser = qivbench\ngroup = qivbench\nport = 47999\ncomponents = core, sa, demos, tutorials\n"
# One sandboxed shell per run: a fresh /etc copy, the measured command, the time.
proc sandboxed {script} {
    exec $::sandbox sh -c $script 2>@1
}
proc installerRun {} {
    file delete -force $::work/opt
    sandboxed [string map [list @P@ $::product/setup @Q@ $::build/qivsetup @A@ $::answers @L@ $::work/log] {
        cd @P@
        t0=$(date +%s%N)
        env -u DISPLAY @Q@ --unattended --answers @A@ --log @L@ >/dev/null || exit 1
        t1=$(date +%s%N)
        echo $(( (t1 - t0) / 1000 ))
    }]
}
# The same programs with no installer: the account and directory made first,
# untimed, as the installer would have made them.
proc directRun {} {
    file delete -force $::work/opt
    sandboxed [string map [list @P@ $::product/setup @T@ $::work/opt/qiv] {
        groupadd qivbench && useradd -M -g qivbench -d @T@ qivbench || exit 1
        mkdir -p @T@ && chown qivbench:qivbench @T@ && chmod 755 @T@
        cd @P@
        o=qivbench:qivbench
        t0=$(date +%s%N)
        { ../generic/unpacker ../archives/core1.tar @T@ $o && ../generic/unpacker ../archives/core2.tar @T@ $o &&
          ./setupqiv @T@ $o && ../generic/unpacksa @T@ no $o && ./setupqiv @T@ $o &&
          ../generic/unpacker ../archives/demos.tar @T@ $o && ../generic/unpacker ../archives/tutorials.tar @T@ $o
        } >/dev/null || exit 1
        t1=$(date +%s%N)
        echo $(( (t1 - t0) / 1000 ))
    }]
}
set inst {}
set direct {}
set whole {}
for {set i 0} {$i < $runs} {incr i} {
    set a [installerRun]
    set b [directRun]
    lappend inst $a
    lappend direct $b
    lappend whole [expr {double($a) / $b}]
}
puts [format "whole install of the demo product, ms (median of %d)" $runs]
puts [format "  qivsetup --unattended (tclsh)        %10.1f" [expr {[median $inst] / 1000.0}]]
puts [format "  the programs alone, in a row         %10.1f" [expr {[median $direct] / 1000.0}]]
puts [format "  ratio installer / programs alone     %10.3f" [median $whole]]
file delete -force $work
