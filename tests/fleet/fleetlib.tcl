# Shared by the fleet suite and the fleet benchmark: the product as shipped
# to a farm, the controller (its key, its private Ansible directories), the
# simulated hosts with an inventory for them, ansible-playbook on the
# example playbook with its results per host, and what a host shows from
# inside its namespace. Source simhosts.tcl first.
#
#   fleetSetup SCRATCH BUILDDIR   the product and the controller
#   fleetUp COUNT ?simopts?       hosts up, the inventory written
#   playbook ?words?              {status S seconds T hosts RESULTS}

set roleDir [file join [file dirname [file dirname [file dirname [file normalize [info script]]]]] deploy ansible]
set fleetDir [file dirname [file normalize [info script]]]

if {[info commands readFile] eq ""} {
    proc readFile {path} {
        set f [open $path r]
        set text [read $f]
        close $f
        return $text
    }
    proc writeFile {path text} {
        set f [open $path w]
        puts -nonewline $f $text
        close $f
        return $path
    }
}

proc sums {paths} {
    set out {}
    foreach p $paths {
        if {[file exists $p]} { lappend out $p [lindex [exec sha256sum $p] 0] }
    }
    return $out
}

proc fleetSetup {scratch buildDir} {
    global product controller
    # The product as shipped to a farm: the demo product with the installer
    # bundle (a cmake --install prefix) in setup/installer.
    set product [file join $scratch product]
    file mkdir $product/setup
    foreach part {generic archives} {
        exec cp -a [file join $buildDir demo-product $part] $product/
    }
    foreach f [glob -directory [file join $buildDir demo-product setup] *] {
        if {[file type $f] ne "link"} { exec cp -a $f $product/setup/ }
    }
    exec cmake --install $buildDir --prefix $product/setup/installer >/dev/null

    set controller [file join $scratch controller]
    file mkdir $controller/tmp $controller/cp
    exec ssh-keygen -q -t ed25519 -N "" -C fleet-controller -f $controller/id_ed25519
    sim::sshdRoot [file join $buildDir fleet]
}

# Hosts up, the inventory written; returns the host names.
proc fleetUp {count args} {
    global scratch controller
    set hostsDir [file join $scratch hosts-[incr ::fleetRun]]
    set names [sim::up $hostsDir $count -port [expr {20000 + [pid] % 20000}] \
        -key $controller/id_ed25519.pub {*}$args]
    sim::appendLine $controller/known_hosts [sim::knownHosts]
    set f [open $controller/inventory w]
    puts $f {[qiv_nodes]}
    foreach n $names {
        set h [sim::host $n]
        set root [dict get $h root]
        file mkdir $root/remote-tmp
        puts $f [join [list $n ansible_host=[dict get $h addr] ansible_port=[dict get $h port] \
            qiv_target=$root/opt/qiv qiv_node_dir=$root/var/lib/qiv-installer \
            qiv_log=$root/qivinstall.log ansible_remote_tmp=$root/remote-tmp]]
    }
    puts $f {[qiv_nodes:vars]}
    puts $f "ansible_user=root"
    puts $f "ansible_become=false"
    puts $f "ansible_python_interpreter=/usr/bin/python3"
    puts $f "ansible_ssh_private_key_file=$controller/id_ed25519"
    puts $f "qiv_product=$::product"
    close $f
    return $names
}

# ansible-playbook on the example playbook; extra words follow (-e, --check).
# Returns {status S seconds T hosts RESULTS} (RESULTS from results.py).
proc playbook {args} {
    global controller roleDir fleetDir
    set env [list HOME=$controller ANSIBLE_HOME=$controller/ansible \
        ANSIBLE_LOCAL_TEMP=$controller/tmp ANSIBLE_REMOTE_TEMP=$controller/tmp \
        ANSIBLE_SSH_CONTROL_PATH_DIR=$controller/cp ANSIBLE_CONFIG=$controller/ansible.cfg \
        ANSIBLE_ROLES_PATH=$roleDir/roles ANSIBLE_FORKS=32 ANSIBLE_PIPELINING=True \
        ANSIBLE_HOST_KEY_CHECKING=True ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=False \
        ANSIBLE_CALLBACK_PLUGINS=$fleetDir/callback ANSIBLE_CALLBACKS_ENABLED=fleet_record \
        FLEET_RECORD=$controller/last.json \
        "ANSIBLE_SSH_ARGS=-o ControlMaster=auto -o ControlPersist=30s -o UserKnownHostsFile=$controller/known_hosts -o StrictHostKeyChecking=yes -o BatchMode=yes" \
        TMPDIR=$controller/tmp]
    if {![file exists $controller/ansible.cfg]} { writeFile $controller/ansible.cfg "" }
    set t0 [clock milliseconds]
    set status 0
    try {
        exec env {*}$env ansible-playbook -i $controller/inventory $roleDir/site.yml \
            -e qiv_controller_dir=$controller/packed {*}$args >$controller/last.out 2>@1
    } trap CHILDSTATUS {msg opts} {
        set status [lindex [dict get $opts -errorcode] 2]
    }
    set seconds [expr {([clock milliseconds] - $t0) / 1000.0}]
    set ::lastOutput [readFile $controller/last.out]
    if {[info exists ::env(FLEET_SHOW)]} {
        puts $::lastOutput
        file copy -force $controller/last.json $::env(FLEET_SHOW)-[incr ::fleetShown].json
    }
    if {[catch {exec python3 $fleetDir/results.py <$controller/last.json} hosts]} {
        error "ansible-playbook status $status, no results: $hosts\n$::lastOutput"
    }
    file delete $controller/last.json
    return [dict create status $status seconds $seconds hosts $hosts]
}

# One line per host: what the role reported and what the installer said.
proc outcomes {label run} {
    puts "$label ([dict get $run seconds] s, ansible-playbook status [dict get $run status]):"
    dict for {name h} [dict get $run hosts] {
        set r [dict get $h recap]
        set what ""
        foreach key {install plan remove removal_plan} {
            if {[dict size [dict get $h $key]]} {
                set res [dict get $h $key]
                append what " $key [dict get $res status]"
                if {[dict exists $res reason] && [dict get $res reason] ne ""} {
                    append what " ([dict get $res reason])"
                }
            }
        }
        puts [format "  %-3s changed=%s failed=%s unreachable=%s;%s" $name \
            [dict get $r changed] [dict get $r failed] [dict get $r unreachable] $what]
    }
}

proc result {run host args} { dict get [dict get $run hosts] $host {*}$args }

# The facts a host shows from inside its namespace: its account lines, its
# services line, the target's owner and mode, its files.
proc hostFacts {name} {
    set target [sim::host $name root]/opt/qiv
    set facts [dict create]
    dict set facts group [sim::inHost $name sh -c "grep '^qiv:' /etc/group || true"]
    dict set facts passwd [sim::inHost $name sh -c "grep '^qiv:' /etc/passwd || true"]
    dict set facts lookup [sim::inHost $name sh -c "id -u qiv 2>/dev/null; id -g qiv 2>/dev/null; true"]
    dict set facts services [sim::inHost $name sh -c "grep -P '^qivrendermanager\\s' /etc/services || true"]
    dict set facts target [sim::inHost $name sh -c "stat -c '%U:%G %a' $target 2>/dev/null || echo absent"]
    dict set facts files [sim::inHost $name sh -c "find $target -type f 2>/dev/null | wc -l"]
    dict set facts env [sim::inHost $name sh -c "cat $target/qiv.env 2>/dev/null || true"]
    # All the product user's, but the installer's own record of what it did.
    dict set facts owners [sim::inHost $name sh -c "find $target ! -user qiv ! -path \"$target/.qivinstall*\" 2>/dev/null | head -3"]
    return $facts
}

proc etcSums {name} {
    set etc [sim::host $name etc]
    sums [list $etc/passwd $etc/group $etc/services $etc/shadow $etc/gshadow]
}

proc hostTree {name} {
    sim::inHost $name sh -c "cd [sim::host $name root] && find . -path ./remote-tmp -prune -o -print | sort"
}

# What a host wrote to its /var/lib (the installer's journal directory).
proc hostVarLib {name} {
    exec find [sim::host $name varlib] -mindepth 1 -printf "%P %s\n"
}

# Everything a run could change on a host.
proc hostState {name} {
    list [etcSums $name] [hostTree $name] [hostVarLib $name]
}

# The host's tree without what the role keeps there (its product copy in
# var/lib, the log).
proc productTree {name} {
    lsearch -all -inline -not -regexp [hostTree $name] {^\./(var(/|$)|qivinstall\.log(\.[0-9]+)?$)}
}

