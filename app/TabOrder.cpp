// The toolkit's own Tab order stops at the tool bar's first tool, so the frame walks its own.
#include "TabOrder.h"

#include <wx/window.h>

wxWindow* NextInTabOrder(const std::vector<wxWindow*>& order, const wxWindow* focused,
                         bool forward) {
    const int count = static_cast<int>(order.size());
    int at = -1;
    for (const wxWindow* w = focused; w != nullptr && at < 0; w = w->GetParent())
        for (int i = 0; i < count; ++i)
            if (order[i] == w) at = i;
    if (at < 0 || count == 0) return nullptr;
    for (int step = 1; step < count; ++step) {
        wxWindow* next = order[(at + (forward ? step : count - step)) % count];
        if (next->IsEnabled() && next->IsShown()) return next;
    }
    return nullptr;
}
