// The decimation loop: each level is contracted into the next one until the region count
// has failed to fall three times (each stall relaxes the similarity rule one stage), or
// until the level table is full; each finished level is rendered in its mean colours.
#include <cstdio>
#include <cstdlib>

#include "pyramid/LargeAlloc.h"
#include "pyramid/Pyramid.h"

namespace {

// The highest level the loop builds; levels 0..kLastLevel - 1 are rendered.
constexpr int32_t kLastLevel = kMaxLevels - 1;
// Stage 2 is the last relaxation: a stall there ends the loop.
constexpr int kLastStage = 2;

// Contracts level L into level L + 1. Returns 0, or -1 after printing a message.
int ContractLevel(Pyramid* pyramid, int stage) {
    const int32_t level = pyramid->level;
    Vertex* lower = pyramid->levels[level];
    ActivateEdges(pyramid, lower, stage);
    const int survivors = SelectSurvivors(pyramid, lower);

    pyramid->counts[level + 1] = survivors;
    pyramid->levels[level + 1] =
        static_cast<Vertex*>(AllocateLarge(static_cast<size_t>(survivors), sizeof(Vertex)));
    if (pyramid->levels[level + 1] == nullptr && survivors > 0) {
        std::printf("Initialize_pyramid : Cannot allocate pyramid\n");
        std::printf("\nCannot allocate next level. Not enough memory\n");
        return -1;
    }
    if (BuildLevel(pyramid, lower, pyramid->levels[level + 1]) == -1) return -1;
    LinkNonSurvivors(pyramid, lower);
    ComputeLevelAttributes(pyramid, lower);
    ConnectNextLevel(pyramid, lower);
    // Nothing reads a level's adjacency once the next level is connected (rendering and
    // scale cuts use the maps and colours only), and the lists are most of its memory.
    ReleaseLevelLists(lower, pyramid->counts[level]);
    return 0;
}

// Renders level L into entry L of the outputs. Returns 0, or -1 after printing a message.
int RenderIntoOutputs(Pyramid* pyramid, LevelOutputs* outputs, int32_t level) {
    const size_t bytes = static_cast<size_t>(pyramid->channels) * pyramid->pixelCount;
    uint8_t* image = static_cast<uint8_t*>(AllocateLargeUnfilled(bytes, 1));
    if (image == nullptr) {
        std::printf("\n---> Not enough memory\n");
        return -1;
    }
    RenderLevel(image, pyramid->recfields[level], pyramid->pixelCount, pyramid->channels);
    outputs->images[level] = image;
    outputs->regionCounts[level] = pyramid->counts[level];
    outputs->levelCount += 1;
    return 0;
}

}  // namespace

int BuildUpperLevels(Pyramid* pyramid, LevelOutputs* outputs) {
    pyramid->level = 0;
    int stage = 0;
    int32_t stopLevel = 0;
    for (;;) {
        const int32_t level = pyramid->level;
        if (ContractLevel(pyramid, stage) == -1) return -1;

        // Stalls need not be consecutive; each one relaxes the rule for the levels above.
        if (pyramid->counts[level] == pyramid->counts[level + 1]) {
            if (stage < kLastStage)
                ++stage;
            else
                stopLevel = level;
        }
        pyramid->level = level + 1;
        if (RenderIntoOutputs(pyramid, outputs, level) == -1) return -1;

        // The level limit wins over a stop in the same iteration.
        if (pyramid->level == kLastLevel) {
            std::printf("!!!! Out of Level !!!!!!!!!!\n");
            return kLastLevel;
        }
        if (stopLevel != 0) return stopLevel;
    }
}
