#include "accounts/account_names.h"

namespace qiv {

namespace {

bool name_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// A name as a message can show it: control and other non-printing bytes as
// \xNN, so a refusal never carries a line break or a terminal escape.
std::string shown(const std::string &name) {
    std::string out;
    for (unsigned char c : name.substr(0, 64)) {
        if (c < 0x20 || c == 0x7f) {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    if (name.size() > 64) out += "...";
    return out;
}

}  // namespace

std::string name_problem(const char *what, const std::string &name) {
    std::string bad = std::string("bad ") + what + " \"" + shown(name) + "\": ";
    if (name.empty()) return std::string("bad ") + what + ": it is empty";
    if (name.size() > kMaxNameLength)
        return bad + "it is longer than " + std::to_string(kMaxNameLength) + " characters";
    if (name[0] == '-') return bad + "it starts with \"-\"";
    bool digits_only = true;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        bool dollar_at_end = c == '$' && i + 1 == name.size() && i > 0;
        if (!name_char(c) && !dollar_at_end)
            return bad + "only letters, digits, \"_\" and \"-\" may appear in it (and \"$\" at its end)";
        if (c < '0' || c > '9') digits_only = false;
    }
    if (digits_only) return bad + "it is all digits, which reads as an id";
    return "";
}

}  // namespace qiv
