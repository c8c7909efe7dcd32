#include "state/entry_registry.h"

#include <malloc.h>

#include "common/command_result.h"
#include "common/host_words.h"

namespace qiv {

namespace {

const char kKey[] = "qiv::entries";

void free_registry(ClientData data, Tcl_Interp *) { delete static_cast<EntryRegistry *>(data); }

// A set that grew entry by entry left freed blocks as large as itself in
// the heap, which the C library keeps unless asked: without this a process
// holding a few sets would pay for each about twice.
void give_back_memory() { malloc_trim(0); }

}  // namespace

EntryRegistry &entry_registry(Tcl_Interp *interp) {
    if (void *data = Tcl_GetAssocData(interp, kKey, nullptr)) return *static_cast<EntryRegistry *>(data);
    auto *registry = new EntryRegistry;
    Tcl_SetAssocData(interp, kKey, free_registry, registry);
    return *registry;
}

std::shared_ptr<EntrySet> find_entry_set(Tcl_Interp *interp, const std::string &name) {
    EntryRegistry &registry = entry_registry(interp);
    auto it = registry.sets.find(name);
    return it == registry.sets.end() ? nullptr : it->second;
}

EntrySet &entry_set(Tcl_Interp *interp, const std::string &name) {
    std::shared_ptr<EntrySet> &set = entry_registry(interp).sets[name];
    if (!set) set = std::make_shared<EntrySet>();
    return *set;
}

void store_entry_set(Tcl_Interp *interp, const std::string &name, std::shared_ptr<EntrySet> set) {
    entry_registry(interp).sets[name] = std::move(set);
    give_back_memory();
}

void drop_entry_set(Tcl_Interp *interp, const std::string &name) {
    if (entry_registry(interp).sets.erase(name)) give_back_memory();
}

int no_entry_set(Tcl_Interp *interp, const std::string &name) {
    return set_result(interp, "no entry set \"" + printable(name) + "\"", TCL_ERROR);
}

}  // namespace qiv
