// Survivor selection: an undecided vertex survives when no similar undecided neighbour has
// a larger key, so survivors are local maxima of the key (the deviation).
#include <cstdint>
#include <cstring>

#include "pyramid/Parallel.h"
#include "pyramid/Pyramid.h"

namespace {

// Raised key of the later of two equal neighbours, so that exactly one of them can win.
constexpr float kRaisedKeyValue = 1000000.0f;

template <typename Level>
float Key(const Level& level, int32_t v) {
    return level.flags[v] & kRaisedKey ? kRaisedKeyValue : level.Deviation(v);
}

// Phase 1 runs in shares: a vertex's flag byte is written by its own thread while the
// others may read its survivor bit, which phase 1 never changes; relaxed atomic accesses
// make that sharing well defined at no cost.
uint8_t LoadFlags(const uint8_t* flags) { return __atomic_load_n(flags, __ATOMIC_RELAXED); }
void StoreFlags(uint8_t* flags, uint8_t value) { __atomic_store_n(flags, value, __ATOMIC_RELAXED); }

// Phase 1 for one vertex: it stays undecided while it is no survivor and no survivor lies
// across one of its own active edges. The key goes back to the deviation.
// `level` is the caller's local copy, so that flag stores cannot make the compiler reload
// its arrays.
template <typename Level>
void MarkCandidate(const Level& level, int32_t v) {
    uint8_t* flags = level.flags;
    const uint8_t survivor = static_cast<uint8_t>(LoadFlags(&flags[v]) & kSurvivor);
    if (survivor) {
        StoreFlags(&flags[v], survivor);
        return;
    }
    const bool blocked = level.AnyActiveNeighbour(
        v, [flags](int32_t u) { return (LoadFlags(&flags[u]) & kSurvivor) != 0; });
    StoreFlags(&flags[v], blocked ? uint8_t{0} : kCandidate);
}

// Phase 2 for one candidate: of two equal undecided neighbours the one visited later wins,
// because the earlier one raises the later one's key for the rest of the pass.
template <typename Level>
void Contest(const Level& level, int32_t v) {
    uint8_t* flags = level.flags;
    bool survives = true;
    // No vertex is its own neighbour, so nothing in the walk changes v's own key.
    const float own = Key(level, v);
    level.ForEachNeighbour(v, [&](auto edge, int32_t u) {
        const uint8_t f = flags[u];
        if (!(f & kCandidate)) return;
        float key = f & kRaisedKey ? kRaisedKeyValue : level.Deviation(u);
        if (key == own) {
            flags[u] = static_cast<uint8_t>(f | kRaisedKey);
            key = kRaisedKeyValue;
        }
        if (key > own && level.Active(v, edge)) survives = false;
    });
    if (survives) flags[v] |= kSurvivor;
}

template <typename Level>
int CountSurvivors(const Level& level) {
    int survivors = 0;
    for (int32_t v = 0; v < level.count; ++v) survivors += level.flags[v] & kSurvivor ? 1 : 0;
    return survivors;
}

// The first pass of a level, where no vertex has survived yet, so every vertex is a
// candidate. Of the contest in index order only the tie-breaking is sequential, and it
// concerns only vertices with an equal-keyed neighbour: a vertex enters its own turn with a
// raised key exactly when a lower-numbered neighbour of equal key entered its turn without
// one (that neighbour raised it); a raised vertex always survives. Two neighbours of equal
// key are never both unraised at their turns, so a vertex's key is raised during the pass
// only if it is raised at its turn, and then first by its lowest-numbered such neighbour.
// Any other vertex v therefore survives unless, across one of its active edges, a
// neighbour u has a larger key, or was raised at its turn and before v's turn ended: u
// numbered below v, or u having a neighbour of equal key, unraised, numbered v or lower.
// So the raised-at-turn flags are settled in one sequential walk over the vertices with
// an equal-keyed lower neighbour, then each vertex on its own. That walk runs in shares
// too: each after the first settles what does not depend on the shares before it, and the
// rest, mostly near the splits, afterwards (kRaisedAtTurn and kTieUnsettled hold the
// walk's outcome).

// Whether v enters its turn with a raised key, from its lower neighbours of equal key:
// yes as soon as one of them entered unraised. Neighbours numbered below `known` are not
// settled yet (nor are those marked unsettled): when only they could say yes, v is marked
// unsettled instead. Returns the flags this adds. Flags of other shares are read while their
// threads settle them: a byte read is either still unsettled or settled for good, and either
// is a sound answer.
template <typename Level>
uint8_t SettleTie(const Level& level, int32_t v, int32_t known) {
    const uint8_t* flags = level.flags;
    const float own = level.Deviation(v);
    bool unknown = false;
    const bool raised = level.AnyLowerNeighbour(v, [&](int32_t u) {
        if (level.Deviation(u) != own) return false;
        if (u < known) {
            unknown = true;
            return false;
        }
        const uint8_t f = LoadFlags(&flags[u]);
        if (f & kTieUnsettled) {
            unknown = true;
            return false;
        }
        return !(f & kRaisedAtTurn);
    });
    return raised ? kRaisedAtTurn : unknown ? kTieUnsettled : uint8_t{0};
}

// Settles the vertices of [begin, end) that are marked unsettled, in index order, from what
// is known of their lower neighbours by then.
template <typename Level>
void SettleUnsettled(const Level& level, int32_t begin, int32_t end) {
    uint8_t* flags = level.flags;
    for (int32_t v = begin; v < end; ++v) {
        if (!(LoadFlags(&flags[v]) & kTieUnsettled)) continue;
        StoreFlags(&flags[v], static_cast<uint8_t>(kCandidate | SettleTie(level, v, 0)));
    }
}

// A cancel request stops it part-way; the count is then meaningless.
template <typename Level>
int FirstPassInParallel(const Level& level, const RunControl* control) {
    uint8_t* flags = level.flags;
    const int32_t n = level.count;
    const int shares = ShareCount(n, control);
    const int32_t second = ShareBegin(n, 1, shares);
    // Each share writes and reads the flags of its own vertices only; the lower ones are
    // settled by the time a vertex reads them.
    ForShares(n, shares, [&](int32_t begin, int32_t end, int) {
        ForSpans(begin, end, control, [&](int32_t first, int32_t last) {
            for (int32_t v = first; v < last; ++v)
                StoreFlags(&flags[v],
                           static_cast<uint8_t>(kCandidate | SettleTie(level, v, begin)));
        });
    });
    // What a share left unsettled hangs on the end of the share before it, which that share
    // has mostly settled: a second walk of each share settles most of it, the rest is
    // settled in index order after both walks.
    ForShares(n, shares, [&](int32_t begin, int32_t end, int share) {
        if (share == 0) return;
        ForSpans(begin, end, control,
                 [&](int32_t first, int32_t last) { SettleUnsettled(level, first, last); });
    });
    const bool settled = ForSpans(second, n, control, [&](int32_t first, int32_t last) {
        SettleUnsettled(level, first, last);
    });
    if (!settled) return 0;
    // Outcomes in shares: each writes its own vertices' flags, keeping the raised-at-turn
    // bit that the others may read meanwhile.
    int survivors[kMostShares] = {};
    ForShares(n, shares, [&](int32_t begin, int32_t end, int share) {
        // Counted in a local: the shares' counts share a cache line.
        int count = 0;
        ForSpans(begin, end, control, [&](int32_t first, int32_t last) {
            for (int32_t v = first; v < last; ++v) {
                const uint8_t own = LoadFlags(&flags[v]);
                const bool raised = (own & kRaisedAtTurn) != 0;
                const float key = level.Deviation(v);
                const bool survives = raised || !level.AnyActiveNeighbour(v, [&](int32_t u) {
                    const float other = level.Deviation(u);
                    if (other > key) return true;
                    if (!(LoadFlags(&flags[u]) & kRaisedAtTurn)) return false;
                    return u < v || level.AnyLowerNeighbour(u, [&](int32_t x) {
                        return x <= v && level.Deviation(x) == other &&
                               !(LoadFlags(&flags[x]) & kRaisedAtTurn);
                    });
                });
                StoreFlags(&flags[v], static_cast<uint8_t>((own & kRaisedAtTurn) | kCandidate |
                                                           (survives ? kSurvivor : 0) |
                                                           (raised ? kRaisedKey : 0)));
                count += survives ? 1 : 0;
            }
        });
        survivors[share] = count;
    });
    // What is left is what the contest in index order leaves.
    ForShares(n, shares, [flags, control](int32_t begin, int32_t end, int) {
        ForSpans(begin, end, control, [flags](int32_t first, int32_t last) {
            for (int32_t v = first; v < last; ++v) flags[v] &= static_cast<uint8_t>(~kRaisedAtTurn);
        });
    });
    int total = 0;
    for (int count : survivors) total += count;
    return total;
}

// The first pass of a level: no vertex has survived yet, so every vertex is a candidate.
template <typename Level>
int FirstPass(Level* level, const RunControl* control) {
    const Level local = *level;
    if (local.count >= kParallelVertices) return FirstPassInParallel(local, control);
    for (int32_t v = 0; v < local.count; ++v) local.flags[v] = kCandidate;
    for (int32_t v = 0; v < local.count; ++v) Contest(local, v);
    return CountSurvivors(local);
}

}  // namespace

template <typename Level>
int SelectSurvivorsPass(Level* level, const RunControl* control) {
    const Level local = *level;
    ForShares(local.count, control, [&local](int32_t begin, int32_t end, int) {
        for (int32_t v = begin; v < end; ++v) MarkCandidate(local, v);
    });
    for (int32_t v = 0; v < local.count; ++v) {
        if (local.flags[v] & kCandidate) Contest(local, v);
    }
    return CountSurvivors(local);
}

template <typename Level>
int SelectSurvivors(const Pyramid* pyramid, Level* level, PyramidWork* work) {
    const int32_t count = level->count;
    // The first pass is compared with the pixel count, not the vertex count.
    int previous = pyramid->pixelCount;
    const RunControl* control = work->control;
    int survivors = FirstPass(level, control);
    // Once cancelled, the count is not read.
    if (survivors == previous || CancelRequested(control)) return survivors;

    // After a pass only the undecided can change: survivors stay, and so does a vertex with
    // an active edge to a survivor. Later passes visit just those, in index order.
    // The children array is free until the level is contracted.
    if (!work->children.Fit(static_cast<size_t>(count))) {
        while (survivors != previous && !CancelRequested(control)) {
            previous = survivors;
            survivors = SelectSurvivorsPass(level, control);
        }
        return survivors;
    }
    const Level local = *level;
    int32_t* undecided = work->children.data;
    // Each share lists its own vertices from where it begins; the lists then move up behind
    // one another.
    const int shares = ShareCount(count, control);
    int32_t listed[kMostShares] = {};
    ForShares(count, shares, [&local, undecided, &listed](int32_t begin, int32_t end, int share) {
        int32_t at = begin;
        for (int32_t v = begin; v < end; ++v) {
            const uint8_t flags = local.flags[v];
            if ((flags & kCandidate) && !(flags & kSurvivor)) undecided[at++] = v;
            // What the next phase 1 gives the rest.
            local.flags[v] = static_cast<uint8_t>(flags & kSurvivor);
        }
        listed[share] = at - begin;
    });
    int32_t pending = listed[0];
    for (int share = 1; share < shares; ++share) {
        std::memmove(undecided + pending, undecided + ShareBegin(count, share, shares),
                     listed[share] * sizeof(int32_t));
        pending += listed[share];
    }
    while (survivors != previous) {
        previous = survivors;
        int32_t kept = 0;
        // Marking reads only survivors, which it never makes, so the undecided can be
        // marked in shares; the candidates are then taken in index order.
        ForShares(pending, control, [&local, undecided, control](int32_t begin, int32_t end, int) {
            ForSpans(begin, end, control, [&local, undecided](int32_t first, int32_t last) {
                for (int32_t n = first; n < last; ++n) MarkCandidate(local, undecided[n]);
            });
        });
        if (CancelRequested(control)) return survivors;
        for (int32_t n = 0; n < pending; ++n) {
            const int32_t v = undecided[n];
            if (local.flags[v] & kCandidate) undecided[kept++] = v;
        }
        const bool contested =
            ForSpans(0, kept, control, [&local, undecided](int32_t first, int32_t last) {
                for (int32_t n = first; n < last; ++n) Contest(local, undecided[n]);
            });
        if (!contested) return survivors;
        pending = 0;
        for (int32_t n = 0; n < kept; ++n) {
            const int32_t v = undecided[n];
            if (level->flags[v] & kSurvivor) {
                ++survivors;
                level->flags[v] = kSurvivor;
            } else {
                undecided[pending++] = v;
            }
        }
    }
    return survivors;
}

template int SelectSurvivorsPass(PixelLevel*, const RunControl*);
template int SelectSurvivorsPass(RegionLevel*, const RunControl*);
template int SelectSurvivors(const Pyramid*, PixelLevel*, PyramidWork*);
template int SelectSurvivors(const Pyramid*, RegionLevel*, PyramidWork*);
