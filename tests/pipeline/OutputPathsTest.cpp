/*
 * Checks how the place of a result follows from the method, the output option and the inputs.
 * OutputIsFolder decides whether the output names a folder, and that answer is what the tests pass
 * on as the last argument of OutputPathFor. The remaining tests cover the names of level images,
 * file extensions and outputs that would overwrite each other.
 */
#include <gtest/gtest.h>

#include "OutputPaths.h"

namespace {

RunRequest Options(SegmentationMethod method, std::string output, std::vector<std::string> inputs) {
    RunRequest options;
    options.method = method;
    options.output = std::move(output);
    options.inputs = std::move(inputs);
    return options;
}

TEST(OutputPaths, DefaultIsNameDashMethodPngBesideTheInput) {
    const struct {
        SegmentationMethod method;
        const char* input;
        const char* expected;
    } cases[] = {
        {SegmentationMethod::Watershed, "photo.jpg", "photo-watershed.png"},
        {SegmentationMethod::Pyramid, "dir/sub/photo.tiff", "dir/sub/photo-pyramid.png"},
        {SegmentationMethod::WatershedPyramid, "/abs/a.b.png", "/abs/a.b-watershed-pyramid.png"},
        {SegmentationMethod::Pyramid, "noext", "noext-pyramid.png"},
        {SegmentationMethod::Pyramid, "dir/.hidden", "dir/.hidden-pyramid.png"},
    };
    // Only the last extension is dropped, so a.b.png keeps a.b, and the leading dot of .hidden
    // belongs to the name.
    for (const auto& c : cases) {
        const RunRequest options = Options(c.method, "", {c.input});
        EXPECT_FALSE(OutputIsFolder(options, false));
        EXPECT_EQ(OutputPathFor(options, c.input, false), c.expected) << c.input;
    }
}

TEST(OutputPaths, OutputIsAFileForOneInputAndAFolderOtherwise) {
    RunRequest one = Options(SegmentationMethod::Pyramid, "out/result.jpg", {"in/a.png"});
    EXPECT_FALSE(OutputIsFolder(one, false));
    EXPECT_EQ(OutputPathFor(one, "in/a.png", false), "out/result.jpg");

    RunRequest several = Options(SegmentationMethod::Pyramid, "out", {"in/a.png", "b.bmp"});
    EXPECT_TRUE(OutputIsFolder(several, false));
    // Inside a folder the input's own directory is dropped and the extension becomes .png, with no
    // method in the name.
    EXPECT_EQ(OutputPathFor(several, "in/a.png", true), "out/a.png");
    EXPECT_EQ(OutputPathFor(several, "b.bmp", true), "out/b.png");

    // A batch of one, as xargs may hand over, still writes into the folder.
    EXPECT_TRUE(OutputIsFolder(Options(SegmentationMethod::Pyramid, "out/", {"a.png"}), false));
    // Without a trailing slash, the true second argument is what makes the output a folder for a
    // single input.
    EXPECT_TRUE(OutputIsFolder(Options(SegmentationMethod::Pyramid, "out", {"a.png"}), true));
    EXPECT_EQ(OutputPathFor(Options(SegmentationMethod::Pyramid, "out/", {"a.png"}), "a.png", true),
              "out/a.png");
}

TEST(OutputPaths, LevelImagesArePaddedToThreeDigits) {
    // One slash joins folder and name whether or not the folder already ends in one.
    EXPECT_EQ(LevelImagePath("levels", 0), "levels/level-000.png");
    EXPECT_EQ(LevelImagePath("levels/", 7), "levels/level-007.png");
    EXPECT_EQ(LevelImagePath("/t", 148), "/t/level-148.png");
}

TEST(OutputPaths, LowerExtension) {
    EXPECT_EQ(LowerExtension("a/B.TiF"), "tif");
    EXPECT_EQ(LowerExtension("x.tar.JPEG"), "jpeg");
    EXPECT_EQ(LowerExtension("noext"), "");
    // The only dot is in the folder's name, so it starts no extension.
    EXPECT_EQ(LowerExtension("dir.d/noext"), "");
}

TEST(OutputPaths, SharedOutputsAreFoundAfterNormalising) {
    EXPECT_FALSE(FindSharedOutput({"o/a.png", "o/b.png", "p/a.png"}).has_value());
    // o/./a.png normalises to o/a.png, so entries 0 and 2 collide; the pair holds their indexes,
    // the earlier one first.
    const auto shared = FindSharedOutput({"o/a.png", "o/b.png", "o/./a.png"});
    ASSERT_TRUE(shared.has_value());
    EXPECT_EQ(shared->first, 0u);
    EXPECT_EQ(shared->second, 2u);
}

}  // namespace
