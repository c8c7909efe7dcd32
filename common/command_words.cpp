/*
 * Turns command words into host bytes or a checked kind, leaving a Tcl error message for the first
 * word that fails.
 */
#include "common/command_words.h"

#include <cstring>

#include "common/command_result.h"
#include "common/host_words.h"

namespace qiv {

int host_words(Tcl_Interp *interp, int argc, const char *argv[], std::vector<std::string> &words) {
    // Sized up front so that each word converts in place; after a failure the later ones stay
    // empty.
    words.assign(static_cast<size_t>(argc), std::string());
    for (int i = 0; i < argc; ++i) {
        std::string problem;
        if (!to_host_bytes(argv[i], words[static_cast<size_t>(i)], problem))
            return set_result(interp, "bad argument \"" + printable(argv[i]) + "\": " + problem,
                              TCL_ERROR);
    }
    return TCL_OK;
}

bool account_kind(Tcl_Interp *interp, const char *word, bool &user) {
    // user is written on failure too, as false.
    user = std::strcmp(word, "user") == 0;
    if (user || std::strcmp(word, "group") == 0) return true;
    set_result(interp, std::string("bad kind \"") + printable(word) + "\": must be user or group", TCL_ERROR);
    return false;
}

}  // namespace qiv
