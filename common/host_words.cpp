/*
 * Converts between the interpreter's UTF-8 and the system encoding, and escapes words for
 * messages. to_host_bytes() goes out through external() and back through internal(), and accepts a
 * word only if the round trip changes nothing. script_word() takes the opposite direction and
 * yields a Tcl object.
 */
#include "common/host_words.h"

namespace qiv {

namespace {

std::string external(const char *utf, int len) {
    Tcl_DString ds;
    Tcl_UtfToExternalDString(nullptr, utf, len, &ds);
    // Copies by the reported length, not up to the first zero byte, so an embedded NUL survives
    // for to_host_bytes() to find.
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

std::string printable(const std::string &utf) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    size_t shown = 0;
    size_t i = 0;
    // The limit counts characters of the word, not of the output: an escape such as \x1b adds four
    // characters but counts once.
    for (; i < utf.size() && shown < 64; ++i) {
        unsigned char c = static_cast<unsigned char>(utf[i]);
        // The interpreter writes NUL as the two bytes C0 80.
        if (c == 0xc0 && i + 1 < utf.size() && static_cast<unsigned char>(utf[i + 1]) == 0x80) {
            out += "\\x00";
            ++i;
        } else if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            // High half first, then low: 0x1b gives index 1 and index 11, hence "1b".
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
        if ((c & 0xc0) != 0x80) ++shown;  // count characters, not bytes
    }
    if (i < utf.size()) out += "...";
    return out;
}

bool to_host_bytes(const char *word, std::string &bytes, std::string &problem) {
    // bytes is overwritten before the checks, so it holds the converted word even when the result
    // is false.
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
    // Tcl_NewStringObj copies the text, so the DString can be freed next; the new object has no
    // references yet and the caller takes it over.
    Tcl_Obj *obj = Tcl_NewStringObj(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds));
    Tcl_DStringFree(&ds);
    return obj;
}

Tcl_Obj *script_word(const std::string &bytes) { return script_word(bytes.data(), bytes.size()); }

}  // namespace qiv
