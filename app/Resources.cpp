// The program's pictures, looked up by resource name and kept as XPM arrays in the program.
#include "Resources.h"

namespace {

// An open yellow folder with a curved arrow.
const char* const kLoadXpm[] = {
    "15 15 5 1",       "  c None",        ". c #000000",     "y c #FFFF80",     "o c #E0C000",
    "a c #000080",     "               ", "         aaa   ", "        a   a a", "             aa",
    " ...        aaa", ".yyy.......    ", ".yyyyyyyyy.    ", ".yyyyyyyyy.    ", ".yyy...........",
    ".yy.ooooooooo. ", ".y.ooooooooo.  ", "..ooooooooo.   ", "...........    ", "               ",
    "               ",
};

// A floppy disk: label at the top, metal shutter at the bottom.
const char* const kSaveXpm[] = {
    "14 14 5 1",      "  c None",       ". c #000000",    "b c #000080",    "w c #FFFFFF",
    "g c #C0C0C0",    "..............", ".b.wwwwwwww.b.", ".b.wwwwwwww.b.", ".b.w......w.b.",
    ".b.wwwwwwww.b.", ".b.w......w.b.", ".b.wwwwwwww.b.", ".b..........b.", ".bbbbbbbbbbbb.",
    ".bb........bb.", ".bb.gg.ggg.bb.", ".bb.gg.ggg.bb.", ".bb.gg.ggg.bb.", "..............",
};

// A square cut by its diagonals into four regions of one colour each, like a segmentation.
const char* const kSegmentXpm[] = {
    "15 15 5 1",       "g c #C0C0C0",     "b c #0000FF",     "y c #FFFF00",     "G c #00C000",
    "r c #FF0000",     "ggggggggggggggg", "ggbbbbbbbbbbbgg", "grgbbbbbbbbbgyg", "grrgbbbbbbbgyyg",
    "grrrgbbbbbgyyyg", "grrrrgbbbgyyyyg", "grrrrrgbgyyyyyg", "grrrrrrgyyyyyyg", "grrrrrgGgyyyyyg",
    "grrrrgGGGgyyyyg", "grrrgGGGGGgyyyg", "grrgGGGGGGGgyyg", "grgGGGGGGGGGgyg", "ggGGGGGGGGGGGgg",
    "ggggggggggggggg",
};

// The program's icon: a picture cut into four flat-coloured regions with dark borders (the
// installed icon's 32-pixel rendering).
const char* const kIconXpm[] = {
    "32 32 6 1",
    "  c None",
    ". c #263238",
    "b c #62A8E5",
    "y c #F5C542",
    "g c #4F9D45",
    "o c #D8743C",
    "  ............................  ",
    " .............................. ",
    "...bbbbbbbbbbbbbbbbb..yyyyyyy...",
    "..bbbbbbbbbbbbbbbbbb..yyyyyyyy..",
    "..bbbbbbbbbbbbbbbbbb..yyyyyyyy..",
    "..bbbbbbbbbbbbbbbbbb..yyyyyyyy..",
    "..bbbbbbbbbbbbbbbbbb..yyyyyyyy..",
    "..bbbbbbbbbbbbbbbbbb..yyyyyyyy..",
    "..bbbbbbbbbbbbbbbbbb..yyyyyyyy..",
    "..bbbbbbbbbbbbbbbbbb..yyyyyyyy..",
    "..bbbbbbbbbbbbbbbbbb..yyyyyyyy..",
    "..bbbbbbbbbbbbbbbbbb..yyyyyyyy..",
    "..bbbbbbbbbbbbbbbbbb............",
    "..bbbbbbbbbbbbbbbbbb............",
    "..bbbbbbbbbbbbbbbbbbbbbbbbbbbb..",
    "..bbbbbbbbbbbbbbbbbbbbbbbbbbbb..",
    "................bbbbbbbbbbbbbb..",
    "................bbbbbbbbbbbbbb..",
    "..gggggggggggg..bbbbbbbbbbbbbb..",
    "..gggggggggggg..bbbbbbbbbbbbbb..",
    "..gggggggggggg..................",
    "..gggggggggggg..................",
    "..gggggggggggg..oooooooooooooo..",
    "..gggggggggggg..oooooooooooooo..",
    "..gggggggggggg..oooooooooooooo..",
    "..gggggggggggg..oooooooooooooo..",
    "..gggggggggggg..oooooooooooooo..",
    "..gggggggggggg..oooooooooooooo..",
    "..gggggggggggg..oooooooooooooo..",
    "...ggggggggggg..ooooooooooooo...",
    " .............................. ",
    "  ............................  ",
};

}  // namespace

wxBitmap LoadBitmapResource(const wxString& name) {
    if (name == "IDB_LOAD") return wxBitmap(kLoadXpm);
    if (name == "IDB_SAVE") return wxBitmap(kSaveXpm);
    if (name == "IDB_SEGMENT") return wxBitmap(kSegmentXpm);
    return wxNullBitmap;
}

wxIcon LoadIconResource(const wxString& name) {
    if (name == "IDI_APPLICATION") return wxIcon(kIconXpm);
    return wxNullIcon;
}
