// Test entry for the command-line tool: no display, as a user on a server runs it. The test
// pictures are written and read with the project's own image files.
#include <gtest/gtest.h>

#include <cstdlib>

#include "ImageFiles.h"

int main(int argc, char** argv) {
    // Children started by the tests inherit this environment.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    if (!InitImageFiles().empty()) return 1;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
