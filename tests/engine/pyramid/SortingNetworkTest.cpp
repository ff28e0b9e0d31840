#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "pyramid/Pyramid.h"
#include "pyramid/SortingNetwork.h"

namespace {

// Every comparator orders two distinct entries of the list, low before high.
template <const auto& kNetwork>
void ExpectWellFormed(int entries) {
    for (const Comparator& c : kNetwork) {
        EXPECT_GE(c.low, 0);
        EXPECT_LT(c.low, c.high);
        EXPECT_LT(c.high, entries);
    }
}

// A comparator network sorts every list once it sorts every list of zeros and ones, so all
// 2^entries of them are tried; then lists with ties and the stand-in for differences not
// kept, against std::sort.
template <const auto& kNetwork>
void ExpectSortsEveryList(int entries) {
    std::vector<int32_t> list(static_cast<size_t>(entries));
    for (uint32_t bits = 0; bits < (1u << entries); ++bits) {
        for (int i = 0; i < entries; ++i) list[static_cast<size_t>(i)] = bits >> i & 1u;
        SortByNetwork<kNetwork>(list.data());
        ASSERT_TRUE(std::is_sorted(list.begin(), list.end())) << "zeros and ones " << bits;
    }
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        const int32_t largest = round % 2 == 0 ? 3 : kDifferenceNotKept;
        for (int32_t& d : list) d = std::uniform_int_distribution<int32_t>(0, largest)(random);
        std::vector<int32_t> expected = list;
        std::sort(expected.begin(), expected.end());
        SortByNetwork<kNetwork>(list.data());
        ASSERT_EQ(list, expected);
    }
}

TEST(SortingNetwork, EightEntriesSortEveryList) {
    ExpectWellFormed<kSortEight>(kSortedByNetwork);
    ExpectSortsEveryList<kSortEight>(kSortedByNetwork);
}

TEST(SortingNetwork, SixteenEntriesSortEveryList) {
    ExpectWellFormed<kSortSixteen>(kSortedByMerge);
    ExpectSortsEveryList<kSortSixteen>(kSortedByMerge);
}

}  // namespace
