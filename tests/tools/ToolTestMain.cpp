// Test entry for the command-line tool: no display, as a user on a server runs it. The
// toolkit's handlers only make and read test pictures; the tool itself does not use them.
#include <gtest/gtest.h>

#include <cstdlib>

#include <wx/image.h>
#include <wx/init.h>

#include "ImageFiles.h"

int main(int argc, char** argv) {
    // Children started by the tests inherit this environment.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    wxInitializer toolkit;
    if (!toolkit.IsOk()) return 1;
    wxInitAllImageHandlers();
    if (!InitImageFiles().empty()) return 1;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
