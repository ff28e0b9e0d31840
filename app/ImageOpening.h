// A large image file opening in the background, as a segmentation runs: the decoder works on
// a thread of its own while the window goes on painting, resizing and opening menus, the
// commands that would use or replace the image are off, and the status bar shows the
// opening. The decoders cannot be interrupted, so a cancel, or closing the window, leaves the
// thread to finish alone and throw its image away; the window keeps what it showed.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <wx/string.h>
#include <wx/timer.h>

#include "ImageFiles.h"

class MainFrame;
class MyCanvas;

class ImageOpening {
public:
    // Images of more pixels than this, by their header, open in the background; smaller ones
    // decode in a blink and open as before.
    static constexpr int64_t kBackgroundPixels = 4'000'000;

    // The file opened and its header read when it is one to open in the background; null
    // otherwise, and for a file refused before decoding (the plain opening reports that).
    static std::unique_ptr<ImageInput> OpenLarge(const wxString& path);

    // Starts decoding the file whose header `input` has read.
    ImageOpening(MainFrame* frame, MyCanvas* canvas, const wxString& path,
                 std::unique_ptr<ImageInput> input);
    // Abandons an opening still going, leaving the window alone, as when it is being closed.
    ~ImageOpening();
    ImageOpening(const ImageOpening&) = delete;
    ImageOpening& operator=(const ImageOpening&) = delete;

    // Abandons the opening: the window is as before it at once.
    void Cancel();
    // What the status bar shows once the image is shown, or refused, in place of what it
    // showed before the opening.
    void SetEndTexts(const wxString& shown, const wxString& refused);
    // Whether the opening is over (shown, refused or cancelled).
    bool Completed() const { return m_completed; }
    // The progress text of the status bar: the file, its size, the time.
    wxString ProgressText() const;

    // Decoding threads still running, abandoned or not: the program ends without waiting for
    // them.
    static int DecodesRunning();
    // For tests: runs on the decoding thread before the decoder, with the flag an abandon sets.
    static std::function<void(const std::atomic<bool>& abandoned)> beforeDecode;

private:
    struct Decode;
    // A command's state before the opening, for a refusal or cancel to bring back.
    struct Enabled {
        int id;
        bool menu;
        bool tool;
    };

    void SetCommandsEnabled(bool enabled);
    void RestoreCommands();
    void OnTimer(wxTimerEvent& event);
    // On the window's thread once the decoder has returned.
    void Complete();
    void End();

    MainFrame* m_frame;
    MyCanvas* m_canvas;
    wxString m_path;
    wxString m_sizeText;  // " (W x H)" from the header
    std::shared_ptr<Decode> m_decode;
    bool m_completed = false;
    int64_t m_startMs = 0;
    int64_t m_lastProgressMs = 0;
    wxString m_menuHelp;  // status field 0 before the opening
    wxString m_shownText;
    wxString m_refusedText;
    std::vector<Enabled> m_enabled;
    bool m_scaleSlider = false;
    bool m_levelSlider = false;
    wxTimer m_timer;
};
