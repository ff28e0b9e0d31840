// The decimation loop: each level is contracted into the next one until the region count
// has failed to fall three times (each stall relaxes the similarity rule one stage), or
// until the level table is full. Only the last level is rendered; any other is rendered
// when asked for.
#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "ConsoleLines.h"
#include "LargeAlloc.h"
#include "pyramid/PixelMaps.h"
#include "pyramid/Pyramid.h"

namespace {

// The highest level the loop builds; levels 0..kLastLevel - 1 are rendered.
constexpr int32_t kLastLevel = kMaxLevels - 1;
// Stage 2 is the last relaxation: a stall there ends the loop.
constexpr int kLastStage = 2;

// Contracts level L (pyramid->level) into `upper`, whose working arrays are `arrays`.
// Returns 0, or -1 after printing a message where there is one.
template <typename Lower>
int ContractLevel(Pyramid* pyramid, Lower* lower, int stage, RegionLevel* upper,
                  RegionArrays* arrays, PyramidWork* work) {
    // The steps over the first levels of a large image take long enough each that the cancel
    // request is looked at between them, and within their long loops.
    if (ActivateEdges(pyramid, lower, stage, work) < 0) return -1;
    if (CancelRequested(work->control)) return -1;
    // Each array of the lower level is given back as soon as it is spent, so that the room
    // of the first ones goes to the new level's arrays instead of fresh memory.
    RegionArrays& spent = work->regions[pyramid->level % 2];
    // The thresholds served the edge activation only.
    if constexpr (std::is_same_v<Lower, RegionLevel>) spent.threshold.Release();
    pyramid->counts[pyramid->level + 1] = SelectSurvivors(pyramid, lower, work);
    if (CancelRequested(work->control)) return -1;
    if (BuildLevel(pyramid, lower, upper, arrays, work->control) < 0) return -1;
    if (LinkNonSurvivors(pyramid, lower, work->control) < 0) return -1;
    if (CancelRequested(work->control)) return -1;
    // The active edges served survivor selection and the linking only.
    if constexpr (std::is_same_v<Lower, RegionLevel>)
        spent.active.Release();
    else
        work->pixelActive.Release();
    if (GroupChildren(lower->parent, lower->count, upper->count, work) < 0) {
        if (!CancelRequested(work->control))
            ConsoleLine("nouveau_nivau : Cannot allocate neighborhood\n");
        return -1;
    }
    if (ComputeLevelAttributes(pyramid, lower, upper, work) < 0) return -1;
    if (CancelRequested(work->control)) return -1;
    if constexpr (std::is_same_v<Lower, RegionLevel>) {
        // The statistics and flags are spent: their room goes to the new lists, the largest
        // arrays of a contraction, which read only the lower lists.
        spent.area.Release();
        spent.sumY.Release();
        spent.sumY2.Release();
        spent.narrowSumY.Release();
        spent.narrowSumY2.Release();
        spent.flags.Release();
    } else {
        // Likewise the pixels' flags: only their positions are read from here on.
        work->pixelFlags.Release();
    }
    if (ConnectNextLevel(lower, upper, arrays, work) < 0) return -1;
    if (CancelRequested(work->control)) return -1;
    // The lower level is done with. Its lists are given back now rather than kept for the
    // level after next, which is too much smaller to reuse them and would otherwise hold
    // them through the largest contractions.
    if constexpr (std::is_same_v<Lower, RegionLevel>) work->regions[pyramid->level % 2].Release();
    return 0;
}

// Arrays as large as the image serve level 0 only.
void ReleasePixelScratch(PyramidWork* work) {
    work->present.Release();
    work->children.Release();
    work->childFirst.Release();
    for (Scratch<int32_t>& marks : work->mark) marks.Release();
}

int RenderLastLevel(Pyramid* pyramid, LevelOutputs* outputs, int32_t levelCount) {
    const size_t bytes = static_cast<size_t>(pyramid->channels) * pyramid->pixelCount;
    pyramid->image = static_cast<uint8_t*>(AllocateLargeUnfilled(bytes, 1));
    const int32_t entries = LargestCount(pyramid, pyramid->level);
    pyramid->tables = static_cast<uint32_t*>(
        AllocateLargeUnfilled(2 * static_cast<size_t>(entries), sizeof(uint32_t)));
    pyramid->tableEntries = pyramid->tables != nullptr ? entries : 0;
    if (pyramid->image == nullptr || pyramid->tables == nullptr) {
        ConsoleLine("\n---> Not enough memory\n");
        return -1;
    }
    for (int32_t k = 0; k < levelCount; ++k) {
        outputs->images[k] = pyramid->image;
        outputs->regionCounts[k] = pyramid->counts[k];
    }
    outputs->levelCount = levelCount;
    if (RenderStoredLevel(pyramid, outputs, levelCount - 1) < 0) {
        ConsoleLine("\n---> Not enough memory\n");
        return -1;
    }
    return 0;
}

}  // namespace

int BuildUpperLevels(Pyramid* pyramid, LevelOutputs* outputs, PyramidWork* work,
                     PixelLevel* pixelBase, RegionLevel* regionBase) {
    pyramid->level = 0;
    int stage = 0;
    int32_t stopLevel = 0;
    RegionLevel levels[2];
    if (regionBase != nullptr) levels[0] = *regionBase;
    int32_t result = 0;
    for (;;) {
        const int32_t level = pyramid->level;
        ReportProgress(work->control, RunStage::PyramidLevel, level, pyramid->counts[level]);
        if (CancelRequested(work->control)) return -1;
        RegionLevel* upper = &levels[(level + 1) % 2];
        RegionArrays* arrays = &work->regions[(level + 1) % 2];
        // Level 0 over pixels is decimated in stage 0, as every first level is.
        const int contracted =
            level == 0 && pixelBase != nullptr
                ? ContractLevel(pyramid, pixelBase, stage, upper, arrays, work)
                : ContractLevel(pyramid, &levels[level % 2], stage, upper, arrays, work);
        if (contracted < 0) return -1;
        if (level == 0) ReleasePixelScratch(work);

        // Stalls need not be consecutive; each one relaxes the rule for the levels above.
        if (pyramid->counts[level] == pyramid->counts[level + 1]) {
            if (stage < kLastStage)
                ++stage;
            else
                stopLevel = level;
        }
        pyramid->level = level + 1;

        // The level limit wins over a stop in the same iteration.
        if (pyramid->level == kLastLevel) {
            ConsoleLine("!!!! Out of Level !!!!!!!!!!\n");
            result = kLastLevel;
            break;
        }
        if (stopLevel != 0) {
            result = stopLevel;
            break;
        }
    }
    // The level arrays are done with; rendering needs the room.
    work->Release();
    // Levels 0..level - 1 are the rendered ones.
    ReportProgress(work->control, RunStage::Rendering, pyramid->level - 1,
                   pyramid->counts[pyramid->level - 1]);
    if (CancelRequested(work->control)) return -1;
    return RenderLastLevel(pyramid, outputs, pyramid->level) < 0 ? -1 : result;
}
