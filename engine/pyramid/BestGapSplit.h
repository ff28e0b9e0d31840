// The best-gap split that gives each vertex its adaptive luminance threshold, in its plain
// form: the definition that every faster form in the activation walks must match bit for bit.
#pragma once

#include <cstdint>

// For an ascending list of m luminance differences, each split j (1 <= j < m) has a low
// side, the first j entries, and a high side, the rest. Each side's sum is a single-precision
// sum of its entries in list order; its mean is that sum divided by its count in double and
// rounded to single; the gap is the high mean minus the low mean, in double. The split with
// the largest gap above zero wins, the first one on ties, and the threshold is the last entry
// of its low side; with no gap above zero it is the first entry, and kNoThreshold for an
// empty list. Slow: each side is summed anew for every split.
int32_t BestGapThreshold(const int32_t* sorted, int32_t m);
