// Every non-survivor is contracted into its most similar surviving neighbour across one of
// its own active edges.
#include <cstdio>
#include <cstdlib>

#include "ConsoleLines.h"
#include "pyramid/Parallel.h"
#include "pyramid/Pyramid.h"

namespace {

// Larger than any luminance difference, so the first eligible neighbour is always taken.
constexpr int32_t kNoDifference = 999;

// The most similar surviving neighbour across an active edge of v's own; the first slot
// wins ties (strict comparison).
template <typename Level>
void LinkOne(const Level& lower, int32_t v) {
    if (lower.flags[v] & kSurvivor) return;
    int32_t parent = kNoParent;
    int32_t best = kNoDifference;
    const int32_t y = lower.y[v];
    lower.ForEachActiveNeighbour(v, [&](int32_t u) {
        if (!(lower.flags[u] & kSurvivor)) return;
        const int32_t d = std::abs(lower.y[u] - y);
        if (d < best) {
            best = d;
            parent = lower.parent[u];
        }
    });
    lower.parent[v] = parent;
}

}  // namespace

template <typename Level>
int LinkNonSurvivors(const Pyramid* pyramid, Level* lower, const RunControl* control) {
    (void)pyramid;
    const int32_t count = lower->count;
    // Each non-survivor writes only its own parent and reads only survivors' parents.
    const Level local = *lower;
    bool unlinked[kMostShares] = {};
    ForShares(count, control, [&local, &unlinked, control](int32_t begin, int32_t end, int share) {
        bool any = false;
        ForSpans(begin, end, control, [&local, &any](int32_t first, int32_t last) {
            for (int32_t v = first; v < last; ++v) {
                LinkOne(local, v);
                any = any || local.parent[v] == kNoParent;
            }
        });
        unlinked[share] = any;
    });
    // A stopped walk leaves vertices unlinked that are not at fault.
    if (CancelRequested(control)) return -1;
    bool any = false;
    for (bool left : unlinked) any = any || left;
    if (!any) return 0;
    // Selection run to its end leaves every non-survivor a similar surviving neighbour; a
    // vertex without one could not be placed in the next level, so the run stops.
    for (int32_t v = 0; v < count; ++v) {
        if (lower->parent[v] == kNoParent)
            ConsoleLine("problem in the allocation of non survivors #%ld\n", static_cast<long>(v));
    }
    return -1;
}

template int LinkNonSurvivors(const Pyramid*, PixelLevel*, const RunControl*);
template int LinkNonSurvivors(const Pyramid*, RegionLevel*, const RunControl*);
