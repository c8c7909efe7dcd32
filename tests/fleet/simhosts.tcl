# Simulated hosts for the fleet suite: each one a real sshd on its own
# loopback address (127.0.0.N, nothing else), in a private mount namespace
# whose /etc is a copy of this machine's /etc with its own host key, its own
# privilege-separation user and the controller's key. /etc and /run (for
# sshd's own directory) are private, and /var/lib is this machine's under an
# overlay whose changes land in the host's own directory (the installer
# keeps its run journal in /var/lib/qivinstall), and /opt an empty tmpfs of
# its own; every other path is this
# machine's, so each host gets its own scratch directory for what it would
# keep elsewhere (its target, the installer's copy, its log).
#
# The sshd comes from Debian's openssh-server package, downloaded and
# unpacked into a cache directory (never installed: its install script
# would add a user to this machine's /etc/passwd and start a daemon), and is
# run by absolute path with its libraries on LD_LIBRARY_PATH.
#
#   sim::sshdRoot CACHE          the unpacked package, fetched when missing
#   sim::up SCRATCH COUNT ?opt?  starts COUNT hosts, returns their names
#   sim::inHost NAME CMD...      runs CMD inside the host's mount namespace
#   sim::down                    kills every process of every host, by id
#   $sim::left                   {pid command} of any that outlived it
#
# Each host's namespace is held open from start to sim::down, so that its
# number cannot pass to a namespace someone else makes meanwhile: a process
# found in it is one of the host's.

namespace eval sim {
    variable hosts {}          ;# name -> dict of the host's facts
    variable sshd ""
    variable libs ""
    variable outerNs [file readlink /proc/self/ns/mnt]
    variable left {}           ;# processes sim::down could not end
}

proc sim::run {args} {
    exec {*}$args 2>@1
}

# The unpacked openssh-server under CACHE/sshd-root, fetched when missing.
proc sim::sshdRoot {cache} {
    variable sshd
    variable libs
    set root [file join $cache sshd-root]
    set sshd [file join $root usr sbin sshd]
    set libs [join [list $root/usr/lib/x86_64-linux-gnu $root/lib/x86_64-linux-gnu \
        $root/usr/lib $root/lib] :]
    if {[file executable $sshd]} { return $root }
    set debs [file join $cache debs]
    file delete -force $debs $root.new
    file mkdir $debs $root.new
    set get {cd "$1" && apt-get download openssh-server libwrap0}
    if {[catch {exec sh -c $get sh $debs 2>@1} out]} {
        # A fresh machine may not have the package lists yet.
        run apt-get update -qq
        exec sh -c $get sh $debs 2>@1
    }
    foreach deb [glob -directory $debs *.deb] {
        run dpkg-deb -x $deb $root.new
    }
    file rename $root.new $root
    if {![file executable $sshd]} { error "no sshd in the unpacked openssh-server" }
    return $root
}

# A line of a colon-separated account file with field FIELD set to VALUE.
proc sim::setField {path name field value} {
    set out {}
    set f [open $path r]
    foreach line [split [string trimright [read $f] \n] \n] {
        set fields [split $line :]
        if {[lindex $fields 0] eq $name} { lset fields $field $value }
        lappend out [join $fields :]
    }
    close $f
    set f [open $path w]
    puts $f [join $out \n]
    close $f
}

proc sim::appendLine {path line} {
    set f [open $path a]
    puts $f $line
    close $f
}

# A numeric id used by no line of an account file, from START down.
proc sim::freeId {path start} {
    set f [open $path r]
    set taken {}
    foreach line [split [read $f] \n] { lappend taken [lindex [split $line :] 2] }
    close $f
    for {set id $start} {$id in $taken} {incr id -1} {}
    return $id
}

# sim::up SCRATCH COUNT ?-port P? ?-key KEYFILE.pub? ?-prepare CMD? ?-tmpfs {N {DIR SIZE}}?
# Starts COUNT hosts h1..hCOUNT on 127.0.0.11.. port P. Each host has
# SCRATCH/hN with etc/ (its /etc), varlib/up (what it wrote to /var/lib),
# root/ (its own directories) and sshd.log. -prepare CMD is called with the host's name and its etc copy
# before sshd starts (to add accounts, say). -tmpfs maps a host number to a
# directory (below its root/) and a size: a tmpfs mounted there inside that
# host only.
proc sim::up {scratch count args} {
    # Whatever was started goes again when a host cannot be had.
    if {[catch {startHosts $scratch $count {*}$args} names opts]} {
        down
        return -options $opts $names
    }
    return $names
}

proc sim::startHosts {scratch count args} {
    variable hosts
    variable sshd
    variable libs
    variable outerNs
    set opt [dict merge {-port 2222 -key "" -prepare "" -tmpfs {}} $args]
    set port [dict get $opt -port]
    for {set i 1} {$i <= $count} {incr i} {
        set name h$i
        set addr 127.0.0.[expr {10 + $i}]
        set dir [file join $scratch $name]
        set etc [file join $dir etc]
        file mkdir $dir [file join $dir root] [file join $dir varlib up] [file join $dir varlib work]
        file attributes $dir -permissions 0755
        run cp -a /etc/. $etc
        # sshd's own files, only in the copy.
        file mkdir $etc/ssh
        file delete -force $etc/ssh/fleet_host_ed25519_key $etc/ssh/fleet_host_ed25519_key.pub
        run ssh-keygen -q -t ed25519 -N "" -C $name -f $etc/ssh/fleet_host_ed25519_key
        file attributes $etc/ssh/fleet_host_ed25519_key -permissions 0600
        file mkdir $etc/ssh/fleet_authorized_keys
        file copy -force [dict get $opt -key] $etc/ssh/fleet_authorized_keys/root
        file attributes $etc/ssh/fleet_authorized_keys/root -permissions 0600
        # Root's shared .bashrc costs half a second per command: plain sh.
        setField $etc/passwd root 6 /bin/sh
        set sid [freeId $etc/passwd 64990]
        appendLine $etc/passwd "sshd:x:$sid:65534::/run/sshd:/usr/sbin/nologin"
        set f [open $etc/ssh/sshd_config w]
        puts $f [join [list \
            "ListenAddress $addr:$port" \
            "HostKey /etc/ssh/fleet_host_ed25519_key" \
            "PidFile none" \
            "UsePAM no" \
            "UseDNS no" \
            "PermitRootLogin prohibit-password" \
            "PasswordAuthentication no" \
            "KbdInteractiveAuthentication no" \
            "AuthorizedKeysFile /etc/ssh/fleet_authorized_keys/%u" \
            "Subsystem sftp internal-sftp" \
            "MaxStartups 100:30:200" \
            "MaxSessions 100" \
            "LogLevel ERROR"] \n]
        close $f
        if {[dict get $opt -prepare] ne ""} {
            {*}[dict get $opt -prepare] $name $etc
        }
        # In the host's namespace: its /etc, a private /run for sshd's
        # directory, /var/lib under its overlay, /opt and /var/log of its
        # own, and any tmpfs it was given.
        set mounts {mount --bind "$1" /etc && mount -t tmpfs -o mode=0755,size=1m fleetrun /run && mkdir -m 0755 /run/sshd}
        append mounts { && mount -t overlay fleetvarlib -o "lowerdir=/var/lib,upperdir=$3/up,workdir=$3/work" /var/lib}
        # /opt of its own, empty: a role default that slips through lands there.
        append mounts { && mount -t tmpfs -o mode=0755,size=1m fleetopt /opt}
        # /var/log of its own: sshd notes every login in wtmp and lastlog.
        append mounts { && mount -t tmpfs -o mode=0755,size=4m fleetlog /var/log}
        set extra {}
        if {[dict exists $opt -tmpfs $i]} {
            lassign [dict get $opt -tmpfs $i] sub size
            set mnt [file join $dir root $sub]
            file mkdir $mnt
            append mounts " && mount -t tmpfs -o mode=0755,size=$size fleettarget \"\$4\""
            set extra $mnt
        }
        set pid [exec env LD_LIBRARY_PATH=$libs unshare -m --propagation private \
            sh -c "$mounts && exec \"\$2\" -D -e -f /etc/ssh/sshd_config" \
            sh $etc $sshd [file join $dir varlib] {*}$extra >>& [file join $dir sshd.log] &]
        dict set hosts $name [dict create name $name addr $addr port $port dir $dir \
            etc $etc root [file join $dir root] varlib [file join $dir varlib up] pid $pid ns "" nsfd "" \
            hostkey [string trim [readText $etc/ssh/fleet_host_ed25519_key.pub]]]
    }
    # Up when each one listens; its namespace is then the one sshd runs in.
    foreach name [dict keys $hosts] {
        set h [dict get $hosts $name]
        set deadline [expr {[clock milliseconds] + 10000}]
        while 1 {
            if {![file exists /proc/[dict get $h pid]]} {
                error "$name: sshd ended: [readText [file join [dict get $h dir] sshd.log]]"
            }
            if {![catch {socket [dict get $h addr] [dict get $h port]} s]} {
                close $s
                break
            }
            if {[clock milliseconds] > $deadline} { error "$name: sshd does not listen" }
            after 20
        }
        set ns [file readlink /proc/[dict get $h pid]/ns/mnt]
        if {$ns eq $outerNs} { error "$name: sshd runs in this machine's mount namespace" }
        # Held open (the listener is this process's child, not yet reaped:
        # its id is still its own).
        set fd [open /proc/[dict get $h pid]/ns/mnt r]
        dict set hosts $name nsfd $fd
        if {[file readlink /proc/self/fd/[string range $fd 4 end]] ne $ns} {
            error "$name: its namespace changed while it was opened"
        }
        dict set hosts $name ns $ns
    }
    return [dict keys $hosts]
}

proc sim::readText {path} {
    set f [open $path r]
    set text [read $f]
    close $f
    return $text
}

proc sim::host {name {key ""}} {
    variable hosts
    if {$key eq ""} { return [dict get $hosts $name] }
    return [dict get $hosts $name $key]
}

# Known-hosts lines for every host, from the keys made for them.
proc sim::knownHosts {} {
    variable hosts
    set lines {}
    dict for {name h} $hosts {
        lappend lines "\[[dict get $h addr]\]:[dict get $h port] [dict get $h hostkey]"
    }
    return [join $lines \n]\n
}

# Runs a command inside a host's mount namespace (its /etc, its /var/lib,
# its tmpfs).
proc sim::inHost {name args} {
    exec nsenter -t [host $name pid] -m -- {*}$args 2>@1
}

# Every process whose mount namespace is one of the hosts': the listener,
# and whatever sessions it left behind.
proc sim::processesIn {namespaces} {
    set found {}
    foreach dir [glob -nocomplain -directory /proc {[0-9]*}] {
        if {[catch {file readlink $dir/ns/mnt} ns]} continue
        if {$ns in $namespaces} { lappend found [file tail $dir] }
    }
    return $found
}

proc sim::down {} {
    variable hosts
    variable outerNs
    variable left
    set namespaces {}
    dict for {name h} $hosts {
        if {[dict get $h ns] ne "" && [dict get $h ns] ne $outerNs} {
            lappend namespaces [dict get $h ns]
        }
    }
    # Listeners whose namespace was never read are theirs by process id.
    set pids [processesIn $namespaces]
    dict for {name h} $hosts {
        if {[dict get $h ns] eq "" && [file exists /proc/[dict get $h pid]]} {
            lappend pids [dict get $h pid]
        }
    }
    foreach signal {TERM KILL} {
        foreach pid $pids { catch {exec kill -$signal $pid} }
        set deadline [expr {[clock milliseconds] + 3000}]
        while {[llength [set pids [processesIn $namespaces]]] && [clock milliseconds] < $deadline} {
            after 50
        }
        if {![llength $pids]} break
    }
    # Said while the namespaces are still held: these are the hosts'.
    foreach pid $pids {
        if {![catch {readText /proc/$pid/cmdline} cmdline]} {
            lappend left [list $pid [string map {\0 " "} $cmdline]]
        }
    }
    dict for {name h} $hosts {
        if {[dict get $h nsfd] ne ""} { catch {close [dict get $h nsfd]} }
    }
    # Reap the listeners started in the background.
    catch {exec true}
    set hosts {}
    return $pids
}
