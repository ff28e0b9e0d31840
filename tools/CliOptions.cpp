// Parsing of orlimo-segment's arguments: GNU-style short and long options, strict values.
#include "CliOptions.h"

#include <cerrno>
#include <climits>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "ImageSize.h"

namespace {

// Handed to CheckRequest at the end of ParseArguments. The five spellings have to stay the long
// names in kOptions with "--" in front, since those are the only forms the parser accepts.
constexpr RequestNames kCommandLineNames{"--level", "--scale", "--levels-dir", "--labels",
                                         "--regions"};

// One accepted option. takesValue decides whether ParseArguments uses up a value for it or refuses
// one attached to it.
struct OptionSpec {
    char shortName;  // 0: long form only
    const char* longName;
    bool takesValue;
};

constexpr OptionSpec kOptions[] = {
    {'o', "output", true}, {'t', "threshold", true}, {0, "level", true},
    {0, "scale", true},    {0, "levels-dir", true},  {0, "labels", true},
    {0, "regions", true},  {0, "json", false},       {'q', "quiet", false},
    {'h', "help", false},  {0, "version", false},    {0, "max-pixels", true},
    {0, "threads", true},
};

// Names match whole, so an abbreviation such as "--lev" is unknown. The returned pointer is into
// the static table and stays valid; null means no such option.
const OptionSpec* FindLong(const std::string& name) {
    for (const OptionSpec& spec : kOptions)
        if (name == spec.longName) return &spec;
    return nullptr;
}

// Entries with shortName 0 are passed over, so a long-only option can't be reached through a
// single dash.
const OptionSpec* FindShort(char name) {
    for (const OptionSpec& spec : kOptions)
        if (spec.shortName != 0 && spec.shortName == name) return &spec;
    return nullptr;
}

// Whole-string decimal integer: an optional '-' and digits, nothing else.
bool ParseInt(const std::string& text, long minimum, long maximum, int* value) {
    // first is the index where digits must start: 1 for "-5", 0 for "5". A lone "-" has size 1 and
    // first 1, so the next test refuses it, as it does empty text.
    const size_t first = (!text.empty() && text[0] == '-') ? 1 : 0;
    if (text.size() == first) return false;
    // strtol would skip leading blanks, take a '+' and stop quietly at trailing text, so " 5",
    // "+5" and "5x" have to be refused here.
    for (size_t i = first; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    // strtol reports a number too big for long only through errno, which it leaves alone on
    // success, so it is cleared first. The bounds must lie within int, because the result is cast
    // to int after this check; *value is untouched on failure.
    errno = 0;
    const long parsed = std::strtol(text.c_str(), nullptr, 10);
    if (errno != 0 || parsed < minimum || parsed > maximum) return false;
    *value = static_cast<int>(parsed);
    return true;
}

// Unlike ParseInt this takes whatever strtof reads, exponents included, as long as the whole text
// is used: "1e2" gives 100, "1.5x" fails because end stops at 'x'.
bool ParseFiniteFloat(const std::string& text, float* value) {
    // strtof skips leading blanks, so they are refused beforehand. Empty text needs its own test,
    // since end would then point at the terminator and look like a full match. The cast keeps
    // isspace defined for bytes above 127.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    errno = 0;
    char* end = nullptr;
    const float parsed = std::strtof(text.c_str(), &end);
    // "inf" and "nan" are valid to strtof and leave errno at 0; isfinite is what turns them away.
    if (errno != 0 || *end != '\0' || !std::isfinite(parsed)) return false;
    *value = parsed;
    return true;
}

// Starts from a fresh CliParse, so options gathered before the error are dropped and the caller
// sees only defaults with the message.
CliParse Failure(std::string message) {
    CliParse result;
    result.action = CliAction::UsageError;
    result.error = std::move(message);
    return result;
}

// Applies one option; returns an error message, empty on success.
std::string Apply(const OptionSpec& spec, const std::string& value, CliOptions* options,
                  CliAction* action) {
    const std::string name = std::string("--") + spec.longName;
    if (name == "--output") {
        if (value.empty()) return "--output needs a path";
        options->output = value;
    } else if (name == "--threshold") {
        if (!ParseInt(value, 0, kMaxThreshold, &options->threshold))
            return "--threshold must be an integer from 0 to 255, not '" + value + "'";
    } else if (name == "--level") {
        int level = 0;
        if (!ParseInt(value, 0, INT_MAX, &level))
            return "--level must be a level number (0 or more), not '" + value + "'";
        options->level = level;
    } else if (name == "--scale") {
        float scale = 0.0f;
        if (!ParseFiniteFloat(value, &scale))
            return "--scale must be a number, not '" + value + "'";
        options->scale = scale;
    } else if (name == "--levels-dir") {
        if (value.empty()) return "--levels-dir needs a folder";
        options->levelsDir = value;
    } else if (name == "--labels") {
        if (value.empty()) return "--labels needs a path";
        options->labels = value;
    } else if (name == "--regions") {
        if (value.empty()) return "--regions needs a path";
        options->regions = value;
    } else if (name == "--max-pixels") {
        int64_t limit = 0;
        if (!ParseMaxPixels(value, &limit))
            return "--max-pixels must be a whole number of pixels from 1 to 2147483647, not '" +
                   value + "'";
        options->maxPixels = limit;
    } else if (name == "--threads") {
        if (!ParseInt(value, 1, kMostRunThreads, &options->threads))
            return "--threads must be a whole number from 1 to " + std::to_string(kMostRunThreads) +
                   ", not '" + value + "'";
    } else if (name == "--json") {
        options->json = true;
    } else if (name == "--quiet") {
        options->quiet = true;
    } else if (name == "--help") {
        if (*action != CliAction::Help) *action = CliAction::Help;
    } else if (name == "--version") {
        if (*action != CliAction::Help) *action = CliAction::Version;
    }
    return {};
}

}  // namespace

// Goes through the arguments once, applying options as they come and collecting the rest, then
// reads the method and inputs from that rest. The first error ends the parse, even after --help:
// "--help --bogus" is a usage error.
CliParse ParseArguments(const std::vector<std::string>& args) {
    CliParse result;
    result.action = CliAction::Run;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and an empty argument count as positional, as does everything after "--". Any
        // other argument with a leading dash is an option, so a file named "-a.png" has to follow
        // "--" or be given as "./-a.png".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        const OptionSpec* spec = nullptr;
        std::string value;
        bool hasInlineValue = false;
        if (arg[1] == '-') {
            const size_t eq = arg.find('=');
            // For "--level=3" eq is 7, so the name is the 5 characters from index 2. Without '='
            // the count is npos and the name runs to the end. Only the first '=' splits:
            // "--output=a=b" has the value "a=b".
            const std::string name = arg.substr(2, eq == std::string::npos ? eq : eq - 2);
            spec = FindLong(name);
            if (spec == nullptr) return Failure("unknown option --" + name);
            if (eq != std::string::npos) {
                if (!spec->takesValue) return Failure("--" + name + " takes no value");
                value = arg.substr(eq + 1);
                // Kept apart from the value itself, because "--output=" has an empty inline value:
                // it must reach Apply and be refused there, not swallow the next argument.
                hasInlineValue = true;
            }
        } else {
            spec = FindShort(arg[1]);
            if (spec == nullptr) return Failure(std::string("unknown option -") + arg[1]);
            // The rest of a short option is its value: "-t20" gives "20", while "-t=20" gives
            // "=20", which ParseInt refuses. Flags can't be bundled, so "-qh" is an error.
            if (arg.size() > 2) {
                if (!spec->takesValue)
                    return Failure(std::string("-") + arg[1] + " takes no value");
                value = arg.substr(2);
                hasInlineValue = true;
            }
        }
        if (spec->takesValue && !hasInlineValue) {
            if (i + 1 >= args.size())
                return Failure(std::string("--") + spec->longName + " needs a value");
            // The next argument is taken whatever it looks like, so "--level -1" reaches the range
            // check as "-1" and "-o --" names a file "--". Advancing i keeps it from being parsed
            // again.
            value = args[++i];
        }
        std::string error = Apply(*spec, value, &result.options, &result.action);
        if (!error.empty()) return Failure(error);
    }
    // Returned before the positional checks, so that --help and --version work without a METHOD or
    // INPUT.
    if (result.action != CliAction::Run) return result;

    if (positional.empty())
        return Failure("missing METHOD (watershed, pyramid or watershed-pyramid)");
    if (!ParseSegmentationMethod(positional[0], &result.options.method))
        return Failure("unknown method '" + positional[0] +
                       "' (use watershed, pyramid or watershed-pyramid)");
    if (positional.size() < 2) return Failure("missing INPUT image");
    // The first positional is the method and the others are inputs in the order given, which is
    // also the order main runs them.
    result.options.inputs.assign(positional.begin() + 1, positional.end());
    // Done last, when the method, inputs and every option are known, so the outcome doesn't depend
    // on where options stood.
    std::string error = CheckRequest(result.options, kCommandLineNames);
    if (!error.empty()) return Failure(error);
    return result;
}

std::string UsageText() {
    return "Usage: orlimo-segment [options] METHOD INPUT...\n"
           "Segments colour images as the Orlimo window does, without a display.\n"
           "\n"
           "METHOD is watershed, pyramid or watershed-pyramid. INPUT is an image file in\n"
           "one of these formats: PNG, JPEG, TIFF, GIF, WebP, BMP, PNM (PBM, PGM, PPM),\n"
           "PAM, PCX, TGA, ICO, CUR, ANI or XPM.\n"
           "\n"
           "Options:\n"
           "  -o, --output PATH    image to write (format from the extension); with several\n"
           "                       inputs, or when PATH is a folder, NAME.png in that folder.\n"
           "                       Default: NAME-METHOD.png beside each input\n"
           "  -t, --threshold T    colour threshold of the pyramids, 0 to 255 (default 20)\n"
           "      --level K        write pyramid level K instead of the last level\n"
           "      --scale S        write the scale cut at S instead of the last level\n"
           "      --levels-dir DIR\n"
           "                       also write every rendered level as DIR/level-KKK.png\n"
           "      --labels PATH    also write the label map of the written image: 16-bit\n"
           "                       grey PNG, or 32-bit grey TIFF when PATH ends in .tif/.tiff\n"
           "      --regions PATH.csv\n"
           "                       also write the table of the written image's regions: size,\n"
           "                       bounding box, centroid, mean and shown colour, level\n"
           "      --max-pixels N   refuse images of more than N pixels before decoding them\n"
           "                       (default: ORLIMO_MAX_PIXELS, or 300000000)\n"
           "      --threads N      the most threads a segmentation uses (default: one per\n"
           "                       processor the tool may run on, up to 8); give 1 when as\n"
           "                       many tools run at once as there are processors\n"
           "      --json           one JSON object per input on standard output\n"
           "  -q, --quiet          print nothing but errors (and the --json records)\n"
           "  -h, --help           show this help\n"
           "      --version        show the version\n"
           "\n"
           "Exit status: 0 all inputs done, 1 a segmentation failed, 2 bad usage or an\n"
           "unreadable input or unwritable output.\n";
}
