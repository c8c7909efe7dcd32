#include "common/host_words.h"

namespace qiv {

namespace {

std::string external(const char *utf, int len) {
    Tcl_DString ds;
    Tcl_UtfToExternalDString(nullptr, utf, len, &ds);
    std::string text(Tcl_DStringValue(&ds), static_cast<size_t>(Tcl_DStringLength(&ds)));
    Tcl_DStringFree(&ds);
    return text;
}

std::string internal(const std::string &bytes) {
    Tcl_DString ds;
    Tcl_ExternalToUtfDString(nullptr, bytes.data(), static_cast<int>(bytes.size()), &ds);
    std::string text(Tcl_DStringValue(&ds), static_cast<size_t>(Tcl_DStringLength(&ds)));
    Tcl_DStringFree(&ds);
    return text;
}

}  // namespace

bool to_host_bytes(const char *word, std::string &bytes, std::string &problem) {
    bytes = external(word, -1);
    if (bytes.find('\0') != std::string::npos) {
        problem = "it contains a NUL character";
        return false;
    }
    // The conversion puts "?" for what it cannot represent: a word that
    // does not come back unchanged lost something on the way.
    if (internal(bytes) != word) {
        problem = "it contains a character the system's encoding (" +
                  std::string(Tcl_GetEncodingName(nullptr)) + ") cannot represent";
        return false;
    }
    return true;
}

Tcl_Obj *script_word(const char *bytes, size_t len) {
    Tcl_DString ds;
    Tcl_ExternalToUtfDString(nullptr, bytes, static_cast<int>(len), &ds);
    Tcl_Obj *obj = Tcl_NewStringObj(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds));
    Tcl_DStringFree(&ds);
    return obj;
}

Tcl_Obj *script_word(const std::string &bytes) { return script_word(bytes.data(), bytes.size()); }

}  // namespace qiv
