// Tab and Shift-Tab, typed through the display server, walk the tool bar, the threshold box,
// the sliders and the canvas in order, and skip the sliders while they are disabled.
#include <gtest/gtest.h>
#include <wx/uiaction.h>

#include "MyCanvas.h"
#include "ShellTestSupport.h"

namespace {

class TabOrderTest : public ShellTest {
protected:
    // The window of the order that holds the focus (the focus may sit in a child of it).
    wxWindow* Focused(const std::vector<wxWindow*>& order) const {
        for (wxWindow* w = wxWindow::FindFocus(); w != nullptr; w = w->GetParent())
            for (wxWindow* candidate : order)
                if (candidate == w) return candidate;
        return nullptr;
    }

    wxUIActionSimulator m_user;
};

TEST_F(TabOrderTest, TabWalksTheToolBarItsControlsAndTheCanvas) {
    NewFrame();
    ASSERT_TRUE(m_frame->OpenImageFile(WriteImage("photo.png", PhotoImage(80, 60))));
    m_frame->Raise();
    Settle();
    const std::vector<wxWindow*> all = {m_frame->GetToolBar(), m_frame->GetThresholdSpin(),
                                        m_frame->GetScaleSlider(), m_frame->GetLevelSlider(),
                                        m_frame->GetCanvas()};
    // Before a pyramid run the sliders are disabled and skipped.
    m_frame->GetThresholdSpin()->SetFocus();
    ASSERT_TRUE(WaitFor([&] { return Focused(all) == all[1]; }));
    const wxWindow* disabledWalk[] = {all[4], all[0], all[1], all[4]};
    for (const wxWindow* expected : disabledWalk) {
        m_user.Char(WXK_TAB);
        EXPECT_TRUE(WaitFor([&] { return Focused(all) == expected; }))
            << (Focused(all) ? Focused(all)->GetClassInfo()->GetClassName() : L"none");
    }
    Command(ID_PYRAMID_ONLY);
    ASSERT_TRUE(m_frame->GetLevelSlider()->IsEnabled());
    m_frame->GetToolBar()->SetFocus();
    ASSERT_TRUE(WaitFor([&] { return Focused(all) == all[0]; }));
    for (size_t i = 1; i <= all.size(); ++i) {
        m_user.Char(WXK_TAB);
        const wxWindow* expected = all[i % all.size()];
        EXPECT_TRUE(WaitFor([&] { return Focused(all) == expected; })) << i;
    }
    // Shift-Tab goes back the same way.
    for (size_t i = all.size() - 1; i > 0; --i) {
        m_user.Char(WXK_TAB, wxMOD_SHIFT);
        EXPECT_TRUE(WaitFor([&] { return Focused(all) == all[i]; })) << i;
    }
}

}  // namespace
