// orlimo-segment as a user runs it: the built program in a child process, no display, its
// files and lines checked against the engine called in-process the way the window calls it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "LabelFileReader.h"
#include "Segmentation.h"
#include "TempDir.h"
#include "TestImages.h"
#include "ToolProcess.h"

namespace {

// A picture that fails to load gives an empty vector, so a missing output shows up as a mismatch
// against a filled reference. Two failed loads compare equal, which is why tests that compare two
// written files also check that one of them is not empty.
std::vector<uint8_t> DecodedPixels(const std::string& path) {
    TestPicture image;
    if (!LoadPicture(path, &image)) return {};
    return image.rgb;
}

// "%2.3f" of a non-negative number: digits, a point, three digits.
bool IsThreeDecimals(const std::string& text) {
    // The npos test has to come first: npos + 4 wraps round to 3, so a text of three characters
    // without a point would otherwise pass the length test. For "0.123" the point is at 1 and the
    // size is 5 = 1 + 4. A second point is refused by the loop, which exempts only the first one.
    const size_t point = text.find('.');
    if (point == std::string::npos || point == 0 || text.size() != point + 4) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (i != point && (text[i] < '0' || text[i] > '9')) return false;
    return true;
}

// Formats through a fixed buffer, so a result longer than 63 characters is cut. The tests use it
// with "%.9g", whose nine significant digits are enough to give back exactly the same float when
// the text is parsed.
std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// What the window would hold after a run of the same image with the same threshold, copied
// out of the engine's buffers before they are released.
struct Reference {
    // Stays -1 when the method name matches none of the three, so callers that assert status 0
    // catch a mistyped method as well as a failed run. With any status but 0 the other members
    // keep their empty defaults.
    int status = -1;
    int basins = 0;
    std::vector<int32_t> basinLabels;
    std::vector<uint8_t> image;                // the run's final image
    std::vector<int32_t> counts;               // per rendered level
    std::vector<std::vector<uint8_t>> levels;  // rendered level images
    float maxDeviation = 0.0f;
    std::vector<uint32_t> lastLevelLabels;  // first-pixel numbering of level N-1
    std::vector<uint8_t> cut;               // after SelectScale(scale), if asked
    int cutRegions = 0;
    std::vector<uint32_t> cutLabels;
};

// Regions of what SelectLevel(level) shows, numbered by first pixel, as the window's engine
// gives them; empty when it fails.
std::vector<uint32_t> ShownLabels(int level, size_t pixels) {
    // SelectedLabels writes straight into the vector, so it is sized to one entry per pixel
    // beforehand. It reports on whatever is selected at that moment, so the caller must have made
    // its selection first.
    std::vector<uint32_t> labels(pixels);
    if (SelectedLabels(level, labels.data()) < 0) labels.clear();
    return labels;
}

// Runs one method in the test process and copies everything out between two FreeSegmentation
// calls, since the result pointers are not to be used after the second. The first call clears
// whatever an earlier run left behind, a failed one included, because a failure returns before the
// closing call.
Reference RunEngine(const std::string& method, const TestPicture& image, int threshold,
                    const float* scale = nullptr) {
    Reference ref;
    const int width = image.width, height = image.height;
    const size_t pixels = static_cast<size_t>(width) * height;
    // The engine gets a pointer to the picture's own bytes, three per pixel, and not a copy, so
    // the picture must outlive the run.
    SegImage seg{image.rgb.data(), 3, width, height, width * height};
    WatershedParams wp{1, 2, 5.0};
    // One parameter is a quarter of the threshold: 20 gives 5.0 and 30 gives 7.5. Most tests pass
    // 20 here but give the tool no -t, so they also hold the tool's default to a setting that
    // yields the same result as 20.
    PyramidParams pp{0, 0, threshold, threshold * 0.25f, 10, 99, 0};
    WatershedResult result{};
    LevelOutputs outputs{};
    Pyramid pyramid{};
    FreeSegmentation();
    if (method == "watershed") ref.status = WatershedSegmentation(&seg, &wp, &result);
    if (method == "pyramid") ref.status = PyramidSegmentation(&seg, &pp, &outputs, &pyramid);
    if (method == "watershed-pyramid")
        ref.status = WatershedPyramidSegmentation(&seg, &wp, &pp, &result, &outputs, &pyramid);
    if (ref.status != 0) return ref;
    // Only the methods that include the watershed fill `result`. After a plain pyramid run it is
    // still zero-initialised, so its label pointer must not be read.
    if (method != "pyramid") {
        ref.basins = result.basinCount;
        ref.basinLabels.assign(result.labels, result.labels + pixels);
    }
    if (method == "watershed") {
        ref.image.assign(result.image, result.image + pixels * 3);
    } else {
        // The code below indexes n - 1, so a successful pyramid run has to deliver at least one
        // rendered level.
        const int n = outputs.levelCount;
        ref.counts.assign(outputs.regionCounts, outputs.regionCounts + n);
        // The run leaves the last level in the one image all levels share.
        ref.image.assign(outputs.images[n - 1], outputs.images[n - 1] + pixels * 3);
        // Because the levels share one image, each must be copied right after its own SelectLevel
        // and before the next one draws over it. Going upwards also ends on level n - 1, so the
        // comparison after the loop checks that selecting the last level redraws exactly what the
        // run left.
        for (int k = 0; k < n; ++k) {
            SelectLevel(k);
            ref.levels.emplace_back(outputs.images[k], outputs.images[k] + pixels * 3);
        }
        EXPECT_EQ(ref.levels.back(), ref.image);
        ref.maxDeviation = pyramid.maxDeviation;
        // Read while level n - 1 is still the selection. SelectScale below changes what is shown,
        // and the labels would then be those of the cut.
        ref.lastLevelLabels = ShownLabels(n - 1, pixels);
        if (scale != nullptr) {
            // SelectScale returns the number of regions in the cut and draws the cut into the
            // shared image, so the pixels and labels copied next belong to that scale. This must
            // come after all level copies.
            ref.cutRegions = SelectScale(*scale);
            ref.cut.assign(outputs.images[n - 1], outputs.images[n - 1] + pixels * 3);
            ref.cutLabels = ShownLabels(n - 1, pixels);
        }
    }
    FreeSegmentation();
    return ref;
}

// GoogleTest builds a new fixture object for each test, so each starts with its own folder holding
// just in.png, and files written by one test cannot satisfy another.
class SegmentCommand : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
        // folder and the input picture being there.
        ASSERT_TRUE(dir_.Ok());
        picture_ = MakeRegionsImage(48, 40, 7);
        ASSERT_TRUE(SavePicture(picture_, Input()));
    }
    std::string Input() const { return dir_ / "in.png"; }
    std::string Path(const std::string& name) const { return dir_ / name; }

    TempDir dir_;
    TestPicture picture_;
};

// The names are both the tool's METHOD argument and the key RunEngine compares against, and they
// also appear in default output names such as in-pyramid.png.
const char* const kMethods[] = {"watershed", "pyramid", "watershed-pyramid"};

// No -o is given, so this also fixes the default output: the input's name with "-" and the method
// added, in the input's own folder.
TEST_F(SegmentCommand, EachMethodWritesTheWindowsImageAndPrintsItsLines) {
    // The loop variable is a std::string and not a const char*, so that expressions such as "in-"
    // + method join text.
    for (const std::string method : kMethods) {
        SCOPED_TRACE(method);
        const Reference ref = RunEngine(method, picture_, 20);
        ASSERT_EQ(ref.status, 0);
        const ToolRun run = RunTool({method, Input()});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(DecodedPixels(Path("in-" + method + ".png")), ref.image);

        const std::vector<std::string> lines = Lines(run.out);
        std::vector<std::string> expected;
        if (method == "watershed") {
            // The basin count is printed twice under two different names, and both lines must
            // carry the same number.
            expected = {"NBBASINS_WATERSHED = " + std::to_string(ref.basins),
                        "nbBasins : " + std::to_string(ref.basins)};
        } else if (method == "pyramid") {
            // For the pyramid the printed count is that of the last rendered level, and the height
            // is the number of rendered levels.
            const std::string last = std::to_string(ref.counts.back());
            expected = {"NBBASINS_IRREGULAR_PYRAMID = " + last, "nbBasins IR : " + last,
                        "pyramid height IR : " + std::to_string(ref.counts.size())};
        }
        if (method == "watershed-pyramid") {
            EXPECT_EQ(run.out, "");  // the window prints nothing for it either
        } else {
            // The extra line is the elapsed time, which comes last. That makes three lines for the
            // watershed and four for the pyramid. The assertion is fatal because the loop below
            // indexes the lines.
            ASSERT_EQ(lines.size(), expected.size() + 1) << run.out;
            for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(lines[i], expected[i]);
            const std::string& last = lines.back();
            const size_t space = last.find(' ');
            EXPECT_TRUE(IsThreeDecimals(last.substr(0, space))) << last;
            // The time varies from run to run, so only its shape is checked. Without a space,
            // substr starts at the end and gives an empty text that fails the comparison, where
            // starting at npos would throw.
            EXPECT_EQ(last.substr(space == std::string::npos ? last.size() : space), " seconds");
        }
    }
}

TEST_F(SegmentCommand, JsonIsOneCleanLineWithTheRunsNumbers) {
    for (const std::string method : kMethods) {
        SCOPED_TRACE(method);
        const Reference ref = RunEngine(method, picture_, 30);
        ASSERT_EQ(ref.status, 0);
        // Options stand before the method and after the input here, so the parser has to accept
        // them in any position. A threshold of 30 instead of the usual 20 shows that -t really
        // reaches the engine.
        const ToolRun run = RunTool({"--json", "-t", "30", method, Input(), "-o", Path("o.png")});
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> lines = Lines(run.out);
        ASSERT_EQ(lines.size(), 1u) << run.out;  // no engine line mixed in
        const std::string& json = lines[0];
        EXPECT_EQ(json.front(), '{');
        EXPECT_EQ(json.back(), '}');
        // Searches the raw text without parsing it, so the spacing inside a field, and the order
        // of fields quoted together, is part of the expected format. Number fields are mostly
        // given with their trailing comma; without it, an expected 12 would also match 120.
        auto has = [&](const std::string& field) {
            EXPECT_NE(json.find(field), std::string::npos) << field << "\n" << json;
        };
        has("\"input\": \"" + Input() + "\"");
        has(R"("width": 48, "height": 40)");
        has("\"method\": \"" + method + "\"");
        has(R"("threshold": 30)");
        has("\"output\": \"" + Path("o.png") + "\"");
        const size_t seconds = json.find("\"seconds\": ");
        ASSERT_NE(seconds, std::string::npos) << json;
        // 11 is the length of the key with its quotes, colon and space. The value is read up to
        // the next comma, so another field must follow the time; otherwise the closing brace would
        // be taken along and fail the check.
        const size_t from = seconds + 11;
        EXPECT_TRUE(IsThreeDecimals(json.substr(from, json.find(',', from) - from))) << json;
        if (method == "watershed") {
            has("\"basins\": " + std::to_string(ref.basins) + ",");
            // Without a pyramid the level fields are still present, but as 0, an empty list and
            // null, so a reader of the record finds the same keys for each method.
            has(R"("levels": 0, "regionCounts": [], "maxDeviation": null)");
            has("\"regions\": " + std::to_string(ref.basins) + ",");
        } else {
            std::string counts;
            // Builds the list as the tool prints it, with the separator before each element but
            // the first: counts 9, 4 and 1 become "9, 4, 1".
            for (size_t k = 0; k < ref.counts.size(); ++k)
                counts += (k ? ", " : "") + std::to_string(ref.counts[k]);
            has("\"levels\": " + std::to_string(ref.counts.size()) + ",");
            has("\"regionCounts\": [" + counts + "]");
            has("\"maxDeviation\": " + Format("%.9g", ref.maxDeviation) + ",");
            // The flag is expected to be true only with exactly 149 rendered levels. With any
            // other count the field must still be there, as false.
            has(ref.counts.size() == 149 ? "\"levelLimitReached\": true"
                                         : "\"levelLimitReached\": false");
            // Without --level the record names the last level, counted from 0, and gives that
            // level's region count as the number of regions.
            has("\"level\": " + std::to_string(ref.counts.size() - 1) + ",");
            has("\"regions\": " + std::to_string(ref.counts.back()) + ",");
            has(method == "pyramid" ? "\"basins\": null"
                                    : "\"basins\": " + std::to_string(ref.basins));
        }
    }
}

TEST_F(SegmentCommand, LevelsDirHoldsTheSameFilesAsLevelOption) {
    const Reference ref = RunEngine("pyramid", picture_, 20);
    ASSERT_EQ(ref.status, 0);
    const int n = static_cast<int>(ref.counts.size());
    // At least three levels are required so that the comparison covers a first, a last and some
    // level in between.
    ASSERT_GE(n, 3);
    ToolRun run = RunTool({"pyramid", "-q", "--levels-dir", Path("levels"), Input()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Path("levels")))
        names.insert(entry.path().filename().string());
    // The folder holds exactly n names, and the loop finds each of the n expected ones, so
    // together the two checks leave no room for an extra file.
    ASSERT_EQ(names.size(), static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "level-%03d.png", k);
        ASSERT_TRUE(names.count(name)) << name;
        EXPECT_EQ(DecodedPixels(Path("levels/") + name), ref.levels[k]) << name;
        run = RunTool(
            {"pyramid", "-q", "--level", std::to_string(k), "-o", Path("one.png"), Input()});
        ASSERT_EQ(run.status, 0) << run.err;
        // Compares whole files and not just pixels: both ways of writing a level must encode it
        // identically.
        EXPECT_EQ(FileText(Path("one.png")), FileText(Path("levels/") + name)) << name;
    }
    // Levels count from 0, so n is the first invalid number. The message has to name n - 1, the
    // highest one that would have worked.
    run = RunTool({"pyramid", "--level", std::to_string(n), Input()});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("past the last rendered level, " + std::to_string(n - 1)),
              std::string::npos)
        << run.err;
}

TEST_F(SegmentCommand, ScaleCutIsTheEnginesSelectScale) {
    for (const std::string method : {"pyramid", "watershed-pyramid"}) {
        // This run without a scale comes first because its maxDeviation sets two of the scales
        // below. They therefore stay inside and above the picture's range even if the picture
        // changes.
        const Reference plain = RunEngine(method, picture_, 20);
        ASSERT_EQ(plain.status, 0);
        // The scales cover a negative value, zero, a fixed value, one halfway through the
        // deviations and one beyond the largest.
        for (const float scale :
             {-1.0f, 0.0f, 2.5f, plain.maxDeviation * 0.5f, plain.maxDeviation + 1.0f}) {
            SCOPED_TRACE(method + " " + std::to_string(scale));
            const Reference ref = RunEngine(method, picture_, 20, &scale);
            // The scale travels as text with nine digits, so the tool parses the very float given
            // to the engine. For -1 the argument after --scale begins with a dash and must still
            // be taken as a value. The levels folder is reused each time, so later runs also
            // replace the level images of earlier ones.
            const ToolRun run = RunTool({method, "--json", "--scale", Format("%.9g", scale), "-o",
                                         Path("cut.png"), "--levels-dir", Path("levels"), Input()});
            ASSERT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(DecodedPixels(Path("cut.png")), ref.cut);
            EXPECT_NE(run.out.find("\"regions\": " + std::to_string(ref.cutRegions) + ","),
                      std::string::npos)
                << run.out;
            EXPECT_NE(run.out.find("\"scale\": " + Format("%.9g", scale) + ","), std::string::npos);
            // A scale cut belongs to no single level, so the record gives null there and not the
            // last level's number.
            EXPECT_NE(run.out.find("\"level\": null"), std::string::npos);
            // The level images were written before the cut overwrote the last one.
            char last[32];
            // The comparison uses the run without a scale: the last level's file must show that
            // level, although the cut was drawn into the same image later.
            std::snprintf(last, sizeof last, "levels/level-%03zu.png", plain.counts.size() - 1);
            EXPECT_EQ(DecodedPixels(Path(last)), plain.image);
        }
    }
}

// Every pixel of one label has one colour in the written image.
void ExpectOneColourPerLabel(const std::vector<uint32_t>& labels, const std::vector<uint8_t>& rgb) {
    // The size check guards the indexing below and also rejects an image that failed to load. The
    // rule runs one way only: two different labels may share a colour.
    ASSERT_EQ(rgb.size(), labels.size() * 3);
    std::map<uint32_t, uint32_t> colour;
    for (size_t i = 0; i < labels.size(); ++i) {
        // Packs the three bytes into one number, so 0x12, 0x34, 0x56 becomes 0x123456 and a single
        // comparison covers all channels.
        const uint32_t c = (uint32_t{rgb[3 * i]} << 16) | (rgb[3 * i + 1] << 8) | rgb[3 * i + 2];
        // emplace leaves an existing entry alone, so the first pixel of a label fixes its colour
        // and each later pixel is compared with that one.
        auto [it, inserted] = colour.emplace(labels[i], c);
        ASSERT_EQ(it->second, c) << "label " << labels[i] << " at pixel " << i;
    }
}

// Checks that a new label is always the next unused number, in pixel order. Labels 1, 1, 2, 1, 3
// move `next` from 1 to 4 and give a count of 3, while 1, 3 fails because 3 is above the expected
// 2. A failure returns before `count` is written, so callers set it to 0 first.
void ExpectFirstPixelOrder(const std::vector<uint32_t>& labels, uint32_t* count) {
    uint32_t next = 1;
    for (uint32_t label : labels) {
        ASSERT_LE(label, next);
        if (label == next) ++next;
    }
    *count = next - 1;
}

LabelFile ReadLabels(const std::string& path) {
    LabelFile file;
    std::string error;
    // Looking for ".tif" also matches ".tiff", so both spellings go to the TIFF reader and
    // everything else to the PNG reader.
    const bool tiff = path.find(".tif") != std::string::npos;
    EXPECT_TRUE(tiff ? ReadLabelTiff(path, &file, &error) : ReadLabelPng(path, &file, &error))
        << path << ": " << error;
    return file;
}

// Watershed label files carry the engine's own basin numbers unchanged, unlike the pyramid's,
// which are numbered by first pixel. Both file formats must give the same numbers.
TEST_F(SegmentCommand, WatershedLabelsAreTheBasinNumbers) {
    const Reference ref = RunEngine("watershed", picture_, 20);
    ASSERT_EQ(ref.status, 0);
    for (const char* name : {"basins.png", "basins.tif"}) {
        const ToolRun run = RunTool({"watershed", "-q", "--labels", Path(name), Input()});
        ASSERT_EQ(run.status, 0) << run.err;
        const LabelFile file = ReadLabels(Path(name));
        EXPECT_EQ(file.width, 48);
        EXPECT_EQ(file.height, 40);
        EXPECT_EQ(file.labels,
                  std::vector<uint32_t>(ref.basinLabels.begin(), ref.basinLabels.end()));
        ExpectOneColourPerLabel(file.labels, DecodedPixels(Path("in-watershed.png")));
    }
}

TEST_F(SegmentCommand, PyramidLabelsNumberTheWrittenRegionsByFirstPixel) {
    const float scale = 2.5f;  // between the levels: a cut of 16 regions on this picture
    const Reference ref = RunEngine("watershed-pyramid", picture_, 20, &scale);
    ASSERT_EQ(ref.status, 0);
    // `expected` points into the reference made above, which must therefore outlive the cases. The
    // extension of `labels` selects the file format.
    struct Case {
        std::vector<std::string> options;
        const char* labels;
        const std::vector<uint32_t>* expected;
        int regions;
    };
    // Each selection, the last level and the scale cut, is written in both formats. The option
    // text "2.5" and the constant 2.5f mean the same number exactly, since 2.5 has an exact binary
    // form.
    const Case cases[] = {
        {{}, "last.png", &ref.lastLevelLabels, ref.counts.back()},
        {{}, "last.tif", &ref.lastLevelLabels, ref.counts.back()},
        {{"--scale", "2.5"}, "cut.png", &ref.cutLabels, ref.cutRegions},
        {{"--scale", "2.5"}, "cut.tif", &ref.cutLabels, ref.cutRegions},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.labels);
        std::vector<std::string> args = {"watershed-pyramid", "--json",       "-o",   Path("w.png"),
                                         "--labels",          Path(c.labels), Input()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ToolRun run = RunTool(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("\"labels\": \"" + Path(c.labels) + "\""), std::string::npos);
        const LabelFile file = ReadLabels(Path(c.labels));
        EXPECT_EQ(file.labels, *c.expected);
        uint32_t count = 0;
        ExpectFirstPixelOrder(file.labels, &count);
        // The highest number in the label file must equal the region count the engine reported,
        // which ties the file to the level or cut that was asked for.
        EXPECT_EQ(count, static_cast<uint32_t>(c.regions));
        ExpectOneColourPerLabel(file.labels, DecodedPixels(Path("w.png")));
    }

    // A level below the top, through the other pyramid.
    const Reference pyramid = RunEngine("pyramid", picture_, 20);
    ASSERT_EQ(pyramid.status, 0);
    // The label file's name is the image's name with a second .png added. The two are different
    // files, so the run must accept them.
    const ToolRun run = RunTool({"pyramid", "-q", "--level", "1", "-o", Path("l1.png"), "--labels",
                                 Path("l1.png.png"), Input()});
    ASSERT_EQ(run.status, 0) << run.err;
    const LabelFile file = ReadLabels(Path("l1.png.png"));
    uint32_t count = 0;
    ExpectFirstPixelOrder(file.labels, &count);
    EXPECT_EQ(count, static_cast<uint32_t>(pyramid.counts[1]));
    ExpectOneColourPerLabel(file.labels, DecodedPixels(Path("l1.png")));
}

TEST_F(SegmentCommand, LabelCountPastSixteenBitsNeedsTiff) {
    // Level 0 of a pyramid over pixels has one region per pixel: 300 x 220 = 66000.
    ASSERT_TRUE(SavePicture(MakeRegionsImage(300, 220, 3), Path("regions.png")));
    // 66000 is above 65535, the largest value a 16-bit PNG sample can hold. The refusal must give
    // the number of regions and point to the format that can hold them.
    ToolRun run =
        RunTool({"pyramid", "-q", "--level", "0", "--labels", Path("l.png"), Path("regions.png")});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find("66000 regions"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(".tif"), std::string::npos) << run.err;

    run =
        RunTool({"pyramid", "-q", "--level", "0", "--labels", Path("l.tiff"), Path("regions.png")});
    ASSERT_EQ(run.status, 0) << run.err;
    const LabelFile file = ReadLabels(Path("l.tiff"));
    uint32_t count = 0;
    ExpectFirstPixelOrder(file.labels, &count);
    EXPECT_EQ(count, 66000u);
}

// A single-channel file and an RGB file with the same grey values must give the same segmentation,
// whatever the reader does to widen the pixels.
TEST_F(SegmentCommand, GreyInputIsSegmentedAsItsRgbExpansion) {
    const TestPicture grey = GreyVersion(picture_);
    ASSERT_TRUE(WriteGreyPng(Path("grey.png"), grey));
    ASSERT_TRUE(SavePicture(grey, Path("rgb.png")));
    for (const std::string method : kMethods) {
        ASSERT_EQ(RunTool({method, "-q", Path("grey.png")}).status, 0);
        ASSERT_EQ(RunTool({method, "-q", Path("rgb.png")}).status, 0);
        const std::vector<uint8_t> fromGrey = DecodedPixels(Path("grey-" + method + ".png"));
        EXPECT_FALSE(fromGrey.empty());
        EXPECT_EQ(fromGrey, DecodedPixels(Path("rgb-" + method + ".png"))) << method;
    }
}

// A picture large enough for the engine to share its stages between threads: one thread
// or as many as the machine has, the same image and labels.
TEST_F(SegmentCommand, OneThreadWritesWhatAllThreadsWrite) {
    ASSERT_TRUE(SavePicture(MakeRegionsImage(320, 240, 11), Path("big.png")));
    for (const std::string method : kMethods) {
        SCOPED_TRACE(method);
        // Image and labels are rewritten for each method under the same names. The status
        // assertions are fatal, so files left by the previous method are never compared.
        ASSERT_EQ(RunTool({method, "-q", "-o", Path("all.png"), "--labels", Path("all.tif"),
                           Path("big.png")})
                      .status,
                  0);
        ASSERT_EQ(RunTool({method, "-q", "--threads", "1", "-o", Path("one.png"), "--labels",
                           Path("one.tif"), Path("big.png")})
                      .status,
                  0);
        const std::vector<uint8_t> all = DecodedPixels(Path("all.png"));
        EXPECT_FALSE(all.empty());
        EXPECT_EQ(DecodedPixels(Path("one.png")), all);
        const std::string labels = FileText(Path("all.tif"));
        EXPECT_FALSE(labels.empty());
        // The label files are compared byte for byte, so region numbers may not depend on how the
        // work was split between threads.
        EXPECT_EQ(FileText(Path("one.tif")), labels);
    }
}

TEST_F(SegmentCommand, BadUsageIsOneLineAndStatusTwo) {
    // In order: no arguments, no input, an unknown method, an option the method does not take, two
    // options that exclude each other, a threshold out of range, an extension unfit for labels, an
    // unknown image extension, and two inputs that would be written to one file.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"pyramid"},
        {"segment", Input()},
        {"watershed", "--level", "1", Input()},
        {"pyramid", "--level", "1", "--scale", "2", Input()},
        {"pyramid", "-t", "300", Input()},
        {"pyramid", "--labels", Path("l.jpg"), Input()},
        {"pyramid", "-o", Path("out.unknown"), Input()},
        {"pyramid", "-o", Path("out"), Input(), Path("sub/in.png")},  // both would be out/in.png
    };
    // The second input must really exist; otherwise the last case could fail because of a missing
    // file and not because of the clash of names.
    std::filesystem::create_directory(Path("sub"));
    std::filesystem::copy_file(Input(), Path("sub/in.png"));
    for (const auto& args : cases) {
        std::string line;
        for (const auto& a : args) line += a + " ";
        SCOPED_TRACE(line);
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
        // rfind with position 0 can match only at the start, so this is a test for the program's
        // prefix.
        EXPECT_EQ(run.err.rfind("orlimo-segment: ", 0), 0u) << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(Path("out/in.png")));
}

TEST_F(SegmentCommand, UnreadableInputsAndUnwritableOutputsAreStatusTwo) {
    std::ofstream(Path("text.png")) << "just text\n";
    // No picture data follows the header, so a message with the dimensions can only come from
    // reading the header, before any pixels are decoded.
    const std::vector<uint8_t> huge = {0x89, 'P',  'N', 'G', '\r', '\n', 0x1A, '\n', 0,    0, 0,
                                       13,   'I',  'H', 'D', 'R',  0,    0,    0xC3, 0x50, 0, 0,
                                       0xC3, 0x50, 8,   2,   0,    0,    0,    0,    0,    0, 0};
    std::ofstream(Path("huge.png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(huge.data()),
               static_cast<std::streamsize>(huge.size()));
    // Kept to prove at the end that no case changed the input, above all the one that names the
    // input as its own output.
    const std::string before = FileText(Input());
    struct Case {
        std::vector<std::string> args;
        std::string named;  // the file the message must name
        const char* message;
    };
    const Case cases[] = {
        {{"pyramid", Path("missing.png")}, Path("missing.png"), "No such file or directory"},
        {{"pyramid", Path("text.png")}, Path("text.png"), "not an image file"},
        {{"watershed", Path("huge.png")}, Path("huge.png"), "50000 x 50000"},
        {{"watershed", "-o", Path("no/such/dir/x.png"), Input()},
         Path("no/such/dir/x.png"),
         "No such file or directory"},
        {{"watershed", "-o", Input(), Input()}, Input(), "is the input itself"},
        {{"pyramid", "--labels", Path("no/l.png"), Input()}, Path("no/l.png"), "cannot write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const ToolRun run = RunTool(c.args);
        EXPECT_EQ(run.status, 2);
        ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_EQ(FileText(Input()), before);
}

// With several inputs, -o names a folder, which does not exist yet, so the run has to create it.
// One bad input makes the status 2 but does not stop the others.
TEST_F(SegmentCommand, SeveralInputsGoOnPastABadOne) {
    ASSERT_TRUE(SavePicture(MakeRegionsImage(40, 32, 9), Path("b.png")));
    const ToolRun run = RunTool(
        {"--json", "pyramid", "-o", Path("out"), Input(), Path("missing.png"), Path("b.png")});
    EXPECT_EQ(run.status, 2);
    const std::vector<std::string> lines = Lines(run.out);
    // There is one record per input, in the order given, and the failed one keeps its place in the
    // middle with an error field.
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_NE(lines[0].find("\"output\": \"" + Path("out/in.png") + "\""), std::string::npos);
    EXPECT_EQ(lines[1].rfind("{\"input\": \"" + Path("missing.png") + "\", \"error\": ", 0), 0u)
        << lines[1];
    EXPECT_NE(lines[2].find("\"output\": \"" + Path("out/b.png") + "\""), std::string::npos);
    // stderr is no terminal here, so no progress lines: only the error.
    ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find(Path("missing.png")), std::string::npos);
    EXPECT_EQ(DecodedPixels(Path("out/in.png")), RunEngine("pyramid", picture_, 20).image);
    TestPicture b;
    ASSERT_TRUE(LoadPicture(Path("b.png"), &b));
    EXPECT_EQ(DecodedPixels(Path("out/b.png")), RunEngine("pyramid", b, 20).image);
}

TEST_F(SegmentCommand, PngAndPnmNeedNoImageLibraryAndItsAbsenceIsOneLine) {
    // An empty file stands in for libvips: a run that opens it fails to start it.
    TempDir libs;
    ASSERT_TRUE(libs.Ok());
    std::ofstream(libs / ORLIMO_VIPS_SONAME).close();
    // The dynamic loader searches LD_LIBRARY_PATH before the system's default folders, so it finds
    // the empty file first and cannot load it. The setting is passed to the child only, and the
    // test process still uses the real library.
    const std::vector<std::string> noVips = {"LD_LIBRARY_PATH=" + libs.Path()};
    ASSERT_TRUE(SavePicture(picture_, Path("in.ppm")));
    ASSERT_TRUE(SavePicture(picture_, Path("in.jpg")));
    // One reference serves all the outputs below because their formats keep the pixels exactly, as
    // the comparisons require.
    const std::vector<uint8_t> expected = RunEngine("pyramid", picture_, 20).image;
    for (const char* output : {"a.png", "a.ppm", "a.bmp"}) {
        SCOPED_TRACE(output);
        const ToolRun png = RunTool({"pyramid", "-o", Path(output), Input()}, 0, noVips);
        EXPECT_EQ(png.status, 0) << png.err;
        TestPicture written;
        ASSERT_TRUE(LoadPicture(Path(output), &written));
        EXPECT_EQ(written.rgb, expected);
    }
    const ToolRun ppm = RunTool({"pyramid", "-o", Path("b.png"), Path("in.ppm")}, 0, noVips);
    EXPECT_EQ(ppm.status, 0) << ppm.err;
    EXPECT_EQ(DecodedPixels(Path("b.png")), expected);

    // The JPEG appears once as input and once as output, because reading and writing can each call
    // for the library. Both messages must name the file that needed it.
    const struct {
        std::vector<std::string> args;
        std::string named;
    } cases[] = {
        {{"pyramid", Path("in.jpg")}, Path("in.jpg")},
        {{"pyramid", "-o", Path("c.jpg"), Input()}, Path("c.jpg")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.named);
        const ToolRun run = RunTool(c.args, 0, noVips);
        EXPECT_NE(run.status, 0);
        ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("the image library could not start"), std::string::npos) << run.err;
    }
    // With the real library the same JPEG reads.
    EXPECT_EQ(RunTool({"pyramid", "-o", Path("d.png"), Path("in.jpg")}).status, 0);
}

// Files of the run that coincide are refused before anything is read or segmented.
TEST_F(SegmentCommand, CollidingOrUnwritableOutputsAreRefusedBeforeTheRun) {
    // This folder holds a valid level image and nothing else, so the cases that use it are refused
    // for the clash with -o or --labels and not for a foreign file.
    std::filesystem::create_directory(Path("levels"));
    ASSERT_TRUE(SavePicture(picture_, Path("levels/level-000.png")));
    std::filesystem::create_directory(Path("mixed"));
    std::ofstream(Path("mixed/notes.txt")) << "mine\n";
    // The link has a different name from the input, so comparing path texts would miss that both
    // are one file. The "./z.png" case checks the same for two outputs that do not exist yet.
    std::filesystem::create_symlink(Input(), Path("link.png"));
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"pyramid", "-o", Path("z.png"), "--labels", Path("z.png"), Input()}, "are the same file"},
        {{"pyramid", "-o", Path("z.png"), "--labels", Path("./z.png"), Input()},
         "are the same file"},
        {{"pyramid", "-o", Path("link.png"), Input()}, "is the input itself"},
        {{"pyramid", "--labels", Path("link.png"), Input()}, "is the input itself"},
        {{"pyramid", "--levels-dir", Path("levels"), "-o", Path("levels/level-000.png"), Input()},
         "inside --levels-dir"},
        {{"pyramid", "--levels-dir", Path("levels"), "--labels", Path("levels/l.png"), Input()},
         "inside --levels-dir"},
        {{"pyramid", "--levels-dir", Path("mixed"), Input()}, "holds notes.txt"},
        {{"pyramid", "-o", Path("r.gif"), Input()}, "extension 'gif'"},
        {{"pyramid", "-o", Path("r.ico"), Input()}, "extension 'ico'"},
        {{"pyramid", "-o", Path("nowhere/r.png"), Input()}, "No such file or directory"},
        {{"pyramid", "--labels", Path("nowhere/l.png"), Input()}, "No such file or directory"},
        {{"pyramid", "--levels-dir", Path("nowhere/levels"), Input()}, "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[2]);
        const ToolRun run = RunTool(c.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");  // no engine line: nothing ran
        ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(Path("z.png")));
    EXPECT_TRUE(std::filesystem::exists(Path("mixed/notes.txt")));
}

// Only the names the tool gives its level images let a folder be replaced.
TEST_F(SegmentCommand, LevelsDirIsReplacedOnlyWhenItHoldsLevelImagesAlone) {
    // A level image is "level-", at least three digits and a lower-case ".png", with nothing
    // before or after. So level-1234.png counts, while level-12.png is too short and level-0000
    // lacks the extension.
    const struct {
        const char* name;
        bool level;
    } cases[] = {
        {"level-000.png", true},   {"level-1234.png", true}, {"level-12.png", false},
        {"level-00a.png", false},  {"level-000.PNG", false}, {"xlevel-000.png", false},
        {"level-000.png~", false}, {"level-.png", false},    {"level-0000", false},
    };
    // Each case gets its own numbered folder, so the file planted for one cannot influence the
    // next.
    int folder = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = Path("levels" + std::to_string(folder++));
        std::filesystem::create_directory(dir);
        std::ofstream(dir + "/" + c.name) << "earlier";
        const ToolRun run = RunTool({"pyramid", "-q", "--levels-dir", dir, Input()});
        if (c.level) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_TRUE(std::filesystem::exists(dir + "/level-000.png"));
            // Either the planted file is gone, as level-1234.png should be, or it was written
            // anew, as level-000.png is. Only the old content under the old name is a failure.
            EXPECT_FALSE(std::filesystem::exists(dir + "/" + c.name) &&
                         FileText(dir + "/" + c.name) == "earlier");
        } else {
            EXPECT_EQ(run.status, 2);
            // The comma closes the name in the message, so a shortened name would not match.
            EXPECT_NE(run.err.find("holds " + std::string(c.name) + ","), std::string::npos)
                << run.err;
            EXPECT_EQ(FileText(dir + "/" + c.name), "earlier");
        }
    }
}

TEST_F(SegmentCommand, LevelsDirOfAnEarlierRunIsReplacedAsAWhole) {
    const Reference ref = RunEngine("pyramid", picture_, 20);
    ASSERT_EQ(ref.status, 0);
    std::filesystem::create_directory(Path("levels"));
    // If the new run has fewer levels, overwriting file by file would leave the highest old
    // numbers behind. The content check and the exact file count below both catch that.
    for (int k = 0; k < 64; ++k) {  // as a 64-level run of another image left it
        char name[32];
        std::snprintf(name, sizeof name, "levels/level-%03d.png", k);
        std::ofstream(Path(name)) << "old";
    }
    const ToolRun run = RunTool({"pyramid", "-q", "--levels-dir", Path("levels"), Input()});
    ASSERT_EQ(run.status, 0) << run.err;
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Path("levels"))) {
        ++files;
        EXPECT_NE(FileText(entry.path().string()), "old") << entry.path();
    }
    EXPECT_EQ(files, ref.counts.size());
    size_t siblings = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
        ++siblings;
    EXPECT_EQ(siblings, 3u);  // in.png, levels, in-pyramid.png: no temporary left over
}

TEST_F(SegmentCommand, FailedLabelMapKeepsEveryEarlierOutput) {
    // 66000 regions at level 0 do not fit a PNG label map: the run fails after the engine.
    ASSERT_TRUE(SavePicture(MakeRegionsImage(300, 220, 3), Path("regions.png")));
    // Both outputs already exist. The image could be written without trouble, but it must stay as
    // it was too, because the run as a whole fails.
    std::ofstream(Path("out.png")) << "earlier result";
    std::ofstream(Path("l.png")) << "earlier labels";
    const ToolRun run = RunTool({"pyramid", "-q", "--level", "0", "-o", Path("out.png"), "--labels",
                                 Path("l.png"), Path("regions.png")});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(FileText(Path("out.png")), "earlier result");
    EXPECT_EQ(FileText(Path("l.png")), "earlier labels");
}

TEST_F(SegmentCommand, SpecialFilesAndOddNamesGiveOneEscapedLine) {
    // Nothing ever opens the pipe for writing, so a plain blocking open for reading would hang.
    // The tool has to recognise the file's type without that.
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    // The name holds an escape character and a line break. Printed raw, they would colour the
    // terminal and split the message in two, so the expected line shows them as \x1B and \n.
    const std::string odd = Path("bad\x1b[31m\nname.png");
    const struct {
        std::string input;
        std::string line;
    } cases[] = {
        {Path("fifo"),
         "orlimo-segment: " + Path("fifo") + ": is a pipe (FIFO), not an image file\n"},
        {"/dev/zero", "orlimo-segment: /dev/zero: is a device, not an image file\n"},
        {odd, "orlimo-segment: " + Path("bad\\x1B[31m\\nname.png") +
                  ": cannot open: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        const ToolRun run = RunTool({"watershed", c.input});  // a FIFO must not block
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.line);
    }
}

TEST_F(SegmentCommand, JsonOnAFullOrClosedStandardOutputIsAnError) {
    for (const char* target : {"/dev/full", "closed"}) {
        SCOPED_TRACE(target);
        // A shell command is used so that standard output can be redirected to a full device or
        // closed with ">&-". "closed" is only a marker for the second form, not a path. Error
        // output goes to a file that is read afterwards.
        std::string command = std::string(ORLIMO_SEGMENT_PATH) + " --json watershed -o " +
                              Path("j.png") + " " + Input() + " 2>" + Path("err") +
                              (std::string(target) == "closed" ? " >&-" : " >/dev/full");
        const int status = std::system(command.c_str());
        // std::system returns a wait status, so the exit code may be taken from it only once the
        // process is known to have exited normally.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2);
        const std::string err = FileText(Path("err"));
        EXPECT_EQ(Lines(err).size(), 1u) << err;
        EXPECT_NE(err.find("cannot write to the standard output"), std::string::npos) << err;
    }
}

// Standard output fails at the first record; the other inputs are still segmented and
// written, and the failure is told once, at the end.
TEST_F(SegmentCommand, JsonOnAFullStandardOutputStillWritesEveryInput) {
    ASSERT_TRUE(SavePicture(MakeRegionsImage(40, 32, 9), Path("b.png")));
    ASSERT_TRUE(SavePicture(MakeRegionsImage(32, 24, 5), Path("c.png")));
    const std::string command = std::string(ORLIMO_SEGMENT_PATH) + " --json pyramid -o " +
                                Path("out") + " " + Input() + " " + Path("b.png") + " " +
                                Path("c.png") + " 2>" + Path("err") + " >/dev/full";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    // The whole error text is compared, so a second report from one of the later records would
    // fail the test.
    EXPECT_EQ(FileText(Path("err")),
              "orlimo-segment: cannot write to the standard output: No space left on device\n");
    for (const char* name : {"in", "b", "c"}) {
        TestPicture input;
        ASSERT_TRUE(LoadPicture(Path(name + std::string(".png")), &input));
        EXPECT_EQ(DecodedPixels(Path("out/") + name + ".png"),
                  RunEngine("pyramid", input, 20).image)
            << name;
    }
}

// A file name that is not UTF-8 comes back byte for byte from the record: each such byte
// is the lone surrogate \udcXX.
TEST_F(SegmentCommand, JsonNamesFilesThatAreNotUtf8Exactly) {
    const std::string name = "caf\xe9 \xff\xc3.png";
    std::filesystem::copy_file(Input(), Path(name));
    const ToolRun run = RunTool({"--json", "watershed", Path(name)});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\"input\": \"" + Path("caf\\udce9 \\udcff\\udcc3.png") + "\""),
              std::string::npos)
        << run.out;
    EXPECT_NE(
        run.out.find("\"output\": \"" + Path("caf\\udce9 \\udcff\\udcc3-watershed.png") + "\""),
        std::string::npos)
        << run.out;
    // Only the record is escaped. The file on disk must carry the original bytes in its name.
    EXPECT_TRUE(std::filesystem::exists(Path("caf\xe9 \xff\xc3-watershed.png")));
}

// Under an address-space cap the memory estimate refuses the run before the engine starts,
// instead of the engine failing (or the process being killed) halfway.
TEST_F(SegmentCommand, RunThatCannotGetItsMemoryIsRefusedFirstWithStatusOne) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the cap allows";
#endif
    ASSERT_TRUE(SavePicture(MakeRegionsImage(800, 600, 5), Path("big.png")));
    // Uncapped, the same run works: the refusal below is the cap's doing.
    ASSERT_EQ(RunTool({"watershed", "-q", "-o", Path("free.png"), Path("big.png")}).status, 0);
    for (const char* method : {"watershed", "pyramid", "watershed-pyramid"}) {
        SCOPED_TRACE(method);
        // Below what any method needs at this size, above what the program needs to start.
        const ToolRun run = RunTool({method, Path("big.png")}, rlim_t{80} << 20);
        // Running short of memory gives status 1, distinct from the 2 that bad usage and unusable
        // files give.
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(run.out, "");  // the engine never ran
        ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
        // The message is checked in pieces because the two amounts of memory in it are not fixed
        // by the test, while the file, the picture size and the wording are.
        for (const std::string& part :
             {"orlimo-segment: " + Path("big.png") + ": not enough memory to segment the image ",
              std::string("(800 x 600 pixels): it needs about "), std::string(" MB, "),
              std::string(" are available")})
            EXPECT_NE(run.err.find(part), std::string::npos) << part << "\n" << run.err;
        EXPECT_FALSE(std::filesystem::exists(Path(std::string("big-") + method + ".png")));
    }
}

TEST(SegmentCommandInfo, HelpAndVersion) {
    ToolRun run = RunTool({"--help"});
    EXPECT_EQ(run.status, 0);
    // Only the first line of the help is fixed, so the option list may change freely. The version
    // text below must match in full.
    EXPECT_EQ(run.out.rfind("Usage: orlimo-segment [options] METHOD INPUT...\n", 0), 0u);
    run = RunTool({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "orlimo-segment (Orlimo 2.0)\n");
}

}  // namespace
