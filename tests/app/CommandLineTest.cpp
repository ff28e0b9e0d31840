// The window program's command line: at most one image, --help and --version, and every
// other argument refused before the toolkit starts.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CommandLine.h"

namespace {

// Pins down how options and names mix. After "--" everything is a name, so "--help" there is a
// file, while a trailing "--" adds nothing. Of two informational options the first one decides the
// action, and a file given beside one is still reported.
TEST(StartCommand, AcceptedCommandLines) {
    const struct {
        std::vector<std::string> args;
        StartAction action;
        const char* file;
    } cases[] = {
        {{}, StartAction::Run, ""},
        {{"photo.png"}, StartAction::Run, "photo.png"},
        {{"/abs/dir/a b.tif"}, StartAction::Run, "/abs/dir/a b.tif"},
        {{"-"}, StartAction::Run, "-"},  // a name, not an option
        {{"--", "-leading-dash.png"}, StartAction::Run, "-leading-dash.png"},
        {{"--", "--help"}, StartAction::Run, "--help"},
        {{"photo.png", "--"}, StartAction::Run, "photo.png"},
        {{"\xc3\xa9t\xc3\xa9.png"}, StartAction::Run, "\xc3\xa9t\xc3\xa9.png"},
        {{"--help"}, StartAction::Help, ""},
        {{"-h"}, StartAction::Help, ""},
        {{"photo.png", "--help"}, StartAction::Help, "photo.png"},
        {{"--version"}, StartAction::Version, ""},
        {{"--version", "--help"}, StartAction::Version, ""},
        {{"--help", "--version"}, StartAction::Help, ""},
    };
    for (const auto& c : cases) {
        std::string line;
        // Brackets keep the argument boundaries visible in a failure message: the single name
        // "/abs/dir/a b.tif" prints as one bracket pair, and an empty argument as [].
        for (const std::string& arg : c.args) line += "[" + arg + "]";
        SCOPED_TRACE(line);
        const StartCommand command = ParseStartCommand(c.args);
        // The parser's error text is attached, so an unexpected refusal shows its reason.
        EXPECT_EQ(command.action, c.action) << command.error;
        EXPECT_EQ(command.file, c.file);
        EXPECT_TRUE(command.error.empty());
    }
}

// Each refusal is compared by its whole text, including the quoted option. "--helpme" shows that
// an option must match exactly and not just begin like a known one, and the byte \xff can never
// occur in valid UTF-8.
TEST(StartCommand, RefusedCommandLinesSayWhy) {
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"-x"}, "unknown option '-x'"},
        {{"--display=:1"}, "unknown option '--display=:1'"},
        {{"--helpme"}, "unknown option '--helpme'"},
        {{"a.png", "b.png"}, "only one FILE can be opened at start"},
        {{"--", "a.png", "b.png"}, "only one FILE can be opened at start"},
        {{""}, "empty FILE name"},
        {{"bad\xff.png"}, "FILE name is not valid UTF-8"},
        // An informational option does not hide a mistake elsewhere on the line.
        {{"--help", "-x"}, "unknown option '-x'"},
        {{"--version", "a.png", "b.png"}, "only one FILE can be opened at start"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& arg : c.args) line += "[" + arg + "]";
        SCOPED_TRACE(line);
        const StartCommand command = ParseStartCommand(c.args);
        EXPECT_EQ(command.action, StartAction::UsageError);
        EXPECT_EQ(command.error, c.error);
    }
}

TEST(StartCommand, HelpNamesTheUsageTheOptionsAndTheVersion) {
    const std::string help = StartUsageText();
    // rfind with position 0 can match only at the very start, so a result of 0 means the text
    // begins with this usage line.
    EXPECT_EQ(help.rfind("Usage: orlimo [FILE]\n", 0), 0u) << help;
    for (const char* option : {"-h, --help", "--version"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    EXPECT_EQ(StartUsageLine().rfind("Usage: orlimo ", 0), 0u);
    // The version macro must expand to a string literal, since it is joined to its neighbours at
    // compile time. A value of "1.2" would make the text end in "1.2)" and a newline.
    EXPECT_EQ(StartVersionText(), "orlimo (Orlimo " ORLIMO_VERSION ")\n");
}

}  // namespace
