// Program entry: starts the toolkit ourselves so that a missing display is reported in one
// plain line instead of the toolkit's own start-up failure.
#include <cstdio>

#include <wx/init.h>
#include <wx/log.h>

#include "App.h"
#include "HeapPolicy.h"
#include "ToolkitDefaults.h"

wxIMPLEMENT_APP_NO_MAIN(MyApp);

int main(int argc, char** argv)
{
    SetHeapPolicy();

    SetToolkitDefaults();
    bool started;
    {
        wxLogNull quiet;  // the toolkit's own message would be timestamped and vague
        started = wxEntryStart(argc, argv);
    }
    if (!started) {
        std::fprintf(stderr,
                     "orlimo: no graphical display available (is DISPLAY set to a running X "
                     "server?)\n");
        return 1;
    }
    int status = 1;
    if (wxTheApp->CallOnInit()) {
        status = wxTheApp->OnRun();
        wxTheApp->OnExit();
    }
    wxEntryCleanup();
    return status;
}
