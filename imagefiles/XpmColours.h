// Colour names of the X11 colour database, as XPM files use them.
#pragma once

#include <cstddef>
#include <cstdint>

// The RGB of a name compared without letter case or spaces ("Light Grey" is "lightgrey");
// grey0 to grey100 (or gray) included. False for a name that is not known.
bool LookUpColourName(const char* name, size_t length, uint8_t rgb[3]);
