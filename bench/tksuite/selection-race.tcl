# The pattern of the toolkit's selection tests that use a background process:
# the parent destroys and re-creates the owner window, claims the selection,
# then tells the background process to ask for it. The parent's X requests
# are still in its output buffer until its event loop runs; when the
# background process's request reaches the X server first, the server hands
# it to the old, destroyed owner window, the toolkit drops it, and the
# requester gives up after 5 s ("selection owner didn't respond").
# A background process that answers sooner loses this race more often.
#
# Usage: SHELL selection-race.tcl BG_SHELL [DELAY_US] [flush]   (under X)
# DELAY_US holds the parent back between telling the background process and
# entering its event loop; "flush" flushes the parent's X requests first.
lassign $argv bgShell delay flushFirst
if {$delay eq ""} { set delay 0 }
set fd [open "|[list $bgShell -name bgtest]" r+]
puts $fd "puts ready; flush stdout"; flush $fd; gets $fd
proc handler {args} { return hello }
proc spin {us} { set end [expr {[clock microseconds] + $us}]; while {[clock microseconds] < $end} {} }
proc ready {} {
    global fd data done
    set line [gets $fd]
    if {[eof $fd]} { fileevent $fd readable {}; set done 1 } elseif {$line eq "**DONE**"} { set done 1 } else { append data $line }
}
fileevent $fd readable ready
set fails 0
set n 10
for {set i 0} {$i < $n} {incr i} {
    catch {destroy .f}
    frame .f
    selection handle .f handler
    selection own .f
    if {$flushFirst eq "flush"} { update idletasks }
    puts $fd {catch {selection get} msg; update; puts $msg; puts **DONE**; flush stdout}
    flush $fd
    spin $delay
    set data {}
    set done 0
    vwait done
    if {$data ne "hello"} { incr fails }
}
puts [format "parent %s, background %s, delay %s us%s: %d of %d requests failed" \
    [file tail [info nameofexecutable]] [file tail $bgShell] $delay \
    [expr {$flushFirst eq "flush" ? ", X flushed first" : ""}] $fails $n]
puts $fd exit
catch {close $fd}
exit
