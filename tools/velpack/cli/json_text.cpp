/*
 * Quotes a UTF-8 string for JSON byte by byte. Only quotes, backslashes and control bytes change,
 * so the bytes of multibyte characters pass through untouched.
 */
#include "tools/velpack/cli/json_text.h"

#include <cstdio>

namespace velpack {

std::string JsonString(const std::string& utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", u);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace velpack
