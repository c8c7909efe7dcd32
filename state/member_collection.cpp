#include "state/member_collection.h"

#include "common/path_parts.h"
#include "state/entry_registry.h"
#include "state/hash_ahead.h"

namespace qiv {

namespace {

// A member is complete once the program goes on to the next: then it is
// hashed. A failure to pin the top only means the walk after hashes it.
void hash_previous(Collection &c) {
    if (!c.previous.empty()) (void)hash_ahead(c.top, c.previous);
    c.previous.clear();
}

}  // namespace

std::string member_path(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.substr(0, 2) == "./") line.remove_prefix(2);
    while (!line.empty() && line.back() == '/') line.remove_suffix(1);
    if (line.empty() || line[0] == '/' || has_part(line, "..")) return "";
    return std::string(line);
}

void start_collecting(Tcl_Interp *interp, const std::string &set, const std::string &top, const std::string &tag) {
    stop_collecting(interp);
    Collection &c = entry_registry(interp).collection;
    c = Collection();
    c.active = true;
    c.set = set;
    c.top = top;
    c.tag = tag;
    entry_set(interp, set);
}

size_t stop_collecting(Tcl_Interp *interp) {
    Collection &c = entry_registry(interp).collection;
    if (!c.active) return 0;
    hash_previous(c);
    size_t collected = c.collected;
    if (std::shared_ptr<EntrySet> set = find_entry_set(interp, c.set)) set->shrink();
    c = Collection();
    return collected;
}

void collecting_run_started(Tcl_Interp *interp) {
    Collection &c = entry_registry(interp).collection;
    if (c.active) ++c.run;
}

void collect_member(Tcl_Interp *interp, std::string_view line) {
    Collection &c = entry_registry(interp).collection;
    if (!c.active) return;
    std::string path = member_path(line);
    if (path.empty()) return;
    EntryRow row;
    row.tree.path = path;
    row.has_ctime = false;
    row.has_inode = false;
    row.from = c.tag + ":" + std::to_string(c.run);
    // Looked up by name each time: a script callback may have dropped it.
    entry_set(interp, c.set).put(row);
    ++c.collected;
    hash_previous(c);
    c.previous = std::move(path);
}

}  // namespace qiv
