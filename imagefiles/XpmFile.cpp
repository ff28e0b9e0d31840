// The C declaration "static char *name[] = { ... };" around a list of strings: the values
// (width, height, colours, characters a pixel), one string a colour, one a row, and the
// extensions the values announce. Nothing but blanks and comments may come between.
#include "XpmFile.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "XpmColours.h"

namespace {

constexpr char kMagic[] = "/* XPM */";
// Without the terminating zero, which the file does not hold.
constexpr size_t kMagicBytes = sizeof kMagic - 1;
constexpr uint32_t kMaxCharsPerPixel = 8;  // a pixel's characters fit a 64-bit key

bool IsBlank(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
bool IsIdentifier(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

struct Span {
    const uint8_t* p = nullptr;
    size_t n = 0;
};

// The C text: tokens between blanks and comments.
class Source {
public:
    // Starts just after the magic, so the bytes must have passed LooksLikeXpm before the first
    // token is asked for; ReadHead sees to that. With fewer bytes than the magic, size_ - at_
    // would wrap.
    Source(const uint8_t* b, size_t size) : b_(b), size_(size), at_(kMagicBytes) {}

    // Skips blanks and comments; false on a comment without its end.
    bool Skip() {
        while (at_ < size_) {
            if (IsBlank(b_[at_])) {
                ++at_;
            } else if (size_ - at_ >= 2 && b_[at_] == '/' && b_[at_ + 1] == '*') {
                const uint8_t* end = Find(at_ + 2, "*/");
                if (end == nullptr) return false;
                at_ = static_cast<size_t>(end - b_) + 2;
            } else {
                break;
            }
        }
        return true;
    }
    // A failed match may have moved past blanks and comments but leaves the character itself in
    // place, so a caller can try something else there, as DecodeXpm does after the last row.
    bool Punctuation(char c) {
        if (!Skip() || at_ >= size_ || b_[at_] != c) return false;
        ++at_;
        return true;
    }
    bool Word(const char* word) {
        const size_t n = std::strlen(word);
        if (!Skip() || size_ - at_ < n || std::memcmp(b_ + at_, word, n) != 0) return false;
        // Matches whole words only: "char" is not found at the start of "charset". After a failure
        // the position is still at the word, which is what lets Declaration treat some words as
        // optional.
        if (size_ - at_ > n && IsIdentifier(b_[at_ + n])) return false;
        at_ += n;
        return true;
    }
    bool Identifier() {
        if (!Skip() || at_ >= size_ || !IsIdentifier(b_[at_]) || (b_[at_] >= '0' && b_[at_] <= '9'))
            return false;
        while (at_ < size_ && IsIdentifier(b_[at_])) ++at_;
        return true;
    }
    // A string literal without escapes, on one line.
    std::string String(Span* s) {
        if (!Skip()) return "XPM comment has no end";
        if (at_ >= size_ || b_[at_] != '"') return "XPM has fewer strings than its values say";
        // The span given back points into the file's bytes and is not a copy, so it lasts as long
        // as they do. It leaves out both quotes.
        const size_t start = ++at_;
        while (at_ < size_ && b_[at_] != '"') {
            if (b_[at_] == '\\') return "XPM string holds a backslash, which is not read";
            if (b_[at_] == '\n') return "XPM string runs past the end of its line";
            ++at_;
        }
        if (at_ >= size_) return "XPM string has no end";
        *s = {b_ + start, at_ - start};
        ++at_;
        return {};
    }
    bool AtEnd() { return Skip() && at_ == size_; }

private:
    const uint8_t* Find(size_t from, const char* two) const {
        for (size_t i = from; i + 1 < size_; ++i)
            if (b_[i] == two[0] && b_[i + 1] == two[1]) return b_ + i;
        return nullptr;
    }

    const uint8_t* b_;
    size_t size_;
    size_t at_;
};

// "static char *name[] = {", with "static" and "const" optional.
bool Declaration(Source* s) {
    // The results of the optional words are dropped on purpose: a word that is not there consumes
    // nothing, and the next test looks at the same place. "const" may stand before or after
    // "char".
    s->Word("static");
    s->Word("const");
    if (!s->Word("char")) return false;
    s->Word("const");
    return s->Punctuation('*') && s->Identifier() && s->Punctuation('[') && s->Punctuation(']') &&
           s->Punctuation('=') && s->Punctuation('{');
}

// Splits a string at blanks.
class Words {
public:
    explicit Words(Span s) : s_(s) {}
    // Gives spans into the same bytes, and false once nothing but blanks is left; *word is then
    // unchanged.
    bool Next(Span* word) {
        while (at_ < s_.n && IsBlank(s_.p[at_])) ++at_;
        if (at_ >= s_.n) return false;
        const size_t start = at_;
        while (at_ < s_.n && !IsBlank(s_.p[at_])) ++at_;
        *word = {s_.p + start, at_ - start};
        return true;
    }

private:
    Span s_;
    size_t at_ = 0;
};

bool Equals(Span s, const char* text) {
    // The lengths are compared first, so "g" does not match "g4" and memcmp stays inside the span.
    return s.n == std::strlen(text) && std::memcmp(s.p, text, s.n) == 0;
}

bool Number(Span s, uint32_t* value) {
    // Ten digits are at most 9999999999, which 64 bits hold easily, so the sum cannot overflow
    // before it is compared with the 32-bit limit. That limit is what lets the sizes and colour
    // numbers be cast to signed 32-bit integers later. Signs are refused like any other character
    // that is not a digit.
    if (s.n == 0 || s.n > 10) return false;
    uint64_t v = 0;
    for (size_t i = 0; i < s.n; ++i) {
        if (s.p[i] < '0' || s.p[i] > '9') return false;
        v = v * 10 + (s.p[i] - '0');
    }
    if (v > std::numeric_limits<int32_t>::max()) return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

struct Values {
    uint32_t width = 0, height = 0, colours = 0, charsPerPixel = 0;
    bool extensions = false;
};

// Reads the four numbers in order, then an optional hot spot of two numbers, then an optional
// XPMEXT, which must be last. "16 16 2 1 0 0 XPMEXT" is accepted; "16 16 2 1 5" is refused for its
// single coordinate.
std::string ReadValues(Span s, Values* v) {
    Words words(s);
    Span w;
    uint32_t* fields[] = {&v->width, &v->height, &v->colours, &v->charsPerPixel};
    for (uint32_t* field : fields)
        if (!words.Next(&w) || !Number(w, field))
            return "XPM values are not four numbers (width, height, colours, characters)";
    // Parsed to check that it is a number; its value is not used.
    uint32_t hotSpot;
    int numbers = 0;
    while (words.Next(&w)) {
        if (Equals(w, "XPMEXT") && !v->extensions) {
            v->extensions = true;
        } else if (!v->extensions && numbers < 2 && Number(w, &hotSpot)) {
            ++numbers;
        } else {
            return "XPM values end in '" + std::string(reinterpret_cast<const char*>(w.p), w.n) +
                   "'";
        }
    }
    if (numbers == 1) return "XPM hot spot has one coordinate";
    if (v->width == 0 || v->height == 0)
        return "XPM has no pixels (" + std::to_string(v->width) + " x " +
               std::to_string(v->height) + ")";
    // The upper bound is what Key relies on: a ninth character would push the first one out of the
    // 64 bits.
    if (v->charsPerPixel == 0 || v->charsPerPixel > kMaxCharsPerPixel)
        return "XPM of " + std::to_string(v->charsPerPixel) +
               " characters a pixel is not read (1 to 8)";
    if (v->colours == 0) return "XPM defines no colours";
    return {};
}

// The first character ends up highest: "ab" becomes 0x6162. For one fixed n of at most 8,
// different characters give different keys.
uint64_t Key(const uint8_t* p, uint32_t n) {
    uint64_t key = 0;
    for (uint32_t i = 0; i < n; ++i) key = (key << 8) | p[i];
    return key;
}

std::string Quoted(const uint8_t* p, size_t n) {
    return "'" + std::string(reinterpret_cast<const char*>(p), n) + "'";
}

int HexDigit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// #RGB, #RRGGBB, #RRRGGGBBB or #RRRRGGGGBBBB: each channel's digits are its top bits.
bool HexColour(Span s, uint8_t rgb[3]) {
    // s must hold at least the '#', as ReadColour has checked; an empty span would wrap here,
    // though the next line refuses it before anything is read.
    const size_t digits = (s.n - 1) / 3;
    if (s.n < 4 || (s.n - 1) % 3 != 0 || digits > 4) return false;
    for (int c = 0; c < 3; ++c) {
        uint32_t v = 0;
        for (size_t i = 0; i < digits; ++i) {
            const int d = HexDigit(s.p[1 + c * digits + i]);
            if (d < 0) return false;
            v = (v << 4) | static_cast<uint32_t>(d);
        }
        // One digit becomes the high half of the byte, so "#F80" gives 240, 128, 0. Longer
        // channels keep their first two digits: ABC gives 0xAB, and 8000 gives 0x80.
        rgb[c] = static_cast<uint8_t>(digits >= 2 ? v >> (4 * (digits - 2)) : v << 4);
    }
    return true;
}

bool IsKey(Span w) {
    return Equals(w, "c") || Equals(w, "m") || Equals(w, "g") || Equals(w, "g4") || Equals(w, "s");
}

// A colour string after its pixel characters: pairs of a key and a value that may hold
// blanks ("light grey"). The colour key c is taken, else grey (g, g4), else mono (m).
std::string ReadColour(Span rest, const std::string& name, uint8_t rgb[3]) {
    Words words(rest);
    Span w;
    Span values[4];  // c, g, g4, m
    bool have[4] = {false, false, false, false};
    // While it is 0 or more, current is the index into values that the next words belong to. Words
    // that follow the key s are passed over until another key comes.
    int current = -2;  // -2 before the first key; -1 in a symbolic name
    while (words.Next(&w)) {
        // Tested before anything else, so a word spelled like a key starts a new pair even in the
        // middle of a value.
        if (IsKey(w)) {
            if (current >= 0 && values[current].n == 0)
                return "XPM colour " + name + " has a key without a value";
            current = Equals(w, "c")    ? 0
                      : Equals(w, "g")  ? 1
                      : Equals(w, "g4") ? 2
                      : Equals(w, "m")  ? 3
                                        : -1;
            if (current >= 0) {
                if (have[current]) return "XPM colour " + name + " gives a key twice";
                have[current] = true;
                values[current] = {};
            }
            continue;
        }
        if (current == -2) return "XPM colour " + name + " does not start with a key";
        if (current >= 0) {
            Span& v = values[current];
            // A later word stretches the span from the value's first character to the word's last,
            // keeping the blanks between: "light" then "grey" gives "light grey" with no copying.
            v = v.n == 0 ? w : Span{v.p, static_cast<size_t>(w.p + w.n - v.p)};
        }
    }
    // The last key has no key after it to trigger the same test in the loop. Together the two make
    // sure that v.p[0] below exists.
    if (current >= 0 && values[current].n == 0)
        return "XPM colour " + name + " has a key without a value";
    // The first key present settles the colour. If c holds a name that is not known, that is an
    // error, and g or m is not tried in its place.
    for (int k = 0; k < 4; ++k) {
        if (!have[k]) continue;
        const Span v = values[k];
        // The transparent colour: this RGB-only reader has no mask to show it, and black
        // keeps it the same in every file rather than one the image happens not to use.
        if (v.n == 4 && (v.p[0] | 0x20) == 'n' && (v.p[1] | 0x20) == 'o' &&
            (v.p[2] | 0x20) == 'n' && (v.p[3] | 0x20) == 'e') {
            // Setting bit 0x20 folds the case of letters, so "None" and "NONE" both come here.
            rgb[0] = rgb[1] = rgb[2] = 0;
            return {};
        }
        if (v.p[0] == '#') {
            if (!HexColour(v, rgb)) return "XPM colour " + Quoted(v.p, v.n) + " is not valid";
            return {};
        }
        if (!LookUpColourName(reinterpret_cast<const char*>(v.p), v.n, rgb))
            return "XPM colour name " + Quoted(v.p, v.n) + " is not known";
        return {};
    }
    return "XPM colour " + name + " has no colour value";
}

// Pixel characters to colour numbers: a direct table for one or two characters a pixel,
// a sorted list for more.
class Palette {
public:
    explicit Palette(uint32_t charsPerPixel) : cpp_(charsPerPixel) {
        // 256 entries for one character, 65536 for two, so that each possible key is a valid
        // index; -1 marks one that no colour has taken.
        if (cpp_ <= 2) table_.assign(size_t{1} << (8 * cpp_), -1);
    }
    // A repeated key is noticed at once in the table but not in the list, where Seal finds it. A
    // caller therefore has to check both results.
    bool Add(uint64_t key, int32_t index) {
        if (cpp_ <= 2) {
            if (table_[key] >= 0) return false;
            table_[key] = index;
            return true;
        }
        sorted_.emplace_back(key, index);
        return true;
    }
    // After the last Add: false when two colours share their characters.
    bool Seal() {
        // Sorting puts equal keys side by side and gives Find the order its binary search needs.
        // With the table in use the list is empty and this returns true.
        std::sort(sorted_.begin(), sorted_.end());
        for (size_t i = 1; i < sorted_.size(); ++i)
            if (sorted_[i].first == sorted_[i - 1].first) return false;
        return true;
    }
    int32_t Find(uint64_t key) const {
        if (cpp_ <= 2) return table_[key];
        // Colour numbers start at 0, so the pair (key, -1) sorts just before the entry for that
        // key, and the search lands on it if it exists.
        auto it =
            std::lower_bound(sorted_.begin(), sorted_.end(), std::make_pair(key, int32_t{-1}));
        return it != sorted_.end() && it->first == key ? it->second : -1;
    }

private:
    uint32_t cpp_;
    std::vector<int32_t> table_;
    std::vector<std::pair<uint64_t, int32_t>> sorted_;
};

// Reads up to and including the comma after the values, so the source is left at the first colour
// string. The comma is required because ReadValues insists on at least one colour and one row.
std::string ReadHead(const uint8_t* b, size_t size, Source* source, Values* v) {
    if (!LooksLikeXpm(b, size)) return "not an XPM file";
    if (!Declaration(source)) return "XPM does not declare its array as static char *name[] = {";
    Span values;
    std::string error = source->String(&values);
    if (!error.empty()) return error;
    if (!source->Punctuation(',')) return "XPM strings are not separated by commas";
    return ReadValues(values, v);
}

}  // namespace

bool LooksLikeXpm(const uint8_t* b, size_t size) {
    return size >= kMagicBytes && std::memcmp(b, kMagic, kMagicBytes) == 0;
}

// Reads no further than the values, so true does not mean that the colours and rows can be
// decoded. The outputs are written only on success.
bool XpmSize(const uint8_t* b, size_t size, int64_t* width, int64_t* height) {
    Source source(b, size);
    Values v;
    if (!ReadHead(b, size, &source, &v).empty()) return false;
    *width = v.width;
    *height = v.height;
    return true;
}

// Takes the strings in file order: ReadHead, then the colours into the palette, then the rows
// looked up in it, then the tail. Each size is checked before memory is taken for it, and *image
// is set only once the closing "};" has been seen.
std::string DecodeXpm(const uint8_t* b, size_t size, int64_t maxPixels, RgbImage* image) {
    Source source(b, size);
    Values v;
    std::string error = ReadHead(b, size, &source, &v);
    if (!error.empty()) return error;
    const uint32_t cpp = v.charsPerPixel;
    // ReadValues has refused a height of 0, so the division is sound.
    if (v.width > maxPixels / v.height)
        return "XPM size " + std::to_string(v.width) + " x " + std::to_string(v.height) +
               " is out of range";
    // Each colour takes a string of its characters and a key; each row one of width x cpp
    // characters, its quotes and a comma: a file too short for them cannot hold them.
    const uint64_t rowBytes = uint64_t{v.width} * cpp + 3;
    // Two colours and 16 x 16 pixels at one character each need at least 2 * 6 + 19 * 16 = 316
    // bytes. This also ties the size of the colour table below to that of the file.
    if (uint64_t{v.colours} * (cpp + 5) + rowBytes * v.height > size)
        return "XPM file is too short for its " + std::to_string(v.colours) + " colours and " +
               std::to_string(v.width) + " x " + std::to_string(v.height) + " pixels";
    // One character can name 256 colours, so 300 are refused. Eight characters are left out
    // because shifting a 64-bit value by 64 is undefined.
    if (cpp < 8 && v.colours > (uint64_t{1} << (8 * cpp)))
        return "XPM of " + std::to_string(cpp) + " characters a pixel cannot name " +
               std::to_string(v.colours) + " colours";

    Palette palette(cpp);
    std::vector<uint8_t> colours(size_t{v.colours} * 3);
    for (uint32_t i = 0; i < v.colours; ++i) {
        Span s;
        error = source.String(&s);
        if (!error.empty()) return error;
        // The pixel characters are taken by position, not through Words, because a blank may be
        // one of them.
        if (s.n < cpp) return "XPM colour string " + std::to_string(i + 1) + " is too short";
        const std::string name = Quoted(s.p, cpp);
        error = ReadColour({s.p + cpp, s.n - cpp}, name, &colours[3 * size_t{i}]);
        if (!error.empty()) return error;
        if (!palette.Add(Key(s.p, cpp), static_cast<int32_t>(i)))
            return "XPM defines the colour " + name + " twice";
        if (!source.Punctuation(',')) return "XPM strings are not separated by commas";
    }
    // Must come after the last Add and before the first Find.
    if (!palette.Seal()) return "XPM defines a colour twice";

    RgbImage out;
    if (!AllocateRgb(&out, static_cast<int>(v.width), static_cast<int>(v.height)))
        return "not enough memory to decode the XPM";
    uint8_t* pixel = out.pixels.get();
    for (uint32_t y = 0; y < v.height; ++y) {
        Span s;
        error = source.String(&s);
        if (!error.empty()) return error;
        // The exact length keeps the pixel pointer in step: each row writes width x 3 bytes, no
        // more and no less, so the last row ends where the image does.
        if (s.n != size_t{v.width} * cpp)
            return "XPM row " + std::to_string(y + 1) + " has " + std::to_string(s.n) +
                   " characters, not " + std::to_string(size_t{v.width} * cpp);
        for (size_t at = 0; at < s.n; at += cpp, pixel += 3) {
            const int32_t index = palette.Find(Key(s.p + at, cpp));
            if (index < 0)
                return "XPM pixel " + Quoted(s.p + at, cpp) + " in row " + std::to_string(y + 1) +
                       " has no colour";
            std::memcpy(pixel, &colours[3 * size_t(index)], 3);
        }
        const bool last = y + 1 == v.height;
        // The comma is asked for first, so one after the last row is consumed when present and not
        // missed when absent.
        if (!source.Punctuation(',') && !last) return "XPM strings are not separated by commas";
    }
    // After the rows: the extensions, if the values announced them, then the end.
    Span s;
    // Extension strings are read and dropped. String fails at the closing brace, which ends the
    // loop; its message is ignored because the test below reports whatever does not belong there.
    while (v.extensions && source.String(&s).empty())
        if (!source.Punctuation(',')) break;
    if (!source.Punctuation('}') || !source.Punctuation(';') || !source.AtEnd())
        return "XPM does not end after its rows with };";
    *image = std::move(out);
    return {};
}
