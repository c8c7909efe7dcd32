# Shared helpers of the installer-dialog suites: the demo product, answers
# files, and looks at what an installation left behind. Every suite installs
# accounts, so it refuses to run outside etc-sandbox.
source [file join $env(QIV_TEST_LIB) harness.tcl]

set ::sandbox [file join $::qivSource tests accounts etc-sandbox]
if {[catch {exec $::sandbox --check 2>@1} msg]} {
    puts stderr "[file tail $::argv0]: $msg; refusing to run"
    exit 1
}
set ::buildDir $env(QIV_BUILD_DIR)
set ::product [file join $::buildDir demo-product]
set ::setupDir [file join $::product setup]
set ::ui [file join $::qivSource ui qivsetup.tcl]
set ::driver [file join $::qivSource tools wizard-driver.tcl]
if {![file isfile [file join $::setupDir MANIFEST]]} {
    puts stderr "[file tail $::argv0]: no demo product in $::product (build it first)"
    exit 1
}

# A port that /etc/services does not know, from a given start.
proc freePort {start} {
    set services [readFile /etc/services]
    for {set p $start} {[regexp "\\s$p/" $services]} {incr p} {}
    return $p
}

proc answers {path args} {
    set text ""
    foreach {k v} $args { append text "$k = $v\n" }
    return [writeFile $path $text]
}

# The manifest's line counts: component -> total entries.
proc manifestEntries {} {
    set d {}
    foreach line [split [readFile [file join $::setupDir MANIFEST]] \n] {
        if {$line eq "" || [string index $line 0] eq "#" || [llength $line] != 4} continue
        dict incr d [lindex $line 0] [lindex $line 2]
    }
    return $d
}

# The lines of /etc/services for a port.
proc serviceLines {port} {
    lsearch -all -inline -regexp [split [readFile /etc/services] \n] "\\s$port/tcp"
}

# Paths under a directory, relative to it.
proc treeOf {dir} {
    set out {}
    set todo [list $dir]
    while {[llength $todo]} {
        set todo [lassign $todo d]
        foreach p [glob -nocomplain -directory $d * .*] {
            if {[file tail $p] in {. ..}} continue
            lappend out [string range $p [string length $dir]+1 end]
            if {[file isdirectory $p] && [file type $p] ne "link"} { lappend todo $p }
        }
    }
    return [lsort $out]
}

# A copy of the demo product whose core unpack program fails.
proc brokenProduct {dir} {
    file delete -force $dir
    exec cp -a $::product $dir
    writeFile [file join $dir generic unpacker] \
        "#!/bin/sh\necho \"unpacker: archive damaged\" >&2\nexit 3\n"
    file attributes [file join $dir generic unpacker] -permissions 0755
    return $dir
}

# The value of a key in a JSON result line (strings and lists of strings).
proc jsonValue {json key} {
    if {[regexp "\"$key\": \\\[(\[^\]\]*)\\\]" $json -> list]} {
        return [lmap item [regexp -all -inline {"(?:[^"\\]|\\.)*"} $list] {string range $item 1 end-1}]
    }
    if {[regexp "\"$key\": (\"(?:\[^\"\\\\\]|\\\\.)*\"|null|\[0-9\]+)" $json -> value]} {
        return [string trim $value \"]
    }
    return "?"
}
