/*
 * Checks that PrintableText escapes control bytes, backslashes and broken UTF-8 and keeps other
 * text.
 */
#include <gtest/gtest.h>

#include "PrintableText.h"

namespace {

// Valid UTF-8 is not enough: C2 9B encodes a control character and is escaped, while C3 A9 stays.
// Doubling the backslash keeps a real one apart from an escape.
TEST(PrintableText, ControlBytesAndBrokenUtf8AreEscapedTheRestKept) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"photo.png", "photo.png"},
        {"caf\xC3\xA9 \xE2\x82\xAC.png", "caf\xC3\xA9 \xE2\x82\xAC.png"},  // é and € stay
        {"a\nb.png", "a\\nb.png"},
        {"tab\there", "tab\\there"},
        {"\x1B[31mred", "\\x1B[31mred"},  // a terminal escape sequence
        {"bell\x07", "bell\\x07"},
        {"del\x7F", "del\\x7F"},
        {"c1\xC2\x9B"
         "2J",
         "c1\\xC2\\x9B2J"},  // the one-character CSI of C1
        {"latin1 \xE9t\xE9", "latin1 \\xE9t\\xE9"},
        {"cut \xE2\x82", "cut \\xE2\\x82"},
        {"back\\slash", "back\\\\slash"},
        {std::string("nul\0x", 5), "nul\\x00x"},
    };
    for (const auto& c : cases) EXPECT_EQ(PrintableText(c.in), c.out) << c.out;
}

}  // namespace
