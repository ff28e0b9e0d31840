// The pyramid agrees with the engine it replaced on everything a user sees: console lines,
// level counts, region counts, largest deviation, every level's image and labels, and scale
// cuts, on small photographs and on generated corner cases (one pixel, one row, one column,
// flat, stripes, noise), for thresholds from 0 to 255 and both bases, and on generated
// images large enough for the stages that split their work between two threads. The table
// holds hashes recorded from the earlier engine.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "PyramidDigest.h"
#include "TestImages.h"

namespace {

struct Recorded {
    const char* image;  // a file of tests/engine/data, or a generated image
    int threshold;
    bool basins;
    uint64_t hash;
};

const Recorded kRecorded[] = {
#include "OracleAgreementTable.inc"
};

class OracleAgreement : public ::testing::TestWithParam<Recorded> {};

TEST_P(OracleAgreement, RunMatchesTheRecordedEngine) {
    const Recorded& r = GetParam();
    const std::string name = r.image;
    const std::string path =
        name.rfind("gen:", 0) == 0 ? name : std::string(ORLIMO_TEST_DATA_DIR) + "/" + name;
    std::vector<uint8_t> rgb;
    int width = 0, height = 0;
    ASSERT_TRUE(LoadTestImage(path, &rgb, &width, &height)) << path;
    const SegImage image{rgb.data(), 3, width, height, width * height};
    const std::string text = digest::CapturedDigest({image, r.threshold, r.basins});
    EXPECT_EQ(digest::Hex(digest::Fnv(text.data(), text.size())), digest::Hex(r.hash))
        << "digest now:\n"
        << text;
}

std::string CaseName(const ::testing::TestParamInfo<Recorded>& info) {
    std::string name = std::string(info.param.image) + "_t" + std::to_string(info.param.threshold) +
                       (info.param.basins ? "_basins" : "_pixels");
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(SmallImages, OracleAgreement, ::testing::ValuesIn(kRecorded), CaseName);

}  // namespace
