// Opening, reloading and saving images through the main window: what the window, the status
// bar and the canvas's buffers show afterwards, and that refused files change nothing.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/toolbar.h>

#include "ImageFiles.h"
#include "MyCanvas.h"
#include "ShellTestSupport.h"

namespace {

using ImageFilesTest = ShellTest;

// Enable state of every command that Open changes, plus Reload segmentation and the sliders.
struct EnableStates {
    bool menu[14];
    bool segmentTool, saveTool, scale, level;

    static EnableStates Of(const MainFrame* frame) {
        EnableStates s{};
        for (int id = ID_EXIT; id <= ID_BEST_SIZE; ++id)
            s.menu[id] = frame->GetFileMenu()->IsEnabled(id);
        s.segmentTool = frame->GetToolBar()->GetToolEnabled(ID_WATERSHED_PYRAMID);
        s.saveTool = frame->GetToolBar()->GetToolEnabled(ID_SAVE_IMAGE);
        s.scale = frame->GetScaleSlider()->IsEnabled();
        s.level = frame->GetLevelSlider()->IsEnabled();
        return s;
    }
    bool operator==(const EnableStates& o) const {
        return std::equal(menu + 1, menu + 11, o.menu + 1) && segmentTool == o.segmentTool &&
               saveTool == o.saveTool && scale == o.scale && level == o.level;
    }
};

std::vector<wxString> StatusTexts(const MainFrame* frame) {
    std::vector<wxString> texts;
    for (int i = 0; i < 5; ++i) texts.push_back(frame->GetStatusBar()->GetStatusText(i));
    return texts;
}

void PutLE(std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// An 8-bit palette BMP of 2 x 2 pixels: palette entry 0 is (10, 20, 30), entry 1 is
// (200, 100, 50); the pixel rows (bottom row first in the file) are [1 0] and [0 1] from the top.
std::string PaletteBmp() {
    std::string pixels;
    pixels += std::string("\x00\x01\x00\x00", 4);  // bottom row: entries 0, 1, padding
    pixels += std::string("\x01\x00\x00\x00", 4);  // top row: entries 1, 0, padding
    std::string palette;
    palette += std::string("\x1e\x14\x0a\x00", 4);  // B, G, R, 0 of (10, 20, 30)
    palette += std::string("\x32\x64\xc8\x00", 4);  // of (200, 100, 50)
    const uint32_t offset = 14 + 40 + static_cast<uint32_t>(palette.size());
    std::string file = "BM";
    PutLE(file, offset + static_cast<uint32_t>(pixels.size()), 4);
    PutLE(file, 0, 4);
    PutLE(file, offset, 4);
    PutLE(file, 40, 4);  // header size
    PutLE(file, 2, 4);   // width
    PutLE(file, 2, 4);   // height
    PutLE(file, 1, 2);   // planes
    PutLE(file, 8, 2);   // bits per pixel
    PutLE(file, 0, 4);   // no compression
    PutLE(file, static_cast<uint32_t>(pixels.size()), 4);
    PutLE(file, 2835, 4);
    PutLE(file, 2835, 4);
    PutLE(file, 2, 4);  // colours used
    PutLE(file, 0, 4);
    return file + palette + pixels;
}

// The 2 x 2 palette BMP above with its colours-used field set to a count its 8-bit pixels
// cannot name.
std::string PaletteBmpClaiming(uint32_t coloursUsed) {
    std::string file = PaletteBmp();
    for (int i = 0; i < 4; ++i) file[46 + i] = static_cast<char>((coloursUsed >> (8 * i)) & 0xFF);
    return file;
}

// A 2 x 1 GIF whose LZW minimum code size is 12, which overflowed the toolkit's decoder.
std::string CodeSizeTwelveGif() {
    return std::string(
        "GIF89a\x02\x00\x01\x00\x80\x00\x00"
        "\x00\x00\x00\xff\xff\xff"
        "\x2c\x00\x00\x00\x00\x02\x00\x01\x00\x00"
        "\x0c\x02\x4c\x01\x00\x3b",
        35);
}

TEST_F(ImageFilesTest, OpenShowsTheFileNameSizeAndImageAndEnablesTheImageCommands) {
    NewFrame();
    const EnableStates before = EnableStates::Of(m_frame);
    for (int field = 2; field <= 4; ++field) m_frame->SetStatusText("old", field);
    const wxImage image = PatternImage(537, 40);
    m_answers.push_back(WriteImage("pictures/house.png", image));

    Command(ID_OPEN_IMAGE);

    ASSERT_EQ(m_fileRequests.size(), 1u);
    EXPECT_EQ(m_fileRequests[0].title, "Select file");
    EXPECT_EQ(m_fileRequests[0].extension, "");
    EXPECT_EQ(m_fileRequests[0].filter, "All files (*.*)|*.*");
    EXPECT_EQ(m_fileRequests[0].flags, wxFD_OPEN);

    EXPECT_TRUE(m_frame->IsImageLoaded());
    EXPECT_EQ(m_frame->GetTitle(), "Orlimo 2.0 - [house.png]");
    EXPECT_EQ(StatusTexts(m_frame), (std::vector<wxString>{"", "537 x 40", "", "", ""}));

    EnableStates after = before;
    for (int id :
         {ID_RELOAD_IMAGE, ID_WATERSHED_PYRAMID, ID_PYRAMID_ONLY, ID_WATERSHED_ONLY, ID_SAVE_IMAGE})
        after.menu[id] = true;
    after.segmentTool = after.saveTool = true;
    EXPECT_TRUE(EnableStates::Of(m_frame) == after);
    EXPECT_FALSE(m_frame->GetFileMenu()->IsEnabled(ID_RELOAD_SEGMENTATION));

    const MyCanvas* canvas = m_frame->GetCanvas();
    EXPECT_EQ(canvas->GetImageWidth(), 537);
    EXPECT_EQ(canvas->GetImageHeight(), 40);
    EXPECT_EQ(Samples(canvas->GetDisplay(), 537, 40), Samples(image));
    EXPECT_EQ(Samples(canvas->GetOriginal(), 537, 40), Samples(image));
    EXPECT_NE(canvas->GetResult(), nullptr);

    // The canvas's client area holds the whole image and is never narrower than 538 nor than
    // the tool bar; the window's client area fits around the canvas and its border.
    const wxSize fitted = FittedCanvasClientSize(m_frame, 537, 40);
    EXPECT_GT(fitted.x, 538);  // the whole tool bar needs more than 538 pixels
    EXPECT_TRUE(WaitFor([&] { return canvas->GetClientSize() == fitted; }))
        << canvas->GetClientSize().x << " x " << canvas->GetClientSize().y;
    EXPECT_TRUE(WaitFor([&] { return m_frame->GetClientSize() == canvas->GetSize(); }))
        << m_frame->GetClientSize().x << " x " << m_frame->GetClientSize().y;
    EXPECT_TRUE(m_log->messages.empty());
}

TEST_F(ImageFilesTest, OpeningAnotherImageReplacesBuffersResizesAndDisablesTheSliders) {
    NewFrame();
    ASSERT_TRUE(m_frame->OpenImageFile(WriteImage("a.png", PatternImage(600, 50))));
    // As a pyramid run would leave them.
    m_frame->GetScaleSlider()->Enable();
    m_frame->GetLevelSlider()->Enable();
    for (int field = 2; field <= 4; ++field) m_frame->SetStatusText("old", field);

    const wxImage second = PatternImage(700, 90).Mirror();
    ASSERT_TRUE(m_frame->OpenImageFile(WriteImage("b.bmp", second)));
    EXPECT_EQ(m_frame->GetTitle(), "Orlimo 2.0 - [b.bmp]");
    EXPECT_EQ(StatusTexts(m_frame), (std::vector<wxString>{"", "700 x 90", "", "", ""}));
    EXPECT_FALSE(m_frame->GetScaleSlider()->IsEnabled());
    EXPECT_FALSE(m_frame->GetLevelSlider()->IsEnabled());
    EXPECT_EQ(Samples(m_frame->GetCanvas()->GetDisplay(), 700, 90), Samples(second));
    const MyCanvas* canvas = m_frame->GetCanvas();
    const wxSize fitted = FittedCanvasClientSize(m_frame, 700, 90);
    EXPECT_TRUE(WaitFor([&] { return canvas->GetClientSize() == fitted; }))
        << canvas->GetClientSize().x << " x " << canvas->GetClientSize().y;
    EXPECT_TRUE(WaitFor([&] { return m_frame->GetClientSize() == canvas->GetSize(); }))
        << m_frame->GetClientSize().x << " x " << m_frame->GetClientSize().y;
}

TEST_F(ImageFilesTest, GreyAndPaletteImagesArriveAsRgb) {
    NewFrame();
    // 3 x 2 grey levels, written as a binary PGM.
    const std::string grey =
        std::string("P5\n3 2\n255\n") + std::string("\x00\x40\x80\xc0\xfe\x11", 6);
    ASSERT_TRUE(m_frame->OpenImageFile(WriteBytes("grey.pgm", grey)));
    const std::vector<unsigned char> greyRgb = {0x00, 0x00, 0x00, 0x40, 0x40, 0x40,
                                                0x80, 0x80, 0x80, 0xc0, 0xc0, 0xc0,
                                                0xfe, 0xfe, 0xfe, 0x11, 0x11, 0x11};
    EXPECT_EQ(Samples(m_frame->GetCanvas()->GetDisplay(), 3, 2), greyRgb);
    EXPECT_EQ(m_frame->GetStatusBar()->GetStatusText(1), "3 x 2");

    ASSERT_TRUE(m_frame->OpenImageFile(WriteBytes("palette.bmp", PaletteBmp())));
    const std::vector<unsigned char> paletteRgb = {
        200, 100, 50, 10,  20,  30,   // top row: entries 1, 0
        10,  20,  30, 200, 100, 50};  // bottom row: entries 0, 1
    EXPECT_EQ(Samples(m_frame->GetCanvas()->GetDisplay(), 2, 2), paletteRgb);
    EXPECT_EQ(Samples(m_frame->GetCanvas()->GetOriginal(), 2, 2), paletteRgb);
}

// PCX, TGA, ICO, CUR, ANI, XPM and PAM open through the checked readers, with the pixels
// the readers give for the same bytes.
TEST_F(ImageFilesTest, EveryFormatReadOpensInTheWindow) {
    NewFrame();
    const char* const seeds[] = {
        "rgb24.pcx",        "palette8.pcx", "mono.pcx",      "rgb24.tga",  "mapped16-rle.tga",
        "two.ico",          "cursor.cur",   "cursor.ani",    "chars2.xpm", "rgb.pam",
        "grey16-alpha.pam", "small.gif",    "lossless.webp", "lzw.tif"};
    for (const char* seed : seeds) {
        SCOPED_TRACE(seed);
        std::ifstream in(std::string(ORLIMO_SEED_FILES) + "/" + seed, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        RgbImage expected;
        ASSERT_EQ(DecodeImageBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                   1 << 20, &expected),
                  "");
        ASSERT_TRUE(m_frame->OpenImageFile(WriteBytes(seed, bytes)));
        EXPECT_EQ(m_frame->GetTitle(), wxString("Orlimo 2.0 - [") + seed + "]");
        EXPECT_EQ(m_frame->GetCanvas()->GetImageWidth(), expected.width);
        EXPECT_EQ(Samples(m_frame->GetCanvas()->GetDisplay(), expected.width, expected.height),
                  std::vector<unsigned char>(expected.pixels.get(),
                                             expected.pixels.get() + expected.Bytes()));
    }
}

TEST_F(ImageFilesTest, CancelledOpenChangesNothing) {
    NewFrame();
    ASSERT_TRUE(m_frame->OpenImageFile(WriteImage("kept.png", PatternImage(20, 10))));
    const EnableStates states = EnableStates::Of(m_frame);
    Command(ID_OPEN_IMAGE);  // no answer queued: the selector returns an empty path
    EXPECT_EQ(m_fileRequests.size(), 1u);
    EXPECT_EQ(m_frame->GetTitle(), "Orlimo 2.0 - [kept.png]");
    EXPECT_TRUE(EnableStates::Of(m_frame) == states);
    EXPECT_EQ(Samples(m_frame->GetCanvas()->GetDisplay(), 20, 10), Samples(PatternImage(20, 10)));
}

// The window says in one sentence which file could not be opened and why, without the
// image library's internal names.
TEST_F(ImageFilesTest, RefusedFilesAreReportedInSentencesWithoutLibraryNames) {
    NewFrame();
    const struct {
        wxString path;
        const char* says;
    } cases[] = {
        {WriteBytes("notes.png", "This is not an image.\n"), "' is not an image file"},
        {WriteBytes("crash.gif", CodeSizeTwelveGif()), "' is not a readable GIF file: "},
        {WriteBytes("cut.jpg", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11)),
         "' is not a readable JPEG file: "},
        {TempPath("missing.png"), "' cannot be opened: No such file or directory."},
    };
    for (const auto& c : cases) {
        m_log->messages.clear();
        EXPECT_FALSE(m_frame->OpenImageFile(c.path));
        ASSERT_EQ(m_log->messages.size(), 1u) << c.path;
        const wxString& text = m_log->messages[0];
        EXPECT_TRUE(text.Contains("Image file '" + c.path + c.says)) << text;
        EXPECT_TRUE(text.EndsWith(".")) << text;
        for (const char* internal : {"load", "Vips", "vips", "_buffer"})
            EXPECT_FALSE(text.Contains(internal)) << text;
    }
}

// A file that is not an image, or no file at all, is refused with the toolkit's message and
// leaves the window exactly as it was: before any image and after one.
class RefusedOpenTest : public ShellTest,
                        public testing::WithParamInterface<std::tuple<bool, const char*>> {};

TEST_P(RefusedOpenTest, ChangesNothing) {
    const auto [imageFirst, kind] = GetParam();
    NewFrame();
    const wxImage first = PatternImage(30, 20);
    if (imageFirst) {
        ASSERT_TRUE(m_frame->OpenImageFile(WriteImage("first.png", first)));
        m_frame->SetStatusText("1.234 sec.", 2);
    }
    const wxString title = m_frame->GetTitle();
    const std::vector<wxString> status = StatusTexts(m_frame);
    const EnableStates states = EnableStates::Of(m_frame);
    const MyCanvas* canvas = m_frame->GetCanvas();
    const unsigned char* display = canvas->GetDisplay();
    Settle();
    const wxSize client = m_frame->GetClientSize();

    wxString path;
    if (std::string(kind) == "text")
        path = WriteBytes("notes.png", "This is not an image.\n");
    else if (std::string(kind) == "empty")
        path = WriteBytes("empty.jpg", "");
    else if (std::string(kind) == "gif-code-size")
        path = WriteBytes("crash.gif", CodeSizeTwelveGif());
    else if (std::string(kind) == "bmp-colours-used")
        path = WriteBytes("short.bmp", PaletteBmpClaiming(300));
    else
        path = TempPath("missing.png");
    m_answers.push_back(path);
    Command(ID_OPEN_IMAGE);

    EXPECT_FALSE(m_log->messages.empty());  // the toolkit said why
    EXPECT_EQ(m_frame->IsImageLoaded(), imageFirst);
    EXPECT_EQ(m_frame->GetTitle(), title);
    EXPECT_EQ(StatusTexts(m_frame), status);
    EXPECT_TRUE(EnableStates::Of(m_frame) == states);
    EXPECT_EQ(canvas->GetDisplay(), display);
    Settle();
    EXPECT_EQ(m_frame->GetClientSize(), client);
    if (imageFirst) {
        EXPECT_EQ(canvas->GetImageWidth(), 30);
        EXPECT_EQ(Samples(canvas->GetDisplay(), 30, 20), Samples(first));
        EXPECT_EQ(Samples(canvas->GetOriginal(), 30, 20), Samples(first));
    } else {
        EXPECT_EQ(canvas->GetImageWidth(), 0);
        EXPECT_EQ(canvas->GetOriginal(), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedOpenTest,
                         testing::Combine(testing::Bool(),
                                          testing::Values("text", "empty", "missing",
                                                          "gif-code-size", "bmp-colours-used")));

TEST_F(ImageFilesTest, ReloadImageShowsTheOpenedImageAgainAndEmptiesTheTimingFields) {
    NewFrame();
    const wxImage image = PatternImage(40, 30);
    ASSERT_TRUE(m_frame->OpenImageFile(WriteImage("r.png", image)));
    // Stand in for a segmentation result on display.
    MyCanvas* canvas = m_frame->GetCanvas();
    std::fill_n(const_cast<unsigned char*>(canvas->GetDisplay()), 40 * 30 * 3, 0x55);
    for (int field = 2; field <= 4; ++field) m_frame->SetStatusText("x", field);

    Command(ID_RELOAD_IMAGE);
    EXPECT_EQ(Samples(canvas->GetDisplay(), 40, 30), Samples(image));
    EXPECT_EQ(StatusTexts(m_frame), (std::vector<wxString>{"", "40 x 30", "", "", ""}));
    EXPECT_EQ(m_frame->GetTitle(), "Orlimo 2.0 - [r.png]");
}

// Lossless formats give back exactly the pixels on display.
class SaveRoundTripTest : public ShellTest, public testing::WithParamInterface<const char*> {};

TEST_P(SaveRoundTripTest, GivesBackTheShownPixels) {
    NewFrame();
    const wxImage image = PatternImage(33, 17);
    ASSERT_TRUE(m_frame->OpenImageFile(WriteImage("in.png", image)));
    MyCanvas* canvas = m_frame->GetCanvas();
    // What is saved is what is shown, not the opened image.
    unsigned char* shown = const_cast<unsigned char*>(canvas->GetDisplay());
    for (size_t i = 0; i < 33 * 17 * 3; i += 5)
        shown[i] = static_cast<unsigned char>(255 - shown[i]);
    const std::vector<unsigned char> expected = Samples(shown, 33, 17);

    const wxString path = TempPath(std::string("out.") + GetParam());
    m_answers.push_back(path);
    Command(ID_SAVE_IMAGE);
    ASSERT_EQ(m_fileRequests.size(), 1u);
    EXPECT_EQ(m_fileRequests[0].title, "Save image as");
    EXPECT_EQ(m_fileRequests[0].extension, "*.png");
    EXPECT_EQ(m_fileRequests[0].filter,
              "BMP files (*.bmp)|*.bmp|JPEG files (*jpg)|*.jpg|PNG files (*png)|*.png|"
              "TIFF files (*tif)|*.tif|PPM files (*.ppm)|*.ppm|All files (*.*)|*.*");
    // It starts in the opened image's folder and offers a name after it.
    EXPECT_EQ(m_fileRequests[0].folder, wxFileName(TempPath("in.png")).GetPath());
    EXPECT_EQ(m_fileRequests[0].name, "in-copy.png");
    EXPECT_EQ(m_fileRequests[0].flags, wxFD_SAVE);
    EXPECT_TRUE(m_messages.empty());

    wxImage back;
    ASSERT_TRUE(back.LoadFile(path, wxBITMAP_TYPE_ANY));
    ASSERT_EQ(back.GetSize(), wxSize(33, 17));
    EXPECT_EQ(Samples(back), expected);
    EXPECT_EQ(Samples(canvas->GetDisplay(), 33, 17), expected);  // buffer kept
}

INSTANTIATE_TEST_SUITE_P(Lossless, SaveRoundTripTest,
                         testing::Values("png", "bmp", "tif", "PNG", "tiff", "ppm"));

TEST_F(ImageFilesTest, JpegSaveWritesAReadableFileOfTheSameSize) {
    NewFrame();
    ASSERT_TRUE(m_frame->OpenImageFile(WriteImage("in.png", PatternImage(64, 48))));
    const wxString path = TempPath("out.jpg");
    m_frame->SaveImageAs(path);
    EXPECT_TRUE(m_messages.empty());
    wxImage back;
    ASSERT_TRUE(back.LoadFile(path, wxBITMAP_TYPE_JPEG));
    EXPECT_EQ(back.GetSize(), wxSize(64, 48));
}

TEST_F(ImageFilesTest, SaveToANameWithoutAKnownExtensionReportsTheProblem) {
    NewFrame();
    ASSERT_TRUE(m_frame->OpenImageFile(WriteImage("in.png", PatternImage(8, 8))));
    // The box keeps its first line and gives the file and the reason below it.
    const struct {
        wxString path;
        const char* reason;
    } cases[] = {{TempPath("result.xyz"), "no image format is written with the extension 'xyz'"},
                 {TempPath("result"), "no image format is written with the extension ''"},
                 {"/proc/orlimo-result.png", "No such file or directory"}};  // no files there
    for (const auto& c : cases) {
        const wxString& name = c.path;
        m_messages.clear();
        const wxString path = c.path;
        EXPECT_FALSE(m_frame->SaveImageAs(path));
        ASSERT_EQ(m_messages.size(), 1u) << name;
        EXPECT_TRUE(m_messages[0].text.StartsWith(
            "A problem occured during saving\n\nCannot write " + path + ": "))
            << m_messages[0].text;
        EXPECT_TRUE(m_messages[0].text.Contains(c.reason)) << m_messages[0].text;
        EXPECT_EQ(m_messages[0].caption, "Message");
        EXPECT_EQ(m_messages[0].style, wxOK | wxCENTRE);
        EXPECT_FALSE(wxFileName::FileExists(path)) << name;
    }
    EXPECT_EQ(Samples(m_frame->GetCanvas()->GetDisplay(), 8, 8), Samples(PatternImage(8, 8)));
}

TEST_F(ImageFilesTest, SaveAsBeforeAnyImageAndCancelledSaveDoNothing) {
    NewFrame();
    m_answers.push_back(TempPath("never.png"));
    Command(ID_SAVE_IMAGE);  // no image: not even the dialog
    EXPECT_TRUE(m_fileRequests.empty());
    EXPECT_FALSE(wxFileName::FileExists(TempPath("never.png")));

    m_answers.clear();
    ASSERT_TRUE(m_frame->OpenImageFile(WriteImage("in.png", PatternImage(8, 8))));
    Command(ID_SAVE_IMAGE);  // cancelled
    EXPECT_EQ(m_fileRequests.size(), 1u);
    EXPECT_TRUE(m_messages.empty());
}

}  // namespace
