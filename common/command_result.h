// What an installer command procedure hands back to the script.
#pragma once

#include <tcl.h>

#include <string>

namespace qiv {

// The one error every installer command reports for a wrong word count.
inline int wrong_num_args(Tcl_Interp *interp) {
    Tcl_SetResult(interp, const_cast<char *>("wrong # args"), TCL_STATIC);
    return TCL_ERROR;
}

// Sets text as the result and returns code.
inline int set_result(Tcl_Interp *interp, const std::string &text, int code) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(text.data(), static_cast<int>(text.size())));
    return code;
}

}  // namespace qiv
