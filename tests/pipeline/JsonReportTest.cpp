/*
 * Pins the JSON text of the reports and checks that strings and floats survive being read back.
 * Strings are compared with a fixed table first, then passed through JsonString and the small
 * decoder BytesOfJsonString, which must return the original bytes. Floats make the same round trip
 * through strtof. The report tests fill in a RunReport and compare the whole line, so key order,
 * spacing and number format are all part of what is checked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "JsonReport.h"
#include "Utf8.h"

namespace {

TEST(JsonReport, StringsAreEscaped) {
    // The text is a std::string because one case holds a zero byte: with its length of 9 given it
    // is kept whole, while a plain C string would end at "nul".
    const struct {
        std::string text;
        const char* json;
    } cases[] = {
        {"plain/dir/a.png", R"("plain/dir/a.png")"},
        {"quote\"back\\slash", R"("quote\"back\\slash")"},
        {"tab\tnew\nline\rcr", R"("tab\tnew\nline\rcr")"},
        {std::string("nul\0bell\a", 9), R"("nul\u0000bell\u0007")"},
        {"del\x7f", R"("del\u007f")"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82",
         "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82\""},
        // Bytes that are not UTF-8, one escape each: a lone continuation, a cut sequence,
        // an overlong '/', a surrogate, a byte never used, a Latin-1 name.
        {"a\x80z", R"("a\udc80z")"},
        {"cut\xe2\x82", R"("cut\udce2\udc82")"},
        {"\xc0\xaf", R"("\udcc0\udcaf")"},
        {"\xed\xa0\x80", R"("\udced\udca0\udc80")"},
        {"\xff", R"("\udcff")"},
        {"caf\xe9.png", R"("caf\udce9.png")"},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonString(c.text), c.json);
}

// The bytes a JSON string stands for, as a reader that maps U+DC80..U+DCFF back to bytes
// (Python's surrogateescape) gets them; ok is false when the text is not such a string of
// valid UTF-8 or holds an escape the writer does not make.
std::string BytesOfJsonString(const std::string& json, bool* ok) {
    // The two strings run in parallel: the position of an escape letter in the first is that of
    // its meaning in the second, so n at index 5 gives a newline. Setting ok to false first lets
    // each early return below report failure.
    static const std::string kNamed = "\"\\/bfnrt", kMeaning = "\"\\/\b\f\n\r\t";
    *ok = false;
    std::string bytes;
    if (json.size() < 2 || json.front() != '"' || json.back() != '"') return bytes;
    const size_t end = json.size() - 1;
    for (size_t i = 1; i < end;) {
        const unsigned char c = static_cast<unsigned char>(json[i]);
        if (c != '\\') {
            // The view is cut before the closing quote, so a sequence can never take that quote in
            // as one of its bytes. Raw control characters and bare quotes are refused, as JSON
            // requires them to be escaped.
            uint32_t codePoint = 0;
            const size_t length =
                Utf8Sequence(std::string_view(json).substr(0, end), i, &codePoint);
            if (c < 0x20 || c == '"' || length == 0) return bytes;
            bytes.append(json, i, length);
            i += length;
            continue;
        }
        // Catches a final quote that is itself escaped, so that the string never really closes.
        if (i + 1 >= end) return bytes;
        const char escape = json[i + 1];
        const size_t named = kNamed.find(escape);
        if (named != std::string::npos) {
            bytes += kMeaning[named];
            i += 2;
            continue;
        }
        if (escape != 'u' || i + 6 > end) return bytes;
        const unsigned long unit = std::strtoul(json.substr(i + 2, 4).c_str(), nullptr, 16);
        if (unit >= 0xdc80 && unit <= 0xdcff)
            bytes += static_cast<char>(unit - 0xdc00);
        else if (unit < 0x20 || unit == 0x7f)
            bytes += static_cast<char>(unit);
        else
            return bytes;
        i += 6;
    }
    *ok = true;
    return bytes;
}

TEST(JsonReport, AnyBytesReadBackExactly) {
    // The seed is fixed, so a failing text turns up again on the next run.
    std::mt19937 random(7);
    std::vector<std::string> texts = {std::string("\0", 1)};
    for (int b = 1; b < 256; ++b) texts.push_back(std::string(1, static_cast<char>(b)));
    // Random bytes, and random mixes of valid sequences and stray bytes.
    const char* pieces[] = {"a",        "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x99\x82", "\xe2\x82",
                            "\xf0\x9f", "\x80",     "\xff",         "\xed\xb2\x80",     "\"",
                            "\\",       "\n"};
    // Odd rounds use raw bytes, even rounds use the pieces. Neighbouring pieces can join up: e2 82
    // followed by 80 is valid UTF-8 and needs no escape. The piece ed b2 80 encodes the surrogate
    // U+DC80 and must be escaped byte by byte, or it would read back as the single byte 80.
    for (int n = 0; n < 2000; ++n) {
        std::string text;
        const int length = static_cast<int>(random() % 12);
        for (int k = 0; k < length; ++k) {
            if (n % 2)
                text += static_cast<char>(random() & 0xff);
            else
                text += pieces[random() % std::size(pieces)];
        }
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        const std::string json = JsonString(text);
        bool ok = false;
        EXPECT_EQ(BytesOfJsonString(json, &ok), text) << json;
        EXPECT_TRUE(ok) << json;
    }
}

TEST(JsonReport, FloatsReadBackToTheSameFloat) {
    std::mt19937 random(20240601);
    for (int i = 0; i < 10000; ++i) {
        // Random bit patterns reach tiny, huge and negative values alike. Infinities and NaNs are
        // skipped here, since they have no JSON number and are checked as null below.
        uint32_t bits = static_cast<uint32_t>(random());
        float value;
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value)) continue;
        const std::string text = JsonFloat(value);
        EXPECT_EQ(std::strtof(text.c_str(), nullptr), value) << text;
    }
    // Nine significant digits are enough to tell any two floats apart, and 0.1f needs them; 12.5f
    // shows that no needless digits are added.
    EXPECT_EQ(JsonFloat(0.1f), "0.100000001");
    EXPECT_EQ(JsonFloat(12.5f), "12.5");
    EXPECT_EQ(JsonFloat(std::numeric_limits<float>::quiet_NaN()), "null");
    EXPECT_EQ(JsonFloat(std::numeric_limits<float>::infinity()), "null");
}

TEST(JsonReport, PyramidReportHasEveryFieldInOneLine) {
    RunReport report;
    report.input = "in/a.png";
    report.width = 64;
    report.height = 48;
    report.method = "watershed-pyramid";
    report.threshold = 20;
    report.seconds = 1.5;
    report.basins = 120;
    report.levels = 3;
    report.regionCounts = {120, 40, 9};
    report.maxDeviation = 12.25f;
    report.levelLimitReached = true;
    report.scale = 4.0f;
    report.regions = 17;
    report.output = "out.png";
    report.labels = "l.tif";
    report.levelImages = {"L/level-000.png", "L/level-001.png", "L/level-002.png"};
    // The level is never set above, so it is null even in a pyramid report. Seconds keep three
    // decimals, 1.5 becoming 1.500, while a scale of 4.0 is written as 4.
    EXPECT_EQ(FormatReport(report),
              R"({"input": "in/a.png", "width": 64, "height": 48, "method": "watershed-pyramid", )"
              R"("threshold": 20, "seconds": 1.500, "basins": 120, "levels": 3, )"
              R"("regionCounts": [120, 40, 9], "maxDeviation": 12.25, "levelLimitReached": true, )"
              R"("level": null, "scale": 4, )"
              R"("regions": 17, "output": "out.png", "labels": "l.tif", )"
              R"("levelImages": ["L/level-000.png", "L/level-001.png", "L/level-002.png"]})");
}

TEST(JsonReport, WatershedReportHasNullsAndEmptyLists) {
    RunReport report;
    report.input = "b.png";
    report.width = 2;
    report.height = 1;
    report.method = "watershed";
    report.threshold = 20;
    report.seconds = 0.004;
    report.basins = 2;
    report.regions = 2;
    report.output = "b-watershed.png";
    // Fields left unset still appear, as null, 0, false or an empty list, so both methods give the
    // same keys.
    EXPECT_EQ(FormatReport(report),
              R"({"input": "b.png", "width": 2, "height": 1, "method": "watershed", )"
              R"("threshold": 20, "seconds": 0.004, "basins": 2, "levels": 0, )"
              R"("regionCounts": [], "maxDeviation": null, "levelLimitReached": false, )"
              R"("level": null, "scale": null, )"
              R"("regions": 2, "output": "b-watershed.png", "labels": null, "levelImages": []})");
}

TEST(JsonReport, FailureNamesTheInput) {
    EXPECT_EQ(FormatFailure("x\".png", "cannot open: No such file or directory"),
              R"({"input": "x\".png", "error": "cannot open: No such file or directory"})");
}

}  // namespace
