#include "common/host_words.h"

#include <cstring>

namespace qiv {

std::string host_bytes(const char *word) {
    Tcl_DString ds;
    Tcl_UtfToExternalDString(nullptr, word, -1, &ds);
    std::string text(Tcl_DStringValue(&ds), static_cast<size_t>(Tcl_DStringLength(&ds)));
    Tcl_DStringFree(&ds);
    return text;
}

Tcl_Obj *script_word(const char *bytes, size_t len) {
    Tcl_DString ds;
    Tcl_ExternalToUtfDString(nullptr, bytes, static_cast<int>(len), &ds);
    Tcl_Obj *obj = Tcl_NewStringObj(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds));
    Tcl_DStringFree(&ds);
    return obj;
}

Tcl_Obj *script_word(const char *text) { return script_word(text, std::strlen(text)); }

}  // namespace qiv
