/*
 * Pins the exact text of the JSON output: escaped strings, floats, the report of a finished run
 * and the line for a failed input. Whole strings are compared, so field order, spacing and
 * decimals are part of the contract, and a change to any of them must be made here as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "JsonReport.h"

namespace {

TEST(JsonReport, StringsAreEscaped) {
    const struct {
        // A std::string rather than a char pointer, because one case contains a zero byte and
        // needs its length of 9.
        std::string text;
        const char* json;
    } cases[] = {
        {"plain/dir/a.png", R"("plain/dir/a.png")"},
        {"quote\"back\\slash", R"("quote\"back\\slash")"},
        {"tab\tnew\nline\rcr", R"("tab\tnew\nline\rcr")"},
        {std::string("nul\0bell\a", 9), R"("nul\u0000bell\u0007")"},
        {"del\x7f", R"("del\u007f")"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82\""},
        // Bytes that are not UTF-8: a lone continuation, a cut sequence, an overlong '/',
        // a surrogate.
        {"a\x80z", R"("a\ufffdz")"},
        {"cut\xe2\x82", R"("cut\ufffd\ufffd")"},
        {"\xc0\xaf", R"("\ufffd\ufffd")"},
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonString(c.text), c.json);
}

TEST(JsonReport, FloatsReadBackToTheSameFloat) {
    std::mt19937 random(20240601);
    for (int i = 0; i < 10000; ++i) {
        // Random bit patterns reach tiny, huge and negative values alike, which random numbers
        // from a plain range would hardly do.
        uint32_t bits = static_cast<uint32_t>(random());
        float value;
        std::memcpy(&value, &bits, sizeof value);
        // JSON has no NaN or infinity; both are written as null, checked after the loop, and
        // cannot be read back.
        if (!std::isfinite(value)) continue;
        const std::string text = JsonFloat(value);
        EXPECT_EQ(std::strtof(text.c_str(), nullptr), value) << text;
    }
    // Nine significant digits are enough to tell any two floats apart, hence the trailing 1; 12.5
    // shows that no zeros are added.
    EXPECT_EQ(JsonFloat(0.1f), "0.100000001");
    EXPECT_EQ(JsonFloat(12.5f), "12.5");
    EXPECT_EQ(JsonFloat(std::numeric_limits<float>::quiet_NaN()), "null");
    EXPECT_EQ(JsonFloat(std::numeric_limits<float>::infinity()), "null");
}

TEST(JsonReport, PyramidReportHasEveryFieldInOneLine) {
    // The level is left unset, so it appears as null beside a scale that is set. Seconds get three
    // decimals, 1.500, while the float scale 4.0 is written as 4.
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
    EXPECT_EQ(FormatReport(report),
              R"({"input": "in/a.png", "width": 64, "height": 48, "method": "watershed-pyramid", )"
              R"("threshold": 20, "seconds": 1.500, "basins": 120, "levels": 3, )"
              R"("regionCounts": [120, 40, 9], "maxDeviation": 12.25, "levelLimitReached": true, )"
              R"("level": null, "scale": 4, )"
              R"("regions": 17, "output": "out.png", "labels": "l.tif", )"
              R"("levelImages": ["L/level-000.png", "L/level-001.png", "L/level-002.png"]})");
}

TEST(JsonReport, WatershedReportHasNullsAndEmptyLists) {
    // Fields not set here still appear: levels as 0, lists as [], and the deviation, level, scale
    // and labels as null, so a reader finds the same keys for each method.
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
    EXPECT_EQ(FormatReport(report),
              R"({"input": "b.png", "width": 2, "height": 1, "method": "watershed", )"
              R"("threshold": 20, "seconds": 0.004, "basins": 2, "levels": 0, )"
              R"("regionCounts": [], "maxDeviation": null, "levelLimitReached": false, )"
              R"("level": null, "scale": null, )"
              R"("regions": 2, "output": "b-watershed.png", "labels": null, "levelImages": []})");
}

TEST(JsonReport, FailureNamesTheInput) {
    // The quote in the file name must be escaped here too, or the line would not be valid JSON.
    EXPECT_EQ(FormatFailure("x\".png", "cannot open: No such file or directory"),
              R"({"input": "x\".png", "error": "cannot open: No such file or directory"})");
}

}  // namespace
