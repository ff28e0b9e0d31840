// The image library's failure texts, and the readers' errors, as a user reads them.
#include <gtest/gtest.h>

#include "CodecReasons.h"
#include "FileErrorSentence.h"

namespace {

// Checks with two tables how technical error texts become words for a user. PlainCodecReason takes
// a library message, drops the loader names in front and maps known kinds of damage to fixed
// phrases, and a prefix with nothing after it still has to give a reason. FileErrorSentence takes
// a reader's error and the file name and makes a full sentence.
TEST(CodecReasonsTest, LibraryNamesGoAndCommonDamageIsSaidPlainly) {
    const struct {
        const char* library;
        const char* plain;
    } cases[] = {
        {"gifload_buffer: Invalid frame data", "its image data is damaged"},
        {"gifload_buffer: Unexpected end of GIF source data",
         "the file ends before its image does"},
        {"VipsJpeg: Premature end of input file", "the file ends before its image does"},
        {"VipsJpeg: Corrupt JPEG data: 12 extraneous bytes before marker 0xd9",
         "its image data is damaged"},
        {"tiff2vips: TIFFReadDirectory: Bogus \"StripByteCounts\" field",
         "its image data is damaged"},
        {"VipsForeignLoad: Image is too large", "image is too large"},
        {"webpload_buffer: ", "its image data is damaged"},
        // Our own words pass unchanged.
        {"is 9 x 9 pixels, more than can be read", "is 9 x 9 pixels, more than can be read"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlainCodecReason(c.library), c.plain) << c.library;
        // Catches a loader name such as gifload_buffer that was only partly removed.
        EXPECT_EQ(PlainCodecReason(c.library).find("load"), std::string::npos) << c.library;
    }
}

TEST(CodecReasonsTest, ReadingErrorsBecomeSentencesThatNameTheFile) {
    const struct {
        const char* error;
        const char* sentence;
    } cases[] = {
        {"not a readable GIF file: its image data is damaged",
         "Image file 'a.gif' is not a readable GIF file: its image data is damaged."},
        {"is a folder, not an image", "Image file 'a.gif' is a folder, not an image."},
        {"cannot open: No such file or directory",
         "Image file 'a.gif' cannot be opened: No such file or directory."},
        {"cannot read: Input/output error",
         "Image file 'a.gif' cannot be read: Input/output error."},
        {"not enough memory to read it",
         "Image file 'a.gif' cannot be opened: not enough memory to read it."},
        {"its header gives 9 x 9 pixels, more than a file of 12 bytes can hold",
         "Image file 'a.gif': its header gives 9 x 9 pixels, more than a file of 12 bytes can "
         "hold."},
    };
    // The error's first words decide how it is joined: "is" follows the name directly, "not a"
    // gains an "is", "its" comes after a colon, and "cannot open" turns into "cannot be opened".
    for (const auto& c : cases) EXPECT_EQ(FileErrorSentence("a.gif", c.error), c.sentence);
}

}  // namespace
