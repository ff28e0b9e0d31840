// Program entry: reads the command line, then starts the toolkit ourselves so that a missing
// display is reported in one plain line instead of the toolkit's own start-up failure.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <wx/init.h>
#include <wx/log.h>

#include "App.h"
#include "CommandLine.h"
#include "HeapPolicy.h"
#include "ImageOpening.h"
#include "PrintableText.h"
#include "ToolkitDefaults.h"

wxIMPLEMENT_APP_NO_MAIN(MyApp);

namespace {

constexpr int kExitUsage = 2;

}  // namespace

int main(int argc, char** argv) {
    const StartCommand command = ParseStartCommand(std::vector<std::string>(argv + 1, argv + argc));
    switch (command.action) {
        case StartAction::Help:
            std::fputs(StartUsageText().c_str(), stdout);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
        case StartAction::Version:
            std::fputs(StartVersionText().c_str(), stdout);
            return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
        case StartAction::UsageError:
            std::fprintf(stderr, "orlimo: %s\n%s", PrintableText(command.error).c_str(),
                         StartUsageLine().c_str());
            return kExitUsage;
        case StartAction::Run: break;
    }

    SetHeapPolicy();

    SetToolkitDefaults();
    // The arguments are ours alone: the toolkit gets none to interpret.
    int toolkitArgc = 1;
    bool started;
    {
        wxLogNull quiet;  // the toolkit's own message would be timestamped and vague
        started = wxEntryStart(toolkitArgc, argv);
    }
    if (!started) {
        std::fprintf(stderr,
                     "orlimo: no graphical display available (is DISPLAY set to a running X "
                     "server?)\n");
        return 1;
    }
    static_cast<MyApp*>(wxTheApp)->SetStartFile(wxString::FromUTF8(command.file));
    int status = 1;
    if (wxTheApp->CallOnInit()) {
        status = wxTheApp->OnRun();
        wxTheApp->OnExit();
    }
    wxEntryCleanup();
    // A decoder still working on a file whose opening was given up cannot be stopped: the
    // program ends without it rather than wait, and without running the static destructors
    // under its feet.
    if (ImageOpening::DecodesRunning() > 0) {
        std::fflush(stdout);
        std::_Exit(status);
    }
    return status;
}
