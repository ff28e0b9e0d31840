// Test entry for the command-line tool: no display, as a user on a server runs it, and the
// toolkit initialised the way the tool does it.
#include <gtest/gtest.h>

#include <cstdlib>

#include <wx/init.h>

#include "ImageFiles.h"

int main(int argc, char** argv) {
    // Children started by the tests inherit this environment.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    wxInitializer toolkit;
    if (!toolkit.IsOk()) return 1;
    InitImageHandlers();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
