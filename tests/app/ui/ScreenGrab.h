// Reading the screen and driving the pointer's wheel through the display server, for the
// tests that check what the user sees.
#pragma once

#include <vector>

#include <wx/gdicmn.h>
#include <wx/image.h>

class MyCanvas;

// What the display server shows in a rectangle, read straight from the root window (the
// toolkit's screen device context may hand back an outdated picture).
wxImage Grab(const wxRect& rect);

// The theme draws the canvas's sunken border and its rounded corners over the outermost
// pixels of the client area, so only pixels this far inside it are compared.
constexpr int kInset = 4;

// Whether the canvas's client area shows the image's RGB samples as the canvas places them:
// scrolled to its view origin and enlarged by its zoom, every screen pixel the exact colour
// of its image pixel, wherever the client area shows the image.
bool ScreenShowsView(const MyCanvas* canvas, const std::vector<unsigned char>& samples);

// Turns the wheel under the pointer by whole notches (positive: up) with the given keys
// held ("Control_L", "Shift_L" or none).
void TurnWheel(int notches, const char* heldKey = nullptr);
