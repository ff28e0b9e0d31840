// Escaping rather than dropping: the user must still be able to tell which file was meant.
#include "PrintableText.h"

#include "Utf8.h"

#include <cstdint>
#include <cstdio>

namespace {

void AppendHex(std::string* out, unsigned char byte) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    *out += escaped;
}

}  // namespace

std::string PrintableText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte == '\\') {
            out += "\\\\";
            ++i;
            continue;
        }
        if (byte == '\n' || byte == '\t') {
            out += byte == '\n' ? "\\n" : "\\t";
            ++i;
            continue;
        }
        uint32_t codePoint = 0;
        const size_t length = Utf8Sequence(text, i, &codePoint);
        const bool control =
            codePoint < 0x20 || codePoint == 0x7F || (codePoint >= 0x80 && codePoint <= 0x9F);
        if (length == 0 || control) {
            // A C1 control is two bytes in UTF-8; both are shown.
            const size_t shown = length == 0 ? 1 : length;
            for (size_t k = 0; k < shown; ++k)
                AppendHex(&out, static_cast<unsigned char>(text[i + k]));
            i += shown;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}
