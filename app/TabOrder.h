// Tab and Shift-Tab through the tool bar, its controls and the canvas, in the order they
// stand, skipping what is disabled; the tool bar's own arrow keys reach its other tools.
#pragma once

#include <vector>

class wxWindow;

// The window after (or before) the one holding the focus, which may be a child of an entry
// (a spin control's text field); null when the focus is in none of them or none can take it.
wxWindow* NextInTabOrder(const std::vector<wxWindow*>& order, const wxWindow* focused,
                         bool forward);
