// Test entry for the window tests: starts the toolkit with the program's own application
// object, without its event loop, and runs the tests inside it.
#include <cstdio>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>

#include "App.h"
#include "ToolkitDefaults.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Test discovery only lists names and must work without a display.
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

    SetToolkitDefaults();
    wxApp::SetInstance(new MyApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "window tests: no display\n");
        return 1;
    }
    wxInitAllImageHandlers();
    const int status = RUN_ALL_TESTS();
    wxEntryCleanup();
    return status;
}
