// Parsing of the window program's arguments: at most one image and the two informational
// options; the toolkit's own options are not offered.
#include "CommandLine.h"

#include <cstdint>

#include "Utf8.h"

namespace {

// The window opens files by their UTF-8 names, as its file dialog gives them.
bool IsUtf8(const std::string& text) {
    // An empty text passes, as the loop never starts; ParseStartCommand turns an empty name away
    // before it asks.
    uint32_t codePoint = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t length = Utf8Sequence(text, i, &codePoint);
        // A zero length marks a malformed sequence. Without this return, i would stop moving and
        // the loop would not end.
        if (length == 0) return false;
        i += length;
    }
    return true;
}

// Builds a fresh record, so a file or action parsed before the error is not carried along.
StartCommand Refused(const std::string& error) {
    StartCommand command;
    command.action = StartAction::UsageError;
    command.error = error;
    return command;
}

}  // namespace

// One pass from left to right. An error returns at once and so outranks an earlier --help, while a
// file and an option may both be set: "a.png --help" gives Help with file "a.png".
StartCommand ParseStartCommand(const std::vector<std::string>& args) {
    StartCommand command;
    command.action = StartAction::Run;
    bool optionsEnded = false;
    bool haveFile = false;
    for (const std::string& arg : args) {
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        // A lone "-" has size 1 and is taken as a file name. After "--" this test is off, so
        // "-x.png", "--help" or a second "--" are names too.
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            // The first informational option wins, as long as the rest is valid.
            if (arg == "-h" || arg == "--help") {
                if (command.action == StartAction::Run) command.action = StartAction::Help;
            } else if (arg == "--version") {
                // Takes effect only while the action is still Run: "--help --version" stays Help,
                // and "--version --help" stays Version.
                if (command.action == StartAction::Run) command.action = StartAction::Version;
            } else {
                return Refused("unknown option '" + arg + "'");
            }
            continue;
        }
        if (arg.empty()) return Refused("empty FILE name");
        // Counts names, not distinct files: the same name given twice is refused as well.
        if (haveFile) return Refused("only one FILE can be opened at start");
        if (!IsUtf8(arg)) return Refused("FILE name is not valid UTF-8");
        command.file = arg;
        haveFile = true;
    }
    return command;
}

std::string StartUsageLine() { return "Usage: orlimo [--help] [--version] [FILE]\n"; }

std::string StartUsageText() {
    return "Usage: orlimo [FILE]\n"
           "Opens the Orlimo window for colour image segmentation by watershed and irregular\n"
           "pyramid, and opens FILE in it when one is given.\n"
           "\n"
           "FILE is an image in one of these formats: PNG, JPEG, TIFF, GIF, WebP, BMP, PNM\n"
           "(PBM, PGM, PPM), PAM, PCX, TGA, ICO, CUR, ANI or XPM. A FILE that begins with\n"
           "'-' follows \"--\". The segmentations, the colour threshold and saving are in\n"
           "the window's File menu and tool bar.\n"
           "\n"
           "Options:\n"
           "  -h, --help     show this help\n"
           "      --version  show the version\n"
           "\n"
           "Exit status: 0 the window was closed, 1 no graphical display, 2 bad usage.\n";
}

// ORLIMO_VERSION has to be a quoted string macro, because it is joined to the literals beside it
// when compiled.
std::string StartVersionText() { return "orlimo (Orlimo " ORLIMO_VERSION ")\n"; }
