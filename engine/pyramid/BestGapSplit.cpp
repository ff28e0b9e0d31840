// The best-gap split written as it is defined, for the tests of its faster forms.
#include "pyramid/BestGapSplit.h"

#include "pyramid/Pyramid.h"

namespace {

float SumInOrder(const int32_t* entries, int32_t count) {
    float sum = 0.0f;
    // Once the sum passes 2^24 each addition may round, so adding in another order could change
    // the result.
    for (int32_t i = 0; i < count; ++i) sum += static_cast<float>(entries[i]);
    return sum;
}

float MeanOf(float sum, int32_t count) {
    return static_cast<float>(static_cast<double>(sum) / static_cast<double>(count));
}

}  // namespace

int32_t BestGapThreshold(const int32_t* sorted, int32_t m) {
    if (m == 0) return kNoThreshold;
    double bestGap = 0.0;
    int32_t best = 0;
    // Stopping before m leaves an entry on each side, so neither mean divides by zero.
    for (int32_t j = 1; j < m; ++j) {
        const float lowMean = MeanOf(SumInOrder(sorted, j), j);
        const float highMean = MeanOf(SumInOrder(sorted + j, m - j), m - j);
        const double gap = static_cast<double>(highMean) - static_cast<double>(lowMean);
        if (gap > bestGap) {
            bestGap = gap;
            best = j;
        }
    }
    // Splits start at 1, so best is 0 only when no gap was positive, as with one entry. For {1, 2,
    // 9} the gaps are 4.5 and 7.5: best is 2, giving sorted[1] = 2.
    return sorted[best == 0 ? 0 : best - 1];
}
