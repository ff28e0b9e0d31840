// Every fast form of the best-gap split, and both stage-0 walks and the later stages' walk
// that use them, agree with the plain reference on seeded random lists: ties, edge values,
// every length each form takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "LevelFixture.h"
#include "pyramid/BestGapSplit.h"
#include "pyramid/ThresholdSplits.h"

namespace {

using List = std::vector<int32_t>;

int32_t Reference(const List& sorted) {
    return BestGapThreshold(sorted.data(), static_cast<int32_t>(sorted.size()));
}

// Worked by hand: for 2, 3, 20, 21 the splits give gaps 12.67, 18, 12.67; for 1, 2, 3 two
// splits tie at 1.5 and the first wins; equal entries leave no gap above zero.
struct WorkedCase {
    List sorted;
    int32_t threshold;
};

TEST(BestGapSplit, ReferenceGivesTheWorkedThresholds) {
    const WorkedCase cases[] = {
        {{2, 3, 20, 21}, 3},   {{1, 2, 3}, 1}, {{5, 5, 5}, 5},      {{7}, 7},
        {{}, kNoThreshold},    {{0, 255}, 0},  {{0, 0, 0, 255}, 0}, {{0, 255, 255}, 0},
        {{1, 1, 9, 10, 10}, 1}};
    for (const WorkedCase& c : cases) {
        EXPECT_EQ(Reference(c.sorted), c.threshold) << ::testing::PrintToString(c.sorted);
    }
}

// Kinds of difference lists: spread over 0..255, few values (long runs of ties), two far
// groups, only the extremes, all equal.
enum class Kind { kSpread, kFewValues, kTwoGroups, kExtremes, kEqual };
constexpr Kind kKinds[] = {Kind::kSpread, Kind::kFewValues, Kind::kTwoGroups, Kind::kExtremes,
                           Kind::kEqual};

int32_t Draw(Kind kind, int32_t equal, std::mt19937& random) {
    auto uniform = [&](int32_t low, int32_t high) {
        return std::uniform_int_distribution<int32_t>(low, high)(random);
    };
    switch (kind) {
        case Kind::kSpread: return uniform(0, 255);
        case Kind::kFewValues: return uniform(0, 3);
        case Kind::kTwoGroups: return uniform(0, 1) == 0 ? uniform(0, 4) : uniform(200, 204);
        case Kind::kExtremes: return uniform(0, 1) * 255;
        case Kind::kEqual: return equal;
    }
    return 0;
}

List SortedList(Kind kind, int32_t m, std::mt19937& random) {
    const int32_t equal = std::uniform_int_distribution<int32_t>(0, 255)(random);
    List list(static_cast<size_t>(m));
    for (int32_t& d : list) d = Draw(kind, equal, random);
    std::sort(list.begin(), list.end());
    return list;
}

struct FastForm {
    const char* name;
    int32_t longest;  // the longest list it takes
    std::function<int32_t(const List&, ThresholdCache*)> split;
};

const FastForm kForms[] = {
    {"SortedList", 32,
     [](const List& sorted, ThresholdCache*) {
         return SplitSortedThreshold(sorted.data(), static_cast<int32_t>(sorted.size()));
     }},
    // Reads sixteen entries; those past the list hold what sorting leaves there.
    {"UpToSixteen", kSortedByMerge,
     [](const List& sorted, ThresholdCache*) {
         int32_t entries[kSortedByMerge];
         std::fill(std::begin(entries), std::end(entries), kDifferenceNotKept);
         std::copy(sorted.begin(), sorted.end(), entries);
         return SplitSixteenThreshold(entries, static_cast<int32_t>(sorted.size()));
     }},
    {"Counted", 2000,
     [](const List& sorted, ThresholdCache*) {
         auto h = std::make_unique<DiffHistogram>();
         for (int32_t d : sorted) ++h->counts[d];
         h->total = static_cast<int32_t>(sorted.size());
         return SplitCountedThreshold(*h);
     }},
    // One table for every list, so that lists are met again.
    {"Cached", 32,
     [](const List& sorted, ThresholdCache* cache) {
         return CachedSplit(sorted.data(), static_cast<int32_t>(sorted.size()), cache);
     }},
};

void PrintTo(const FastForm& form, std::ostream* out) { *out << form.name; }

class FastSplit : public ::testing::TestWithParam<FastForm> {};

TEST_P(FastSplit, AgreesWithTheReference) {
    const FastForm& form = GetParam();
    std::vector<int32_t> lengths;
    for (int32_t m = 0; m <= std::min(form.longest, 40); ++m) lengths.push_back(m);
    for (int32_t m : {64, 100, 255, 256, 700, 2000})
        if (m <= form.longest) lengths.push_back(m);
    auto cache = std::make_unique<ThresholdCache>();
    int compared = 0;
    // Two rounds of the same lists: the second meets every short list again.
    for (int round = 0; round < 2; ++round) {
        std::mt19937 random(2024);
        for (Kind kind : kKinds) {
            for (int32_t m : lengths) {
                const int lists = m <= 40 ? 60 : 3;
                for (int i = 0; i < lists; ++i) {
                    const List sorted = SortedList(kind, m, random);
                    ASSERT_EQ(form.split(sorted, cache.get()), Reference(sorted))
                        << form.name << " on " << ::testing::PrintToString(sorted);
                    ++compared;
                }
            }
        }
    }
    EXPECT_GT(compared, 1000);
}

INSTANTIATE_TEST_SUITE_P(Forms, FastSplit, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

// A level of hubs and leaves, each hub listing up to 48 distinct leaves, so that lists of
// every length class are met (up to eight, nine to sixteen, up to 32, more), many of each:
// batches of eight in the lanes as well as vertices one by one. Chroma is flat, so an edge
// passes the colour test exactly when its luminance step is below colorThreshold.
LevelSpec HubsAndLeaves(Kind kind, int colorThreshold, uint32_t seed) {
    constexpr int kHubs = 120;
    constexpr int kLeaves = 200;
    std::mt19937 random(seed);
    LevelSpec spec;
    spec.colorThreshold = colorThreshold;
    spec.minArea = 1;  // no vertex adopts a colour: each threshold depends on its list alone
    spec.neighbours.resize(kHubs + kLeaves);
    const int32_t equal = std::uniform_int_distribution<int32_t>(0, 255)(random);
    for (int v = 0; v < kHubs + kLeaves; ++v) {
        // Luminance steps drawn as the lists are, from 0 or 255 down to keep them in range.
        const int32_t step = Draw(kind, equal, random);
        spec.vertices.push_back({v % 2 == 0 ? step : 255 - step});
    }
    std::vector<int> leaves(kLeaves);
    for (int i = 0; i < kLeaves; ++i) leaves[static_cast<size_t>(i)] = kHubs + i;
    for (int hub = 0; hub < kHubs; ++hub) {
        std::shuffle(leaves.begin(), leaves.end(), random);
        const int degree = std::uniform_int_distribution<int>(0, 48)(random);
        for (int i = 0; i < degree; ++i) {
            const int leaf = leaves[static_cast<size_t>(i)];
            spec.neighbours[static_cast<size_t>(hub)].push_back(leaf);
            spec.neighbours[static_cast<size_t>(leaf)].push_back(hub);
        }
    }
    return spec;
}

// The kept differences of vertex v, sorted, and its luminance steps in list order.
List KeptDifferences(LevelFixture& f, int v, int colorThreshold, List* steps) {
    const RegionLevel* level = f.level(0);
    List kept;
    steps->clear();
    for (uint32_t e = level->first[v]; e < level->first[v + 1]; ++e) {
        const int32_t d = std::abs(f.spec(level->neighbours[e]).y - f.spec(v).y);
        steps->push_back(d);
        if (d < colorThreshold) kept.push_back(d);
    }
    std::sort(kept.begin(), kept.end());
    return kept;
}

struct WalkCase {
    Kind kind;
    int colorThreshold;
};

void PrintTo(const WalkCase& c, std::ostream* out) {
    *out << "kind " << static_cast<int>(c.kind) << ", colorThreshold " << c.colorThreshold;
}

class ActivationWalk : public ::testing::TestWithParam<WalkCase> {};

// Stage 0 (lanes where the build has them, one by one otherwise) and the later stages' walk,
// which keeps each threshold.
TEST_P(ActivationWalk, ThresholdsAndEdgesFollowTheReferenceSplit) {
    const WalkCase& c = GetParam();
    for (uint32_t seed : {1u, 2u, 3u}) {
        for (int stage : {0, 1}) {
            LevelFixture f(HubsAndLeaves(c.kind, c.colorThreshold, seed));
            ASSERT_TRUE(f.ok());
            ASSERT_EQ(ActivateEdges(&f.pyramid, f.level(0), stage, &f.work), 0);
            for (int v = 0; v < f.level(0)->count; ++v) {
                List steps;
                const int32_t threshold =
                    Reference(KeptDifferences(f, v, c.colorThreshold, &steps));
                if (stage == 1) {
                    ASSERT_EQ(f.level(0)->threshold[v], threshold) << "vertex " << v;
                }
                for (size_t k = 0; k < steps.size(); ++k) {
                    const bool on = steps[k] < c.colorThreshold && steps[k] <= threshold;
                    ASSERT_EQ(f.active(0, v, static_cast<int>(k)), on ? 1 : 0)
                        << "stage " << stage << " seed " << seed << " vertex " << v << " slot "
                        << k;
                }
            }
        }
    }
}

std::vector<WalkCase> WalkCases() {
    std::vector<WalkCase> cases;
    for (Kind kind : kKinds)
        for (int threshold : {0, 1, 4, 8, 20, 60, 203, 255, 256, 300})
            cases.push_back({kind, threshold});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Kinds, ActivationWalk, ::testing::ValuesIn(WalkCases()),
                         [](const auto& info) {
                             return "kind" + std::to_string(static_cast<int>(info.param.kind)) +
                                    "_t" + std::to_string(info.param.colorThreshold);
                         });

}  // namespace
