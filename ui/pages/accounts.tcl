# Accounts: the product's user and group and the render manager's port, with
# what the host already has of each.

package require msgcat

namespace eval qs::gui::accounts {
    namespace import ::msgcat::mc
}

namespace eval qs::gui::accounts {

proc build {f} {
    qs::gui::wrapLabel $f.intro -text [mc "The product runs as its own user and group, and its\
render manager listens on a TCP port registered in /etc/services. What exists\
already is left as it is."]
    grid $f.intro - -sticky ew -pady {0 9p}
    foreach {key label} [list user [mc "Product &user:"] group [mc "Product &group:"] \
            port [mc "Render manager &port:"]] {
        qs::gui::setText [ttk::label $f.l$key] $label
        if {$key eq "port"} {
            ttk::spinbox $f.e$key -from 1 -to 65535 -increment 1 -width 8 \
                -textvariable ::qs::ans($key)
        } else {
            ttk::entry $f.e$key -textvariable ::qs::ans($key) -width 20
        }
        qs::gui::labelFor $f.l$key $f.e$key
        qs::gui::wrapLabel $f.i$key
        grid $f.l$key $f.e$key -sticky w -pady {4.5p 0}
        grid x $f.i$key -sticky ew -pady {1.5p 3p}
        trace add variable ::qs::ans($key) write qs::gui::accounts::changed
    }
    grid columnconfigure $f 1 -weight 1
}

# The host is asked a moment after typing stops.
proc changed {args} {
    qs::gui::settle 200 qs::gui::accounts::lookup
    qs::gui::refreshButtons
}

proc lookup {} {
    set f [qs::gui::frameOf accounts]
    set user $qs::ans(user)
    set group $qs::ans(group)
    set port $qs::ans(port)
    set problem [qs::checkName user $user]
    if {$problem ne ""} {
        $f.iuser configure -text $problem -style Bad.TLabel
    } else {
        lassign [qs::userInfo $user] exists home ugroup
        if {$exists} {
            set text [mc "Exists: home %s, primary group %s. Its entry stays as it is." $home $ugroup]
        } else {
            set text [mc "Will be created, with home directory %s." $qs::ans(target)]
        }
        $f.iuser configure -text $text -style Sub.TLabel
    }
    set problem [qs::checkName group $group]
    if {$problem ne ""} {
        $f.igroup configure -text $problem -style Bad.TLabel
    } else {
        if {[qs::groupExists $group]} {
            set text [mc "Exists. %s will belong to %s." $qs::ans(target) $user:$group]
        } else {
            set text [mc "Will be created. %s will belong to %s." $qs::ans(target) $user:$group]
        }
        $f.igroup configure -text $text -style Sub.TLabel
    }
    set problem [qs::checkPort $port]
    if {$problem ne ""} {
        $f.iport configure -text $problem -style Bad.TLabel
    } else {
        set service [qs::serviceOfPort $port]
        if {$service ne ""} {
            set text [mc "Already registered as %s: /etc/services is left as it is." $service]
        } else {
            set text [mc "Free: \"qivrendermanager %s/tcp\" will be added to /etc/services." $port]
        }
        $f.iport configure -text $text -style Sub.TLabel
    }
    qs::gui::refreshButtons
}

proc enter {f} {
    lookup
    focus $f.euser
}

proc validate {} {
    foreach problem [list [qs::checkName user $qs::ans(user)] \
            [qs::checkName group $qs::ans(group)] [qs::checkPort $qs::ans(port)]] {
        if {$problem ne ""} { return $problem }
    }
    return ""
}

# The page takes its place in the wizard in the order the pages load.
qs::gui::page accounts -title [mc "Accounts"] -subtitle [mc "Who owns it"] \
    -build qs::gui::accounts::build -enter qs::gui::accounts::enter \
    -validate qs::gui::accounts::validate
}
