/*
 * Tests a name rule by rule and returns the first breach as a message, or an empty string when
 * there is none.
 */
#include "accounts/account_names.h"

#include "common/host_words.h"

namespace qiv {

namespace {

// Plain ASCII ranges, so the answer does not change with the locale as isalnum's can.
bool name_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

}  // namespace

std::string name_problem(const char *what, const std::string &name) {
    std::string bad = std::string("bad ") + what + " \"" + printable(name) + "\": ";
    if (name.empty()) return std::string("bad ") + what + ": it is empty";
    if (name.size() > kMaxNameLength)
        return bad + "it is longer than " + std::to_string(kMaxNameLength) + " characters";
    if (name[0] == '-') return bad + "it starts with \"-\"";
    bool digits_only = true;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        // A "$" passes only as the last of two or more characters: "ab$" is accepted, "$" and
        // "a$b" are not.
        bool dollar_at_end = c == '$' && i + 1 == name.size() && i > 0;
        if (!name_char(c) && !dollar_at_end)
            return bad + "only letters, digits, \"_\" and \"-\" may appear in it (and \"$\" at its end)";
        if (c < '0' || c > '9') digits_only = false;
    }
    if (digits_only) return bad + "it is all digits, which reads as an id";
    return "";
}

}  // namespace qiv
