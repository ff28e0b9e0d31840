/*
 * Checks how ParseArguments turns a list of words into an action with either options or an error
 * text, and which formats UsageText names. Most tests write the command line as one string, cut it
 * with Split and hand over the words, without a program name in front. Tests of a longer valid
 * line first assert that the action is Run and print the parser's error if it is not, because the
 * options are only worth comparing after a successful parse. The tests share no state.
 */
#include <gtest/gtest.h>

#include "CliOptions.h"

namespace {

// Cuts at single spaces and knows no quoting, so a word that holds a space has to be passed to
// ParseArguments as a list instead. Two spaces in a row would give an empty word. An empty line
// gives no words at all, which the "missing METHOD" case relies on.
std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        const size_t end = line.find(' ', at);
        // Without a further space, end is npos and serves as the length, so substr takes the rest.
        // For "a b" the first pass takes 1 character from 0, the second everything from 2.
        words.push_back(line.substr(at, end == std::string::npos ? end : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return words;
}

TEST(CliOptions, DefaultsAreTheWindowsStartValues) {
    const CliParse parse = ParseArguments({"pyramid", "a.png"});
    ASSERT_EQ(parse.action, CliAction::Run) << parse.error;
    const CliOptions& o = parse.options;
    EXPECT_EQ(o.method, SegmentationMethod::Pyramid);
    EXPECT_EQ(o.inputs, std::vector<std::string>{"a.png"});
    EXPECT_EQ(o.threshold, 20);
    EXPECT_TRUE(o.output.empty());
    // Level and scale are optionals, which keeps "not given" apart from every number a user can
    // give.
    EXPECT_FALSE(o.level.has_value());
    EXPECT_FALSE(o.scale.has_value());
    EXPECT_TRUE(o.levelsDir.empty());
    EXPECT_TRUE(o.labels.empty());
    EXPECT_FALSE(o.json);
    EXPECT_FALSE(o.quiet);
    EXPECT_EQ(o.threads, 0);  // one per processor
}

TEST(CliOptions, ShortLongAndInlineFormsMeanTheSame) {
    // The same request in four spellings: short options, long ones, values joined by "=", and
    // values attached to the letter. Options also move before, between and after the method and
    // the inputs, while the inputs must keep their order.
    for (const char* line :
         {"-o out.jpg -t 7 --json -q watershed-pyramid x.png y.png",
          "--output out.jpg --threshold 7 --json --quiet watershed-pyramid x.png y.png",
          "--output=out.jpg --threshold=7 watershed-pyramid --json x.png -q y.png",
          "-oout.jpg -t7 watershed-pyramid x.png y.png --quiet --json"}) {
        SCOPED_TRACE(line);
        const CliParse parse = ParseArguments(Split(line));
        ASSERT_EQ(parse.action, CliAction::Run) << parse.error;
        EXPECT_EQ(parse.options.method, SegmentationMethod::WatershedPyramid);
        EXPECT_EQ(parse.options.output, "out.jpg");
        EXPECT_EQ(parse.options.threshold, 7);
        EXPECT_TRUE(parse.options.json);
        EXPECT_TRUE(parse.options.quiet);
        EXPECT_EQ(parse.options.inputs, (std::vector<std::string>{"x.png", "y.png"}));
    }
}

TEST(CliOptions, PyramidSelectionsAndFiles) {
    CliParse parse =
        ParseArguments(Split("pyramid --level 3 --levels-dir L --labels m.TIFF a.png"));
    ASSERT_EQ(parse.action, CliAction::Run) << parse.error;
    EXPECT_EQ(parse.options.level, 3);
    EXPECT_EQ(parse.options.levelsDir, "L");
    EXPECT_EQ(parse.options.labels, "m.TIFF");

    parse = ParseArguments(Split("watershed-pyramid --scale -2.5e1 a.png"));
    ASSERT_EQ(parse.action, CliAction::Run) << parse.error;
    // The word after --scale is taken as its value even though it begins with a dash. -2.5e1 is
    // -25, which a float holds exactly, so comparing with == is sound.
    EXPECT_EQ(parse.options.scale, -25.0f);

    parse = ParseArguments(Split("pyramid --scale 0.1 a.png"));
    EXPECT_EQ(parse.options.scale, 0.1f);  // the float nearest to 0.1, as strtof reads it
}

TEST(CliOptions, DoubleDashEndsOptions) {
    // Everything after "--" is an input, even a word that is otherwise an option: "--json" lands
    // among the file names and the json flag stays false.
    const CliParse parse = ParseArguments({"watershed", "--", "-odd.png", "--json"});
    ASSERT_EQ(parse.action, CliAction::Run) << parse.error;
    EXPECT_EQ(parse.options.inputs, (std::vector<std::string>{"-odd.png", "--json"}));
    EXPECT_FALSE(parse.options.json);
}

TEST(CliOptions, HelpAndVersionNeedNoMethod) {
    EXPECT_EQ(ParseArguments({"-h"}).action, CliAction::Help);
    EXPECT_EQ(ParseArguments({"--version"}).action, CliAction::Version);
    // Help wins over version although it comes second, and in the next check over a complete run
    // as well.
    EXPECT_EQ(ParseArguments({"--version", "--help"}).action, CliAction::Help);
    EXPECT_EQ(ParseArguments({"pyramid", "a.png", "--help"}).action, CliAction::Help);
}

// The last accepted values on each side; 256, 0 threads and 1025 threads are among the usage
// errors below. Each value here differs from its default (20 and 0), so a match shows that the
// word was really read.
TEST(CliOptions, ThresholdAndThreadBoundsAreInclusive) {
    EXPECT_EQ(ParseArguments(Split("pyramid -t 0 a.png")).options.threshold, 0);
    EXPECT_EQ(ParseArguments(Split("pyramid -t 255 a.png")).options.threshold, 255);
    EXPECT_EQ(ParseArguments(Split("pyramid --threads 1 a.png")).options.threads, 1);
    EXPECT_EQ(ParseArguments(Split("pyramid --threads=1024 a.png")).options.threads, 1024);
}

TEST(CliOptions, UsageErrorsSayWhatIsWrong) {
    struct Case {
        const char* line;
        const char* message;  // a part of the error
    };
    // Messages are matched in part, so several cases give only the option's name and the start of
    // the complaint. In "-t -1" the -1 counts as the value and fails on its range, not as an
    // unknown option. 1e99 is a well-formed number but lies beyond the largest float, about
    // 3.4e38. In "-qx" the x is refused as a value for -q, not read as a second flag.
    const Case cases[] = {
        {"", "missing METHOD"},
        {"pyramid", "missing INPUT"},
        {"segment a.png", "unknown method 'segment'"},
        {"pyramid -x a.png", "unknown option -x"},
        {"pyramid --colour 3 a.png", "unknown option --colour"},
        {"pyramid a.png -t", "--threshold needs a value"},
        {"pyramid -t 256 a.png", "--threshold must be an integer from 0 to 255"},
        {"pyramid -t -1 a.png", "--threshold must be"},
        {"pyramid -t 2x a.png", "--threshold must be"},
        {"pyramid -t +3 a.png", "--threshold must be"},
        {"pyramid --level -1 a.png", "--level must be"},
        {"pyramid --level 1.5 a.png", "--level must be"},
        {"pyramid --scale abc a.png", "--scale must be a number"},
        {"pyramid --scale nan a.png", "--scale must be a number"},
        {"pyramid --scale 1e99 a.png", "--scale must be a number"},
        {"pyramid --level 2 --scale 3 a.png", "--level and --scale exclude each other"},
        {"watershed --level 2 a.png", "--level applies to the pyramid methods only"},
        {"watershed --scale 2 a.png", "--scale applies to the pyramid methods only"},
        {"watershed --levels-dir d a.png", "--levels-dir applies to the pyramid methods only"},
        {"pyramid --labels m.jpg a.png", "--labels must name a .png, .tif or .tiff file"},
        {"pyramid --labels m.png a.png b.png", "--labels takes a single input"},
        {"pyramid --levels-dir d a.png b.png", "--levels-dir takes a single input"},
        {"pyramid --json=1 a.png", "--json takes no value"},
        {"pyramid -qx a.png", "-q takes no value"},
        {"pyramid --threads 0 a.png", "--threads must be a whole number from 1 to 1024"},
        {"pyramid --threads 1025 a.png", "--threads must be"},
        {"pyramid --threads two a.png", "--threads must be"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const CliParse parse = ParseArguments(Split(c.line));
        EXPECT_EQ(parse.action, CliAction::UsageError);
        EXPECT_NE(parse.error.find(c.message), std::string::npos) << parse.error;
        EXPECT_EQ(parse.error.find('\n'), std::string::npos) << "one line";
    }
}

// The help names the formats the image-file module reads, no more and no fewer.
TEST(CliOptions, UsageNamesExactlyTheFormatsRead) {
    const std::string usage = UsageText();
    const size_t input = usage.find("INPUT is ");
    ASSERT_NE(input, std::string::npos);
    // The list starts after the 9 characters of "INPUT is " and ends at the next blank line, so
    // capitals elsewhere in the help do not count.
    const size_t from = input + 9, to = usage.find("\n\n", from);
    std::string list = usage.substr(from, to - from);
    for (const char* format : {"PNG", "JPEG", "TIFF", "GIF", "WebP", "BMP", "PNM", "PAM", "PCX",
                               "TGA", "ICO", "CUR", "ANI", "XPM"}) {
        const size_t at = list.find(format);
        ASSERT_NE(at, std::string::npos) << format;
        // Found names are cut out so that the leftover text can be searched for formats nobody
        // expected.
        list.erase(at, std::string(format).size());
    }
    // These three are the members of the PNM family, so naming them adds no format.
    for (const char* other : {"PBM", "PGM", "PPM"}) list.erase(list.find(other), 3);
    // Format names are recognised by their capitals, so the wording around them in this paragraph
    // has to stay in lower case.
    for (const char c : list) EXPECT_FALSE(c >= 'A' && c <= 'Z') << "another format in " << list;
    // An ellipsis would leave the list open, and then it would no longer be exact.
    EXPECT_EQ(list.find("..."), std::string::npos);
}

}  // namespace
