// Keys the frame sees before its children: Tab and Shift-Tab walk the tool bar, the
// threshold box, the sliders and the canvas in the order they stand.
#include "MainFrame.h"
#include "MyCanvas.h"
#include "TabOrder.h"

void MainFrame::OnCharHook(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    if ((key != WXK_TAB && key != WXK_NUMPAD_TAB) || event.ControlDown() || event.AltDown()) {
        event.Skip();
        return;
    }
    const std::vector<wxWindow*> order = {m_toolBar, m_thresholdSpin, m_scaleSlider, m_levelSlider,
                                          m_canvas};
    wxWindow* next = NextInTabOrder(order, wxWindow::FindFocus(), !event.ShiftDown());
    if (!next) {
        event.Skip();
        return;
    }
    next->SetFocus();
}
