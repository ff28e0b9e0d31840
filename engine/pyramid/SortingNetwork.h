// The sorting networks that order short lists of luminance differences: fixed sequences of
// compare-exchanges, with no branch to mispredict on the short lists of pixels and small
// regions. Declared once for the one-by-one walk (one list of int32 values) and for the lanes
// (eight lists of 16-bit values at a time): a sorted list is the same whatever sorts it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

// After a comparator, entry `low` holds the smaller of the two entries and `high` the larger.
struct Comparator {
    int low;
    int high;
};

// Eight entries in 19 comparators.
inline constexpr Comparator kSortEight[] = {{0, 2}, {1, 3}, {4, 6}, {5, 7},  //
                                            {0, 4}, {1, 5}, {2, 6}, {3, 7},  //
                                            {0, 1}, {2, 3}, {4, 5}, {6, 7},  //
                                            {2, 4}, {3, 5},                  //
                                            {1, 4}, {3, 6},                  //
                                            {1, 2}, {3, 4}, {5, 6}};

// Sixteen entries: each half by the eight-entry network, then one bitonic merge of the first
// half and the second half reversed.
constexpr std::array<Comparator, 70> SixteenEntryNetwork() {
    std::array<Comparator, 70> network{};
    size_t c = 0;
    for (int half = 0; half < 16; half += 8)
        for (const Comparator& e : kSortEight) network[c++] = {half + e.low, half + e.high};
    for (int i = 0; i < 8; ++i) network[c++] = {i, 15 - i};
    for (int half = 0; half < 16; half += 8)
        for (int i = 0; i < 4; ++i) network[c++] = {half + i, half + i + 4};
    for (int quarter = 0; quarter < 16; quarter += 4)
        for (int i = 0; i < 2; ++i) network[c++] = {quarter + i, quarter + i + 2};
    for (int pair = 0; pair < 16; pair += 2) network[c++] = {pair, pair + 1};
    return network;
}
inline constexpr std::array<Comparator, 70> kSortSixteen = SixteenEntryNetwork();

template <const auto& kNetwork, typename Exchange, size_t... k>
void ApplyComparators(Exchange exchange, std::index_sequence<k...>) {
    (exchange(kNetwork[k].low, kNetwork[k].high), ...);
}

// Calls exchange(low, high) for each comparator of the network in order, with constant
// positions (unrolled, so that lanes held in registers stay there).
template <const auto& kNetwork, typename Exchange>
void ApplyNetwork(Exchange exchange) {
    ApplyComparators<kNetwork>(exchange, std::make_index_sequence<std::size(kNetwork)>());
}

// Sorts the network's entries of d ascending.
template <const auto& kNetwork>
void SortByNetwork(int32_t* d) {
    ApplyNetwork<kNetwork>([d](int i, int j) {
        const int32_t low = d[i] < d[j] ? d[i] : d[j];
        const int32_t high = d[i] < d[j] ? d[j] : d[i];
        d[i] = low;
        d[j] = high;
    });
}
