// The command line of orlimo-segment turned into one plain record, with no side effects,
// so that every rule about it can be checked without running anything.
#pragma once

#include <string>
#include <vector>

#include "RunRequest.h"

// The run's request, and what only the command line says: how results are printed.
struct CliOptions : RunRequest {
    bool json = false;
    bool quiet = false;
};

enum class CliAction { Run, Help, Version, UsageError };

struct CliParse {
    CliAction action = CliAction::UsageError;
    CliOptions options;
    std::string error;  // set for UsageError: one line, without the program name
};

// args excludes the program name. Options may stand anywhere; "--" ends them.
CliParse ParseArguments(const std::vector<std::string>& args);

std::string UsageText();
