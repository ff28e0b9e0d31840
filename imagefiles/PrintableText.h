// Text from outside (file names, library messages) made safe for one line on a terminal.
#pragma once

#include <string>
#include <string_view>

// Valid UTF-8 stays as it is; control characters (C0, DEL, C1), a backslash and bytes that
// are not UTF-8 become \n, \t, \\ or \xHH, so the result is one printable line.
std::string PrintableText(std::string_view text);
