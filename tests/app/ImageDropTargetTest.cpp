// Files dropped onto the window, handed to its drop target as the toolkit hands them over: the
// first opens exactly as Open opens it, a file Open refuses is refused, the others are named
// as ignored.
#include <gtest/gtest.h>
#include <wx/dnd.h>
#include <wx/statusbr.h>

#include "MyCanvas.h"
#include "ShellTestSupport.h"

namespace {

// What the window shows of an opened file.
struct Outcome {
    bool loaded;
    wxString title;
    std::vector<wxString> status;
    std::vector<unsigned char> shown;
    bool segmentEnabled;

    bool operator==(const Outcome& o) const {
        return loaded == o.loaded && title == o.title && status == o.status && shown == o.shown &&
               segmentEnabled == o.segmentEnabled;
    }
};

class ImageDropTargetTest : public ShellTest {
protected:
    Outcome Read() const {
        const MyCanvas* canvas = m_frame->GetCanvas();
        Outcome o{m_frame->IsImageLoaded(),
                  m_frame->GetTitle(),
                  {},
                  Samples(canvas->GetDisplay(), canvas->GetImageWidth(), canvas->GetImageHeight()),
                  m_frame->GetFileMenu()->IsEnabled(ID_WATERSHED_PYRAMID)};
        for (int field = 0; field < kFieldCount; ++field)
            o.status.push_back(m_frame->GetStatusBar()->GetStatusText(field));
        return o;
    }

    // A fresh window that opens the file by the Open command.
    Outcome ByOpen(const wxString& path) {
        NewFrame();
        m_answers.push_back(path);
        Command(ID_OPEN_IMAGE);
        const Outcome o = Read();
        m_frame->Destroy();
        Settle();
        return o;
    }

    void Drop(const wxArrayString& paths) {
        auto* target = dynamic_cast<wxFileDropTarget*>(m_frame->GetDropTarget());
        ASSERT_NE(target, nullptr);
        EXPECT_TRUE(target->OnDropFiles(20, 20, paths));
        Settle();
    }
};

TEST_F(ImageDropTargetTest, OneFileOpensAsOpenOpensIt) {
    const wxImage image = PatternImage(120, 70);
    const wxString path = WriteImage("dropped.png", image);
    const Outcome open = ByOpen(path);
    ASSERT_TRUE(open.loaded);

    NewFrame();
    Drop(wxArrayString(1, &path));
    EXPECT_TRUE(Read() == open);
    EXPECT_EQ(m_frame->GetTitle(), "Orlimo 2.0 - [dropped.png]");
    EXPECT_EQ(Read().shown, Samples(image));
    EXPECT_TRUE(m_log->messages.empty());
}

TEST_F(ImageDropTargetTest, AFileOpenRefusesIsRefusedAndTheShownImageStays) {
    const wxString bad = WriteBytes("notes.png", "This is not an image.\n");
    NewFrame();
    const wxString good = WriteImage("good.png", PatternImage(40, 30));
    ASSERT_TRUE(m_frame->OpenImageFile(good));
    const Outcome before = Read();

    Drop(wxArrayString(1, &bad));
    EXPECT_FALSE(m_log->messages.empty());  // the toolkit said why, as for Open
    EXPECT_TRUE(Read() == before);
}

TEST_F(ImageDropTargetTest, SeveralFilesOpenTheFirstAndSayTheOthersWereIgnored) {
    const wxImage first = PatternImage(60, 40);
    wxArrayString paths;
    paths.Add(WriteImage("first.png", first));
    paths.Add(WriteImage("second.png", PatternImage(80, 50)));
    paths.Add(WriteImage("third.png", PatternImage(90, 30)));
    NewFrame();
    Drop(paths);
    EXPECT_EQ(m_frame->GetTitle(), "Orlimo 2.0 - [first.png]");
    EXPECT_EQ(Read().shown, Samples(first));
    EXPECT_EQ(m_frame->GetStatusBar()->GetStatusText(0),
              "Opened first.png; 2 other dropped files were ignored");

    // Two files, the first unreadable: nothing opens, and the message says so.
    wxArrayString refused;
    refused.Add(WriteBytes("broken.jpg", ""));
    refused.Add(paths[1]);
    Drop(refused);
    EXPECT_EQ(m_frame->GetTitle(), "Orlimo 2.0 - [first.png]");
    EXPECT_EQ(m_frame->GetStatusBar()->GetStatusText(0),
              "Could not open broken.jpg; 1 other dropped file was ignored");
}

}  // namespace
