// Adjacency of the next level: two new regions are neighbours when any of their children
// were, listed in the order in which a walk over the lower level in index order first meets
// them. Only a new vertex's own children add to its list, so walking each new vertex's
// children in index order gives every list in that order, one list after the other, and
// lets two threads build the lists of two ranges of new vertices.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "ConsoleLines.h"
#include "pyramid/Parallel.h"
#include "pyramid/Pyramid.h"

int GroupChildren(const int32_t* parent, int32_t lowerCount, int32_t upperCount,
                  PyramidWork* work) {
    const int32_t middle = SecondPartBegin(lowerCount);
    const int parts = middle < lowerCount ? kParts : 1;
    const size_t groups = static_cast<size_t>(upperCount) + 1;
    if (!work->childFirst.Fit(groups) || !work->children.Fit(static_cast<size_t>(lowerCount)) ||
        (parts > 1 && !work->mark[1].Fit(groups)))
        return -1;
    uint32_t* first = work->childFirst.data;
    int32_t* children = work->children.data;
    // Each part of the lower level counts its children per group, then fills its share of
    // every group: the first part's children before the second's, both in index order, as
    // one walk in index order would.
    uint32_t* next[kParts] = {first, reinterpret_cast<uint32_t*>(work->mark[1].data)};
    const RunControl* control = work->control;
    ForParts(lowerCount, middle, [&](int32_t begin, int32_t end, int part) {
        uint32_t* count = next[part];
        for (int32_t j = 0; j < upperCount; ++j) count[j] = 0;
        ForSpans(begin, end, control, [&](int32_t from, int32_t to) {
            for (int32_t v = from; v < to; ++v) ++count[parent[v]];
        });
    });
    // Counts cut short would place children outside their groups.
    if (CancelRequested(control)) return -1;
    uint32_t total = 0;
    for (int32_t j = 0; j < upperCount; ++j) {
        for (int part = 0; part < parts; ++part) {
            const uint32_t own = next[part][j];
            next[part][j] = total;
            total += own;
        }
    }
    ForParts(lowerCount, middle, [&](int32_t begin, int32_t end, int part) {
        uint32_t* at = next[part];
        ForSpans(begin, end, control, [&](int32_t from, int32_t to) {
            for (int32_t v = from; v < to; ++v) children[at[parent[v]]++] = v;
        });
    });
    if (CancelRequested(control)) return -1;
    // The last part's cursors now stand at the end of each group (with one part, the
    // offsets themselves, shifted back in place).
    const uint32_t* ends = next[parts - 1];
    for (int32_t j = upperCount; j > 0; --j) first[j] = ends[j - 1];
    first[0] = 0;
    return 0;
}

namespace {

// The far entries that one range's 16-bit lists meet, by entry within what the range
// wrote; more than `limit` of them, or no room for them, and the level is listed in 32 bits.
struct FarFound {
    Scratch<FarListEntry>* entries;
    size_t limit;
    size_t count = 0;
    bool tooMany = false;

    void Add(size_t entry, int32_t neighbour) {
        if (count == limit || !entries->Grow(count + 1)) {
            tooMany = true;
            return;
        }
        entries->data[count++] = {static_cast<uint32_t>(entry), neighbour};
    }
};

// Writes the distinct neighbours of new vertex j from out[at] in first-meeting order: its
// children in index order, their neighbours in list order, each new vertex once, never j
// itself; returns how many. Whether a neighbour is new is as good as random, so each one
// is written and then kept or not by the length alone, with no branch to mispredict: the
// entry past the list may be written, but never past its children's lists together.
// Entries in 16 bits hold the step from j, or kFarStep and a far entry.
template <typename Level, typename Entry>
size_t WriteNewNeighbours(const Level* lower, const PyramidWork* work, int32_t j, int32_t* mark,
                          Entry* out, size_t at, FarFound* far) {
    const uint32_t* childFirst = work->childFirst.data;
    const int32_t* children = work->children.data;
    const int32_t* parent = lower->parent;
    mark[j] = j;
    Entry* list = out + at;
    size_t length = 0;
    for (uint32_t c = childFirst[j]; c < childFirst[j + 1]; ++c) {
        lower->ForEachNeighbour(children[c], [&](auto, int32_t u) {
            const int32_t w = parent[u];
            const bool fresh = mark[w] != j;
            if constexpr (std::is_same_v<Entry, int32_t>) {
                list[length] = w;
            } else {
                const int32_t step = w - j;
                const bool near = static_cast<uint32_t>(step + kNarrowListStep) <=
                                  static_cast<uint32_t>(2 * kNarrowListStep);
                list[length] = near ? static_cast<Entry>(step) : kFarStep;
                if (__builtin_expect(!near, 0) && fresh) far->Add(at + length, w);
            }
            length += fresh ? 1 : 0;
            mark[w] = j;
        });
    }
    return length;
}

// A list is no longer than its children's lists together.
template <typename Level>
size_t LongestLists(const Level* lower, const PyramidWork* work, int32_t begin, int32_t end) {
    size_t most = 0;
    for (uint32_t c = work->childFirst.data[begin]; c < work->childFirst.data[end]; ++c)
        most += static_cast<size_t>(lower->Degree(work->children.data[c]));
    return most;
}

// Writes the lists of new vertices [begin, end) from the start of `out` and sets
// first[j + 1] to each list's end within `out`; returns their total length.
// Stops early, the lists unfinished, once there are too many far entries.
template <typename Level, typename Entry>
size_t WriteLists(const Level* lower, const PyramidWork* work, int32_t begin, int32_t end,
                  int32_t* mark, Entry* out, uint32_t* first, FarFound* far) {
    size_t at = 0;
    ForSpans(begin, end, work->control, [&](int32_t from, int32_t to) {
        for (int32_t j = from; j < to && !far->tooMany; ++j) {
            at += WriteNewNeighbours(lower, work, j, mark, out, at, far);
            first[j + 1] = static_cast<uint32_t>(at);
        }
    });
    return at;
}

// WriteLists within the first `room` entries of `out`: stops before the first list that
// might not fit and sets *stopped to its new vertex (end when all fit).
template <typename Level, typename Entry>
size_t WriteListsWithin(const Level* lower, const PyramidWork* work, int32_t begin, int32_t end,
                        int32_t* mark, Entry* out, size_t room, uint32_t* first, int32_t* stopped,
                        FarFound* far) {
    size_t at = 0;
    for (int32_t j = begin; j < end && !far->tooMany; ++j) {
        // Cut short, the lists are not used: the caller sees the request too.
        if (((j - begin) & (kCancelLookSpan - 1)) == 0 && CancelRequested(work->control)) break;
        if (at + LongestLists(lower, work, j, j + 1) > room) {
            *stopped = j;
            return at;
        }
        at += WriteNewNeighbours(lower, work, j, mark, out, at, far);
        first[j + 1] = static_cast<uint32_t>(at);
    }
    *stopped = end;
    return at;
}

// The share of their children's lists together that a level's lists are expected to take
// at most: about half over pixels, two thirds over regions on photographs. It only decides
// where the second range's lists are written first.
template <typename Level>
size_t ExpectedLength(size_t most) {
    constexpr bool kOverPixels = std::is_same_v<Level, PixelLevel>;
    return kOverPixels ? most / 5 * 3 : most / 4 * 3;
}

// Where the second range of new vertices begins: where half of the children lie before it,
// since a list costs its children's walks. Small levels stay in one range.
int32_t BalancedMiddle(const PyramidWork* work, int32_t upperCount) {
    if (SecondPartBegin(upperCount) >= upperCount) return upperCount;
    const uint32_t* childFirst = work->childFirst.data;
    const uint32_t* at =
        std::lower_bound(childFirst, childFirst + upperCount, childFirst[upperCount] / 2);
    return std::clamp(static_cast<int32_t>(at - childFirst), int32_t{1}, upperCount - 1);
}

// Writes every list of the new level into `room`, entries of its width, and the far entries
// of 16-bit lists into `far`; returns -1 when the room cannot be had or the run is
// cancelled, else 0, with *tooMany set when 16-bit lists met too many far entries (the lists
// are then unfinished).
template <typename Level, typename Entry>
int WriteAllLists(const Level* lower, RegionLevel* upper, Scratch<Entry>* room,
                  Scratch<FarListEntry>* far, PyramidWork* work, int32_t middle, const size_t* most,
                  bool* tooMany) {
    const int32_t upperCount = upper->count;
    if (!room->Fit(most[0] + most[1])) return -1;
    // One walk writes the lists in place: the first range's from the start of the array,
    // the second's from where the first's are expected to end, then moved down behind them.
    // Only what is written takes memory, so the array holds little else than the lists.
    uint32_t* first = upper->first;
    first[0] = 0;
    Entry* lists = room->data;
    const bool split = middle < upperCount;
    size_t second = split ? ExpectedLength<Level>(most[0]) : 0;
    size_t written[kParts] = {0, 0};
    // Past one entry in this many, the searches for far entries would cost more than the
    // room saved.
    constexpr size_t kEntriesPerFar = 64;
    const size_t farLimit = (most[0] + most[1]) / kEntriesPerFar;
    FarFound found[kParts] = {{&work->farFound[0], farLimit}, {&work->farFound[1], farLimit}};
    int32_t stopped = middle;
    ForParts(upperCount, middle, [&](int32_t begin, int32_t end, int part) {
        int32_t* mark = work->mark[part].data;
        for (int32_t j = 0; j < upperCount; ++j) mark[j] = kNoParent;
        written[part] = part == 0 && split ? WriteListsWithin(lower, work, begin, end, mark, lists,
                                                              second, first, &stopped, &found[0])
                                           : WriteLists(lower, work, begin, end, mark,
                                                        lists + second, first, &found[part]);
    });
    // Lists cut short leave offsets unset.
    if (CancelRequested(work->control)) return -1;
    *tooMany = found[0].tooMany || found[1].tooMany;
    if (*tooMany) return 0;
    if (stopped < middle) {
        // The first range's lists outgrew their expected room: the second range's move up
        // past the longest the rest could be, and the rest follow on this thread.
        const size_t moved = written[0] + LongestLists(lower, work, stopped, middle);
        std::memmove(lists + moved, lists + second, written[1] * sizeof(Entry));
        second = moved;
        const uint32_t shift = static_cast<uint32_t>(written[0]);
        const size_t farBefore = found[0].count;
        written[0] += WriteLists(lower, work, stopped, middle, work->mark[0].data,
                                 lists + written[0], first, &found[0]);
        *tooMany = found[0].tooMany;
        if (*tooMany) return 0;
        for (int32_t j = stopped; j < middle; ++j) first[j + 1] += shift;
        for (size_t i = farBefore; i < found[0].count; ++i)
            found[0].entries->data[i].entry += shift;
    }
    if (CancelRequested(work->control)) return -1;
    if (split) {
        if (second != written[0])
            std::memmove(lists + written[0], lists + second, written[1] * sizeof(Entry));
        const uint32_t shift = static_cast<uint32_t>(written[0]);
        for (int32_t j = middle; j < upperCount; ++j) first[j + 1] += shift;
        for (size_t i = 0; i < found[1].count; ++i) found[1].entries->data[i].entry += shift;
    }
    // The room past the lists goes back for the arrays that follow.
    room->Shrink(first[upperCount]);
    if constexpr (!std::is_same_v<Entry, int32_t>) {
        // The first range's entries come before the second's: the far ones stay in order.
        if (!far->Fit(found[0].count + found[1].count + 1)) return -1;
        size_t at = 0;
        for (const FarFound& part : found)
            for (size_t i = 0; i < part.count; ++i) far->data[at++] = part.entries->data[i];
        upper->far = far->data;
        upper->farCount = static_cast<uint32_t>(at);
        work->farListed += at;
    }
    return 0;
}

}  // namespace

template <typename Level>
int ConnectNextLevel(const Level* lower, RegionLevel* upper, RegionArrays* arrays,
                     PyramidWork* work) {
    const int32_t upperCount = upper->count;
    const size_t marks = static_cast<size_t>(upperCount);
    if (!work->mark[0].Fit(marks) || !work->mark[1].Fit(marks)) {
        ConsoleLine("nouveau_nivau : Cannot allocate neighborhood\n");
        return -1;
    }
    const int32_t middle = BalancedMiddle(work, upperCount);
    size_t most[kParts] = {0, 0};
    ForParts(upperCount, middle, [&](int32_t begin, int32_t end, int part) {
        ForSpans(begin, end, work->control, [&](int32_t from, int32_t to) {
            most[part] += LongestLists(lower, work, from, to);
        });
    });
    if (CancelRequested(work->control)) return -1;
    // The first levels' lists, the largest arrays of a run, take half the room in 16 bits.
    // Small levels stay in 32 bits, where the room saved is nil.
    bool wide = work->wideLists || upperCount < kParallelVertices;
    upper->far = nullptr;
    upper->farCount = 0;
    int status = 0;
    if (!wide) {
        status = WriteAllLists(lower, upper, &arrays->narrowNeighbours, &arrays->far, work, middle,
                               most, &wide);
        work->wideLists = wide;
    }
    if (status == 0 && wide) {
        arrays->narrowNeighbours.Release();
        arrays->far.Release();
        bool tooMany = false;  // never set: every entry fits in 32 bits
        status = WriteAllLists(lower, upper, &arrays->neighbours, &arrays->far, work, middle, most,
                               &tooMany);
    }
    if (status < 0) {
        if (!CancelRequested(work->control))
            ConsoleLine("nouveau_nivau : Cannot allocate neighborhood\n");
        return -1;
    }
    if (wide) {
        upper->neighbours = arrays->neighbours.data;
        upper->narrowNeighbours = nullptr;
    } else {
        arrays->neighbours.Release();
        upper->neighbours = nullptr;
        upper->narrowNeighbours = arrays->narrowNeighbours.data;
    }
    for (Scratch<FarListEntry>& part : work->farFound) part.Release();
    if (!arrays->active.Fit(upper->first[upperCount])) {
        ConsoleLine("nouveau_nivau : Cannot allocate edges\n");
        return -1;
    }
    upper->active = arrays->active.data;
    return 0;
}

template int ConnectNextLevel(const PixelLevel*, RegionLevel*, RegionArrays*, PyramidWork*);
template int ConnectNextLevel(const RegionLevel*, RegionLevel*, RegionArrays*, PyramidWork*);
