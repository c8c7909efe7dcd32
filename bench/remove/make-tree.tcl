# Writes a product-shaped tree for bench/remove/run: files of generated,
# incompressible content in directories of at most 100 entries, written in
# name order as an unpack program writes them.
#
# Usage: tclsh make-tree.tcl OUT small|real
#   small  200 files of 8-32 KB, 2 of 1 MB, 50 of 4 KB (about 6 MB)
#   real   20,000 files of 8-32 KB, 32 of 32 MB, 5,000 of 4 KB (about 1.4 GB)
if {[llength $argv] != 2} { puts stderr "usage: make-tree.tcl OUT small|real"; exit 2 }
lassign $argv out size
switch -- $size {
    small { set mid {200 8192 32768}; set big {2 1048576 1048576}; set tiny {50 4096 4096} }
    real  { set mid {20000 8192 32768}; set big {32 33554432 33554432}; set tiny {5000 4096 4096} }
    default { puts stderr "make-tree: the size must be small or real, not \"$size\""; exit 2 }
}
if {[file exists $out]} { puts stderr "make-tree: $out exists"; exit 1 }

expr {srand(20)}
set poolSize 67108864
set f [open /dev/urandom rb]
fconfigure $f -buffersize 1048576
set pool [read $f $poolSize]
close $f
if {[string length $pool] != $poolSize} { puts stderr "make-tree: short read from /dev/urandom"; exit 1 }

# Each group: {dir kind share ext}; the shares of a kind add up to 1.
set groups {
    {lib/qiv/modules mid 0.40 so} {lib/qiv/large big 0.25 so}
    {share/qiv/shaders tiny 1.0 glsl} {share/qiv/textures mid 0.20 ppm} {share/qiv/large big 0.50 raw}
    {sa/lib mid 0.20 so} {sa/large big 0.125 so}
    {demos/scenes mid 0.10 qsc} {demos/large big 0.125 qsc}
    {tutorials/lessons mid 0.10 txt}
}
foreach g $groups {
    lassign $g dir kind share ext
    lassign [set $kind] total min max
    set n [expr {int(round($total * $share))}]
    for {set i 0} {$i < $n} {incr i} {
        set path [format "%s/%s/d%04d/%s%06d.%s" $out $dir [expr {$i / 100}] [string index $kind 0] $i $ext]
        file mkdir [file dirname $path]
        set len [expr {$min + int(rand() * ($max - $min + 1))}]
        set at [expr {int(rand() * ($poolSize - $len))}]
        set c [open $path wb]
        puts -nonewline $c [string range $pool $at [expr {$at + $len - 1}]]
        close $c
    }
}
