// The entry sets of an interpreter by name, held with it and freed with it
// (its associated data), and what it is collecting from unpack programs.
#pragma once

#include <tcl.h>

#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "state/entry_set.h"

namespace qiv {

// Members reported by the unpack programs of the runs going on, noted in
// a set (see member_collection.h).
struct Collection {
    bool active = false;
    std::string set;       // its name
    std::string top;       // the directory the programs unpack into
    std::string tag;       // each entry's from is TAG:N, N the run's number
    size_t run = 0;        // counted runs started since collecting began
    size_t collected = 0;  // members noted
    std::string previous;  // the last member, complete once the next comes
};

struct EntryRegistry {
    // Shared: a command that lets a script run meanwhile (a progress call)
    // keeps the sets it uses though the script drops them.
    std::map<std::string, std::shared_ptr<EntrySet>> sets;
    Collection collection;
};

EntryRegistry &entry_registry(Tcl_Interp *interp);

// The set of that name, or null.
std::shared_ptr<EntrySet> find_entry_set(Tcl_Interp *interp, const std::string &name);
// The set of that name, made empty when there is none.
EntrySet &entry_set(Tcl_Interp *interp, const std::string &name);
// set becomes the set of that name, replacing any. This and dropping a set
// give the memory freed back to the system.
void store_entry_set(Tcl_Interp *interp, const std::string &name, std::shared_ptr<EntrySet> set);
// Drops the set of that name, if any.
void drop_entry_set(Tcl_Interp *interp, const std::string &name);

// TCL_ERROR with 'no entry set "NAME"'.
int no_entry_set(Tcl_Interp *interp, const std::string &name);

}  // namespace qiv
