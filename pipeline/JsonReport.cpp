// JSON by hand: the record is flat and small, and a library would be the tool's largest part.
#include "JsonReport.h"

#include "Utf8.h"

#include <cmath>
#include <cstdio>

namespace {

// Turns one run's record, or a failed run's message, into a single line of JSON. FormatReport and
// FormatFailure each fill an ObjectWriter, one field at a time, and return its finished text.
// Values reach the writer as ready JSON, made by Number, Seconds, JsonFloat or JsonString, with
// OrNull putting null for an empty optional. All text passes through JsonString, which keeps
// quotes, line breaks and broken UTF-8 from spoiling the line.
std::string Number(int64_t value) { return std::to_string(value); }

std::string Seconds(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// Joins fields in call order; first_ picks the opening brace or a comma. Field quotes the name but
// takes the value as it is, so a plain string must go through JsonString first.
class ObjectWriter {
public:
    void Field(const char* name, const std::string& jsonValue) {
        text_ += first_ ? "{" : ", ";
        first_ = false;
        text_ += JsonString(name);
        text_ += ": ";
        text_ += jsonValue;
    }
    // Without fields the opening brace was never stored, so it is added here and the result is {}.
    std::string Finish() { return (first_ ? "{" : text_) + "}"; }

private:
    std::string text_;
    bool first_ = true;
};

template <typename T, typename F>
std::string OrNull(const std::optional<T>& value, F format) {
    return value ? format(*value) : std::string("null");
}

}  // namespace

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        // Unsigned, since a byte such as 0xE9 could otherwise be negative and pass the test for
        // control characters.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"':
                out += "\\\"";
                ++i;
                continue;
            case '\\':
                out += "\\\\";
                ++i;
                continue;
            case '\b':
                out += "\\b";
                ++i;
                continue;
            case '\f':
                out += "\\f";
                ++i;
                continue;
            case '\n':
                out += "\\n";
                ++i;
                continue;
            case '\r':
                out += "\\r";
                ++i;
                continue;
            case '\t':
                out += "\\t";
                ++i;
                continue;
            default: break;
        }
        if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
            ++i;
            continue;
        }
        uint32_t codePoint = 0;
        const size_t length = Utf8Sequence(text, i, &codePoint);
        if (length == 0) {
            // U+DC80..U+DCFF stand for the bytes 0x80..0xFF (never valid alone), as Python's
            // surrogateescape reads them: os.fsencode gives the file name back.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\udc%02x", c);
            out += escaped;
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    out += "\"";
    return out;
}

std::string JsonFloat(float value) {
    if (!std::isfinite(value)) return "null";
    char text[64];
    // Nine significant digits tell any two floats apart: 0.1f is written as 0.100000001.
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

std::string FormatReport(const RunReport& report) {
    ObjectWriter object;
    object.Field("input", JsonString(report.input));
    object.Field("width", Number(report.width));
    object.Field("height", Number(report.height));
    object.Field("method", JsonString(report.method));
    object.Field("threshold", Number(report.threshold));
    object.Field("seconds", Seconds(report.seconds));
    object.Field("basins", OrNull(report.basins, [](int v) { return Number(v); }));
    object.Field("levels", Number(report.levels));
    std::string counts = "[";
    // Counts 3 and 2 give [3, 2]; an empty list gives [].
    for (size_t k = 0; k < report.regionCounts.size(); ++k)
        counts += (k ? ", " : "") + Number(report.regionCounts[k]);
    object.Field("regionCounts", counts + "]");
    object.Field("maxDeviation", OrNull(report.maxDeviation, JsonFloat));
    object.Field("levelLimitReached", report.levelLimitReached ? "true" : "false");
    object.Field("level", OrNull(report.level, [](int v) { return Number(v); }));
    object.Field("scale", OrNull(report.scale, JsonFloat));
    object.Field("regions", Number(report.regions));
    object.Field("output", JsonString(report.output));
    object.Field("labels",
                 OrNull(report.labels, [](const std::string& s) { return JsonString(s); }));
    std::string images = "[";
    for (size_t k = 0; k < report.levelImages.size(); ++k)
        images += (k ? ", " : "") + JsonString(report.levelImages[k]);
    object.Field("levelImages", images + "]");
    return object.Finish();
}

// The error key marks a failure, as FormatReport writes no such key.
std::string FormatFailure(const std::string& input, const std::string& error) {
    ObjectWriter object;
    object.Field("input", JsonString(input));
    object.Field("error", JsonString(error));
    return object.Finish();
}
