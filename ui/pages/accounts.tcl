# Accounts: the product's user and group and the render manager's port, with
# what the host already has of each.

package require msgcat

namespace eval qs::gui::accounts {
    namespace import ::msgcat::mc
}

namespace eval qs::gui::accounts {

# Each field has below it what the host has of it (i), its problems in
# the error colour (p) and its warnings (w); the user and the group also a
# box to confirm the use of an existing account (c). Problems of the ids
# and of the login shell show with the user (uid, shell) and the group (gid).
proc build {f} {
    qs::gui::wrapLabel $f.intro -text [qs::accountsIntro]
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
        qs::gui::wrapLabel $f.i$key -style Sub.TLabel
        qs::gui::wrapLabel $f.p$key -style Bad.TLabel
        qs::gui::wrapLabel $f.w$key -style Warn.TLabel
        grid $f.l$key $f.e$key -sticky w -pady {4.5p 0}
        grid x $f.i$key -sticky ew -pady {1.5p 0}
        grid x $f.p$key -sticky ew -pady {1.5p 0}
        grid x $f.w$key -sticky ew -pady {1.5p 0}
        if {$key ne "port"} {
            ttk::checkbutton $f.c$key -variable ::qs::ans(force_existing) -onvalue yes -offvalue no \
                -command qs::gui::refreshButtons
            qs::gui::setText $f.c$key [mc "I confirm: use the &existing account"]
            grid x $f.c$key -sticky w -pady {1.5p 0}
        }
        trace remove variable ::qs::ans($key) write qs::gui::accounts::changed
        trace add variable ::qs::ans($key) write qs::gui::accounts::changed
    }
    # The new user's login shell: empty for the product's own, else one of
    # the installed shells (its problems show with the user).
    qs::gui::setText [ttk::label $f.lshell] [mc "Login &shell:"]
    ttk::combobox $f.eshell -textvariable ::qs::ans(shell) -width 20 -values [qs::installedShells]
    qs::gui::labelFor $f.lshell $f.eshell
    qs::gui::wrapLabel $f.ishell -style Sub.TLabel
    grid $f.lshell $f.eshell -sticky w -pady {4.5p 0}
    grid x $f.ishell -sticky ew -pady {1.5p 0}
    trace remove variable ::qs::ans(shell) write qs::gui::accounts::changed
    trace add variable ::qs::ans(shell) write qs::gui::accounts::changed
    grid columnconfigure $f 1 -weight 1
}

# The host is asked a moment after typing stops, never from the key's
# handler.
proc changed {args} {
    qs::gui::settle 200 qs::gui::accounts::lookup
    qs::gui::refreshButtons
}

# The fields shown with each entry.
variable fieldsOf {user {user uid shell} group {group gid} port {port}}

proc lookup {} {
    variable fieldsOf
    set f [qs::gui::frameOf accounts]
    qs::gui::forgetProblems
    # What the host has of each (see qs::accountFact).
    foreach key {user group port shell} {
        $f.i$key configure -text [qs::accountFact $key $qs::ans($key)]
    }
    # One box to confirm, under the first field that asks for it.
    set box ""
    dict for {key fields} $fieldsOf {
        # One message per field: its problem, else what the host has of it.
        if {[qs::gui::showProblems $f.p$key $fields {error confirm} Bad.TLabel]
                || [$f.i$key cget -text] eq ""} {
            grid remove $f.i$key
        } else {
            grid $f.i$key
        }
        qs::gui::showProblems $f.w$key $fields warning Warn.TLabel
        if {$key eq "port"} continue
        if {$box eq "" && [llength [qs::gui::problemTexts $fields confirm]]} {
            set box $f.c$key
            grid $f.c$key
        } else {
            grid remove $f.c$key
        }
    }
    qs::gui::refreshButtons
}

proc enter {f} {
    lookup
    focus $f.euser
}

proc validate {} {
    qs::gui::blocking {user group port uid gid shell}
}

# The page takes its place in the wizard in the order the pages load.
qs::gui::page accounts -title [mc "Accounts"] -subtitle [mc "Who owns it"] \
    -build qs::gui::accounts::build -enter qs::gui::accounts::enter \
    -validate qs::gui::accounts::validate
}
