// Library texts are matched by words that their kinds of damage share across the loaders.
#include "CodecReasons.h"

#include <cctype>

namespace {

constexpr char kTruncated[] = "the file ends before its image does";
constexpr char kDamaged[] = "its image data is damaged";

// Words that say the data stopped short, then words that say it is wrong; first match wins,
// so a truncated file is not called damaged.
const char* const kTruncationWords[] = {"end of", "truncated",  "Truncated",  "not enough data",
                                        "EOF",    "short read", "out of data"};
const char* const kDamageWords[] = {
    "Invalid", "invalid", "Corrupt", "corrupt", "Bogus",
    "bogus",   "damaged", "bad ",    "Bad ",    "unsupported marker"};

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Drops "name: " prefixes made of one word, such as "gifload_buffer: " or "VipsJpeg: ".
std::string WithoutLibraryNames(std::string text) {
    for (;;) {
        size_t end = 0;
        while (end < text.size() && IsNameChar(text[end])) ++end;
        if (end == 0 || end + 1 >= text.size() || text[end] != ':' || text[end + 1] != ' ')
            return text;
        text.erase(0, end + 2);
    }
}

bool Contains(const std::string& text, const char* const* words, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (text.find(words[i]) != std::string::npos) return true;
    return false;
}

}  // namespace

std::string PlainCodecReason(const std::string& text) {
    std::string reason = WithoutLibraryNames(text);
    if (Contains(reason, kTruncationWords, std::size(kTruncationWords))) return kTruncated;
    if (Contains(reason, kDamageWords, std::size(kDamageWords))) return kDamaged;
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
    if (reason.empty()) return kDamaged;
    // A reason continues the message's sentence.
    if (reason.size() > 1 && std::isupper(static_cast<unsigned char>(reason[0])) &&
        std::islower(static_cast<unsigned char>(reason[1])))
        reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
    return reason;
}
