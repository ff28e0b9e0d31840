// Program entry: starts the toolkit ourselves so that a missing display is reported in one
// plain line instead of the toolkit's own start-up failure.
#include <cstdio>

#include <malloc.h>
#include <wx/init.h>
#include <wx/log.h>

#include "App.h"
#include "ToolkitDefaults.h"

wxIMPLEMENT_APP_NO_MAIN(MyApp);

namespace {

// Allocations below this come from the heap (the allocator's largest threshold).
constexpr int kKeptAllocationBytes = 32 << 20;
// Freed heap memory up to this stays with the process for the next run.
constexpr int kKeptHeapBytes = 1 << 30;

}  // namespace

int main(int argc, char** argv)
{
    // A segmentation allocates and frees a few hundred megabytes in arrays of a few
    // megabytes; keeping them in the heap lets the next run reuse pages that are already
    // mapped instead of faulting fresh ones in (several times faster on repeated runs).
    mallopt(M_MMAP_THRESHOLD, kKeptAllocationBytes);
    mallopt(M_TRIM_THRESHOLD, kKeptHeapBytes);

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
