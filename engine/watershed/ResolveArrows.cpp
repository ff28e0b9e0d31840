// Follows every pixel's arrows down to the basin number at their end and writes it into
// each pixel of the chain; resolved pixels end later chains at once.
#include "pyramid/GrowList.h"
#include "pyramid/Parallel.h"
#include "watershed/StackChunk.h"
#include "watershed/Watershed.h"

namespace {

// One thread's share: the pixels [begin, end), whose chains it follows as long as they stay
// in the share. A chain that leaves it is left as it is, for the caller to finish; its
// first pixel is kept in [firstLeft, lastLeft]. The chain's count changes at every step of a
// chain, so each share has a cache line of its own.
struct alignas(64) Share {
    IntList chain;
    int32_t firstLeft = 0;
    int32_t lastLeft = -1;
    int status = 0;
};

inline int Push(IntList* chain, int32_t chunk, int32_t v) {
    if (chain->count < chain->capacity) {
        chain->items[chain->count++] = v;
        return 0;
    }
    return PushInt(chain, chunk, v);
}

// The chains of [begin, end) that end within [lo, hi): the thread's share, or the whole map
// for the caller's last sweep. Returns 0, or -1 when the chain cannot grow.
int ResolveRange(int32_t* labels, const int32_t* step, int32_t chunk, int32_t begin, int32_t end,
                 int32_t lo, int32_t hi, Share* share) {
    IntList& chain = share->chain;
    for (int32_t i = begin; i < end; ++i) {
        // Most chains are one step long: every arrow to W, NW, N or NE ends on a pixel
        // already resolved. A basin pixel looks at itself, so only a longer chain branches.
        const int32_t label = labels[i];
        const int32_t arrow = -static_cast<int32_t>(label < 1);  // all ones for an arrow
        const int32_t next = i + (step[-label & 7] & arrow);
        if (next >= lo && next < hi) {
            const int32_t target = labels[next];
            if (target >= 1) {
                labels[i] = target;
                continue;
            }
        }
        int32_t v = i;
        bool inside = true;
        while (labels[v] < 1) {
            if (Push(&chain, chunk, v) == -1) return -1;
            v += step[-labels[v]];
            if (v < lo || v >= hi) {
                inside = false;
                break;
            }
        }
        if (!inside) {
            chain.count = 0;
            if (share->lastLeft < share->firstLeft) share->firstLeft = i;
            share->lastLeft = i;
            continue;
        }
        const int32_t basin = labels[v];
        while (chain.count > 0) labels[chain.items[--chain.count]] = basin;
    }
    return 0;
}

}  // namespace

int ResolveArrows(const uint8_t* plane, int32_t* labels, int32_t width, int32_t height,
                  float percent, const RunControl* control) {
    (void)plane;  // the arrows alone decide
    // Index step of each arrow, by -code; the same moves as NeighborFromCode.
    int32_t step[8];
    for (int32_t code = 0; code >= DIR_SW; --code) {
        int32_t nx = 0;
        int32_t ny = 0;
        NeighborFromCode(0, 0, code, &nx, &ny);
        step[-code] = ny * width + nx;
    }
    const int32_t chunk = StackChunk(width, height, percent);
    const int32_t pixels = width * height;
    Share shares[kParts];
    int status = 0;
    for (Share& share : shares) {
        if (CreateIntList(&share.chain, FirstStackSize(chunk)) == -1) status = -1;
    }
    if (status == 0) {
        // Each thread writes its own share only and reads nothing else, so the two never
        // meet; a pixel's basin is where its arrows end, whoever follows them.
        ForRanges(pixels, control, [&](int32_t begin, int32_t end, int part) {
            Share& share = shares[part];
            share.status = ResolveRange(labels, step, chunk, begin, end, begin, end, &share);
        });
        // The chains that crossed from one share into the other, now over the whole map.
        for (Share& share : shares) {
            if (status == 0) status = share.status;
            if (status == 0 && share.lastLeft >= share.firstLeft) {
                status = ResolveRange(labels, step, chunk, share.firstLeft, share.lastLeft + 1, 0,
                                      pixels, &shares[0]);
            }
        }
    }
    for (Share& share : shares) ReleaseIntList(&share.chain);
    return status;
}
