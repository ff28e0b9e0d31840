// The window program's command line turned into one plain record before the toolkit starts,
// so that --help, --version and bad usage work without a display.
#pragma once

#include <string>
#include <vector>

enum class StartAction { Run, Help, Version, UsageError };

struct StartCommand {
    StartAction action = StartAction::UsageError;
    std::string file;   // for Run: the image to open at start; empty: none
    std::string error;  // for UsageError: one line, without the program name
};

// args excludes the program name. "--" ends the options, so a FILE may begin with '-'.
StartCommand ParseStartCommand(const std::vector<std::string>& args);

// The text of --help, and the one line printed after a usage error.
std::string StartUsageText();
std::string StartUsageLine();
// "orlimo (Orlimo X.Y)", as --version prints it.
std::string StartVersionText();
