# The product: its setup folder and its MANIFEST, whose rows say which
# archives make up each component, how many entries each archive holds (the
# lines its unpack program prints) and how many kilobytes it unpacks to; a
# "version" row names the product's version, "config" rows the files of an
# installation that its admin may edit (kept when the product is installed
# over them).

package require msgcat

namespace eval qs {
    namespace import ::msgcat::mc
    variable allComponents {core sa demos tutorials}
    variable componentTitle
    array set componentTitle [list \
        core      [mc "QIV core"] \
        sa        [mc "Stand-alone renderer"] \
        demos     [mc "Demo scenes"] \
        tutorials [mc "Tutorials"]]
    variable componentText
    array set componentText [list \
        core      [mc "Renderer, render manager, viewer and converter, shaders and textures."] \
        sa        [mc "Renderer for machines without a render manager."] \
        demos     [mc "Example scenes to render."] \
        tutorials [mc "Step-by-step lessons."]]
    # MANIFEST rows: {component archive entries kilobytes}.
    variable manifest {}
    variable productVersion ""
    # Configuration files, relative to the installation directory.
    variable configFiles {}
    # Whether the product's unpack programs can unpack only some members
    # (a "members yes" row): a repair then puts back only what is damaged.
    variable unpackMembers 0
}

namespace eval qs {

# The setup folder: the one named, else the current directory or the
# installer's own folder when either holds setupqiv.
proc findProduct {named {candidates {}}} {
    if {$named ne ""} {
        set dir [file normalize $named]
        if {![file isfile [file join $dir setupqiv]]} {
            error [mc "no setupqiv in %s (--product names the product's setup folder)" $dir]
        }
        return $dir
    }
    foreach dir $candidates {
        if {[file isfile [file join $dir setupqiv]]} { return [file normalize $dir] }
    }
    error [mc "no product found: start the installer in the product's setup folder\
(the one holding setupqiv) or give --product DIR"]
}

proc readManifest {dir} {
    variable manifest
    variable productVersion
    variable configFiles
    set path [file join $dir MANIFEST]
    if {[catch {open $path r} chan]} { error [mc "cannot read %s" $path] }
    set text [read $chan]
    close $chan
    set rows {}
    set version ""
    set configs {}
    set members 0
    foreach line [split $text \n] {
        set line [string trim $line]
        if {$line eq "" || [string index $line 0] eq "#"} continue
        if {![catch {llength $line} n] && $n == 2 && [lindex $line 0] eq "members"} {
            if {[lindex $line 1] ni {yes no}} { error [mc "bad line in %s: %s" $path $line] }
            set members [expr {[lindex $line 1] eq "yes"}]
            continue
        }
        if {![catch {llength $line} n] && $n == 2 && [lindex $line 0] in {version config}} {
            lassign $line kind value
            if {$kind eq "version"} {
                set version $value
            } elseif {[relativePathProblem $value] ne ""} {
                error [mc "bad line in %s: %s" $path $line]
            } else {
                lappend configs $value
            }
            continue
        }
        if {[catch {llength $line} n] || $n != 4
                || ![string is integer -strict [lindex $line 2]]
                || ![string is integer -strict [lindex $line 3]]
                || [lindex $line 2] < 1} {
            error [mc "bad line in %s: %s" $path $line]
        }
        lappend rows $line
    }
    set manifest $rows
    set productVersion $version
    set configFiles $configs
    variable unpackMembers $members
}

# Why a path cannot name a file inside the installation, or "".
proc relativePathProblem {path} {
    if {$path eq "" || [string index $path 0] eq "/"} { return [mc "not a relative path"] }
    foreach part [split $path /] {
        if {$part in {"" . ..}} { return [mc "not a plain relative path"] }
    }
    return ""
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

# The titles of components, for a sentence; "nothing" for none.
proc componentNames {components} {
    variable componentTitle
    set names {}
    foreach c $components { lappend names $componentTitle($c) }
    if {![llength $names]} { return [list [mc "nothing"]] }
    return $names
}

}
