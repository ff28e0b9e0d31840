// Reading the screen and driving the wheel through the display server.
#include "ScreenGrab.h"

#include <cstdlib>
#include <cstring>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "MyCanvas.h"

// Opens a display connection of its own for the call and copies the rectangle pixel by pixel. The
// rectangle is in root window coordinates and must lie wholly on the screen, or XGetImage raises a
// BadMatch error.
wxImage Grab(const wxRect& rect) {
    wxImage image(rect.width, rect.height, false);
    Display* display = XOpenDisplay(nullptr);
    if (!display) return image;
    XImage* shot = XGetImage(display, DefaultRootWindow(display), rect.x, rect.y,
                             static_cast<unsigned>(rect.width), static_cast<unsigned>(rect.height),
                             AllPlanes, ZPixmap);
    if (shot) {
        for (int y = 0; y < rect.height; ++y)
            for (int x = 0; x < rect.width; ++x) {
                const unsigned long pixel = XGetPixel(shot, x, y);
                // Takes red from bits 16 to 23, green from 8 to 15 and blue from the lowest eight:
                // 0xFF8000 becomes 255, 128, 0.
                image.SetRGB(x, y, (pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
            }
        XDestroyImage(shot);
    }
    XCloseDisplay(display);
    return image;
}

bool ScreenShowsView(const MyCanvas* canvas, const std::vector<unsigned char>& samples) {
    const ViewZoom& zoom = canvas->GetZoom();
    const int imageWidth = canvas->GetImageWidth();
    // Negated below, this is the image's corner in client coordinates: scrolled 100 right, the
    // image starts at x = -100.
    const wxPoint origin = canvas->CalcUnscrolledPosition(wxPoint(0, 0));
    const wxSize client = canvas->GetClientSize();
    // The client pixels that show the image, less the inset.
    const wxRect shows = wxRect(kInset, kInset, client.x - 2 * kInset, client.y - 2 * kInset)
                             .Intersect(wxRect(-origin.x, -origin.y, zoom.ScreenLength(imageWidth),
                                               zoom.ScreenLength(canvas->GetImageHeight())));
    // With nothing to compare, the loops would pass without having checked a pixel.
    if (shows.IsEmpty()) return false;
    const wxImage shown = Grab(wxRect(canvas->ClientToScreen(shows.GetTopLeft()), shows.GetSize()));
    for (int y = 0; y < shows.height; ++y)
        for (int x = 0; x < shows.width; ++x) {
            // The grab starts at the corner of shows, so shows.x is added back: origin 100, inset
            // 4 and x 0 give view position 104.
            const int ix = zoom.ImageCoordinate(origin.x + shows.x + x, imageWidth);
            const int iy = zoom.ImageCoordinate(origin.y + shows.y + y, canvas->GetImageHeight());
            const size_t expected = (static_cast<size_t>(iy) * imageWidth + ix) * 3;
            const size_t seen = (static_cast<size_t>(y) * shows.width + x) * 3;
            if (std::memcmp(samples.data() + expected, shown.GetData() + seen, 3) != 0)
                return false;
        }
    return true;
}

// Returns once the events are sent, not when the window has handled them, so callers wait for the
// effect.
void TurnWheel(int notches, const char* heldKey) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    // Keycode 0 means no key: the wheel then turns without a modifier.
    const KeyCode key = heldKey ? XKeysymToKeycode(display, XStringToKeysym(heldKey)) : 0;
    if (key) XTestFakeKeyEvent(display, key, True, CurrentTime);
    // Buttons 4 and 5 are the wheel's up and down notches.
    const unsigned button = notches > 0 ? 4 : 5;
    for (int i = 0; i < std::abs(notches); ++i) {
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XTestFakeButtonEvent(display, button, False, CurrentTime);
    }
    // Without this release the key would stay down for later input.
    if (key) XTestFakeKeyEvent(display, key, False, CurrentTime);
    XFlush(display);
    XCloseDisplay(display);
}
